// qzn900-update inspect [--package DIR] [--json]: reads an update package with the real control-file
// reader and shows the record and the images.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <picojson.h>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "package/update_control.h"
#include "platform/file_path.h"
#include "platform/text_convert.h"
#include "platform/texts.h"
#include "updater/image_file.h"
#include "updater/t_frame.h"

namespace qzn::cli {

namespace {

// Exists only for an image that was read; an unreadable one is an empty optional, so a size of 0
// does not stand for a failure.
struct ImageInfo {
    std::uintmax_t size = 0;
    std::int32_t blocks = 0;
};

// Size and block count of dir/name, or nothing when the update could not read it: the same reader as
// the update's, so that what inspect calls readable the update can read too.
std::optional<ImageInfo> inspectImage(const std::wstring& dir, const std::wstring& name) {
    // Reads the entire image just to learn its size; the bytes are dropped on return.
    const auto image = readImageFile(joinPath(dir, name));
    if (!image) return std::nullopt;
    return ImageInfo{image->size(), imageBlockCount(image->size())};
}

picojson::value imageJson(const std::optional<ImageInfo>& image) {
    // A default picojson value is null, so the key stays in the output and a script can tell an
    // unreadable image from an absent field.
    if (!image) return picojson::value();
    picojson::object object;
    // picojson keeps numbers as double, which holds whole numbers exactly up to 2^53, far beyond
    // any real image size.
    object["size"] = picojson::value(static_cast<double>(image->size));
    object["blocks"] = picojson::value(static_cast<double>(image->blocks));
    return picojson::value(object);
}

picojson::value text(const std::wstring& value) { return picojson::value(wideToUtf8(value)); }
picojson::value number(std::int32_t value) { return picojson::value(static_cast<double>(value)); }

// Writes the same keys whatever the result, so a script must look at "result" before it relies on
// the others. The object is a sorted map: keys come out in alphabetical order, not in the order of
// these assignments.
std::string toJson(int result, const UpdateControl& c, const std::optional<ImageInfo>& firmware,
                   const std::optional<ImageInfo>& bootLoader) {
    picojson::object object;
    object["result"] = number(result);
    object["title"] = text(c.title);
    object["firmwareCode"] = number(c.firmwareCode);
    object["firmwareVersion"] = text(c.firmwareVersion);
    object["firmwareX"] = number(c.firmwareX);
    object["firmwareY"] = number(c.firmwareY);
    object["firmwareFile"] = text(c.firmwareFile);
    object["bootLoaderFile"] = text(c.bootLoaderFile);
    object["bootLoaderCode"] = number(c.bootLoaderCode);
    object["bootLoaderVersion"] = text(c.bootLoaderVersion);
    object["powerCheck"] = number(c.powerCheck);
    object["firmwareImage"] = imageJson(firmware);
    object["bootLoaderImage"] = imageJson(bootLoader);
    // Pretty-printing ends the text with a line break; it is removed because inspect() prints one
    // itself.
    std::string json = picojson::value(object).serialize(true);
    while (!json.empty() && json.back() == '\n') json.pop_back();
    return json;
}

std::string imageText(const std::optional<ImageInfo>& image) {
    if (!image) return "does not open";
    return std::to_string(image->size) + " bytes, " + std::to_string(image->blocks) + " blocks";
}

void printText(const UpdateControl& c, const std::optional<ImageInfo>& firmware,
               const std::optional<ImageInfo>& bootLoader) {
    const auto u = [](const std::wstring& w) { return wideToUtf8(w); };
    std::printf("title:             %s\n", u(c.title).c_str());
    std::printf("firmwareCode:      %d\n", c.firmwareCode);
    std::printf("firmwareVersion:   %s\n", u(c.firmwareVersion).c_str());
    // The cast gives %X the unsigned argument it requires and shows a negative value as its bit
    // pattern: -1 prints as 0xFFFFFFFF.
    std::printf("firmwareX:         0x%08X\n", static_cast<unsigned>(c.firmwareX));
    std::printf("firmwareY:         0x%08X\n", static_cast<unsigned>(c.firmwareY));
    std::printf("firmwareFile:      %s (%s)\n", u(c.firmwareFile).c_str(), imageText(firmware).c_str());
    std::printf("bootLoaderFile:    %s (%s)\n", u(c.bootLoaderFile).c_str(), imageText(bootLoader).c_str());
    std::printf("bootLoaderCode:    %d\n", c.bootLoaderCode);
    std::printf("bootLoaderVersion: %s\n", u(c.bootLoaderVersion).c_str());
    std::printf("powerCheck:        %d\n", c.powerCheck);
}

const char kUsage[] =
    "usage: qzn900-update inspect [--package DIR] [--json] [--lang ja|en]\n"
    "       qzn900-update inspect --help | --version\n";

// Without --package the folder is the one getModuleDir() names.
struct InspectOptions {
    CommonOptions common;
    std::wstring dir = getModuleDir();
};

InspectOptions parseOptions(int argc, char** argv) {
    InspectOptions options;
    ArgReader args(argc, argv);
    while (args.next()) {
        std::string text;
        // The branch is empty because the call has already consumed the option and stored it in
        // options.common.
        if (takeCommonOption(args, options.common)) {
        } else if (args.value("--package", text)) {
            options.dir = ansiToWide(text);
        } else {
            throw UsageError("unexpected argument '" + args.arg() + "'");
        }
    }
    return options;
}

// A result of -1 means there is no usable record, so the images are not looked at. Any other
// non-zero result still has them inspected for the JSON output, but counts as a failure. Only 0
// prints the record as text.
int inspect(const InspectOptions& options) {
    UpdateControl control;
    int result = -1;
    try {
        result = loadControlFile(options.dir, control);
    } catch (const std::exception&) {
        result = -1;  // a control file that cannot even be read is as unusable as a malformed one
    }
    std::optional<ImageInfo> firmware;
    std::optional<ImageInfo> bootLoader;
    // The image names come from the control file, so they mean something only once it was loaded.
    if (result != -1) {
        firmware = inspectImage(options.dir, control.firmwareFile);
        bootLoader = inspectImage(options.dir, control.bootLoaderFile);
    }
    if (result != 0) {
        // stderr, so that --json output stays one clean object.
        std::fprintf(stderr, "%s (code=%d)\n", wideToUtf8(loadResString(kTextBadControlFile)).c_str(), result);
    }
    if (options.common.json) {
        std::printf("%s\n", toJson(result, control, firmware, bootLoader).c_str());
    } else if (result == 0) {
        printText(control, firmware, bootLoader);
    }
    // Depends on the control file's result alone: an image that does not open is reported in the
    // output but does not by itself change the exit code.
    return result == 0 ? 0 : 2;
}

// The one object of --json when the command line itself is wrong.
std::string badUsageJson(const std::string& message) {
    picojson::object object;
    // Null rather than a number, because no package was examined.
    object["result"] = picojson::value();
    object["outcome"] = picojson::value(std::string("bad-usage"));
    object["text"] = picojson::value(message);
    return picojson::value(object).serialize(true);
}

}  // namespace

// The whole command line is parsed before --help or --version is acted on, so an unknown argument
// beside them is still a usage error. When both are given, --help wins.
int runInspectCommand(int argc, char** argv) {
    try {
        const InspectOptions options = parseOptions(argc, argv);
        if (options.common.help) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (options.common.version) {
            std::printf("%s\n", versionLine().c_str());
            return 0;
        }
        return inspect(options);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "qzn900-update inspect: %s\n%s", e.what(), kUsage);
        // The parsed options were lost with the exception, so the raw arguments are searched for
        // --json. No line break is added here, since badUsageJson() leaves the one from
        // pretty-printing in place.
        if (asksForJson(argc, argv)) std::printf("%s", badUsageJson(e.what()).c_str());
        return 2;
    }
}

}  // namespace qzn::cli
