// qzn900-update inspect [--package DIR] [--json]: reads an update package with the real control-file
// reader and shows the record and the images.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include <picojson.h>

#include "cli/commands.h"
#include "package/update_control.h"
#include "platform/file_path.h"
#include "platform/text_convert.h"
#include "platform/texts.h"
#include "updater/t_frame.h"

namespace {

struct ImageInfo {
    std::uintmax_t size = 0;
    std::int32_t blocks = 0;
};

// Size and block count of dir/name, or nothing when it does not open as a file (an empty name names the
// folder itself, which is not an image).
std::optional<ImageInfo> inspectImage(const std::wstring& dir, const std::wstring& name) {
    const auto path = qzn::toFsPath(qzn::joinPath(dir, name));
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    const auto size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    return ImageInfo{size, qzn::imageBlockCount(static_cast<std::size_t>(size))};
}

picojson::value imageJson(const std::optional<ImageInfo>& image) {
    if (!image) return picojson::value();
    picojson::object object;
    object["size"] = picojson::value(static_cast<double>(image->size));
    object["blocks"] = picojson::value(static_cast<double>(image->blocks));
    return picojson::value(object);
}

picojson::value text(const std::wstring& value) { return picojson::value(qzn::wideToUtf8(value)); }
picojson::value number(std::int32_t value) { return picojson::value(static_cast<double>(value)); }

std::string toJson(int result, const qzn::UpdateControl& c, const std::optional<ImageInfo>& firmware,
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
    std::string json = picojson::value(object).serialize(true);
    while (!json.empty() && json.back() == '\n') json.pop_back();
    return json;
}

std::string imageText(const std::optional<ImageInfo>& image) {
    if (!image) return "does not open";
    return std::to_string(image->size) + " bytes, " + std::to_string(image->blocks) + " blocks";
}

void printText(const qzn::UpdateControl& c, const std::optional<ImageInfo>& firmware,
               const std::optional<ImageInfo>& bootLoader) {
    const auto u = [](const std::wstring& w) { return qzn::wideToUtf8(w); };
    std::printf("title:             %s\n", u(c.title).c_str());
    std::printf("firmwareCode:      %d\n", c.firmwareCode);
    std::printf("firmwareVersion:   %s\n", u(c.firmwareVersion).c_str());
    std::printf("firmwareX:         0x%08X\n", static_cast<unsigned>(c.firmwareX));
    std::printf("firmwareY:         0x%08X\n", static_cast<unsigned>(c.firmwareY));
    std::printf("firmwareFile:      %s (%s)\n", u(c.firmwareFile).c_str(), imageText(firmware).c_str());
    std::printf("bootLoaderFile:    %s (%s)\n", u(c.bootLoaderFile).c_str(), imageText(bootLoader).c_str());
    std::printf("bootLoaderCode:    %d\n", c.bootLoaderCode);
    std::printf("bootLoaderVersion: %s\n", u(c.bootLoaderVersion).c_str());
    std::printf("powerCheck:        %d\n", c.powerCheck);
}

void printUsage(std::FILE* out) { std::fputs("usage: qzn900-update inspect [--package DIR] [--json]\n", out); }

}  // namespace

int runInspectCommand(int argc, char** argv) {
    std::wstring dir = qzn::getModuleDir();
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--json") == 0) {
            json = true;
        } else if (std::strcmp(arg, "--package") == 0 && i + 1 < argc) {
            dir = qzn::ansiToWide(argv[++i]);
        } else if (std::strncmp(arg, "--package=", 10) == 0) {
            dir = qzn::ansiToWide(arg + 10);
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            printUsage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "qzn900-update inspect: unexpected argument '%s'\n", arg);
            printUsage(stderr);
            return 2;
        }
    }

    qzn::UpdateControl control;
    const int result = qzn::loadControlFile(dir, control);
    std::optional<ImageInfo> firmware;
    std::optional<ImageInfo> bootLoader;
    if (result != -1) {
        firmware = inspectImage(dir, control.firmwareFile);
        bootLoader = inspectImage(dir, control.bootLoaderFile);
    }
    if (result != 0) {
        // stderr, so that --json output stays one clean object.
        std::fprintf(stderr, "%s (code=%d)\n", qzn::wideToUtf8(qzn::loadResString(qzn::kTextBadControlFile)).c_str(),
                     result);
    }
    if (json) {
        std::printf("%s\n", toJson(result, control, firmware, bootLoader).c_str());
    } else if (result == 0) {
        printText(control, firmware, bootLoader);
    }
    return result == 0 ? 0 : 2;
}
