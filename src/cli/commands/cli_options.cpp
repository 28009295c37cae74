/*
 * Walks the arguments with one cursor that the take functions share. Each either consumes the
 * current argument, with its value, and returns true, or returns false with the cursor unmoved so
 * that the caller can try the next. The two scans at the end read argv directly and need no
 * reader, so they can run before the parsing.
 */
#include "cli/commands/cli_options.h"

#include <cstring>

#include "cli/commands/language.h"
#include "platform/text_convert.h"
#include "qzn_version.h"

namespace qzn::cli {

bool ArgReader::next() {
    // The index starts at 0, so the first call skips the subcommand's name.
    if (++m_index >= m_argc) return false;
    m_arg = m_argv[m_index];
    return true;
}

bool ArgReader::value(const char* name, std::string& out) {
    // The "=" in the prefix keeps "--clock" from matching "--clockwise=1"; "--clock=" gives an
    // empty value.
    const std::string prefix = std::string(name) + "=";
    if (m_arg.rfind(prefix, 0) == 0) {
        out = m_arg.substr(prefix.size());
        return true;
    }
    if (m_arg != name) return false;
    if (m_index + 1 >= m_argc) throw UsageError(CliText::UsageNeedsValue, {ansiToWide(name)});
    // Takes the next argument whatever it looks like: "--package --json" names a folder "--json".
    out = m_argv[++m_index];
    return true;
}

bool takeCommonOption(ArgReader& args, CommonOptions& options) {
    std::string language;
    if (args.is("--json")) {
        options.json = true;
    } else if (args.value("--lang", language)) {
        options.language = parseLanguage(language);
        if (!options.language) throw UsageError(CliText::UsageLangValue, {ansiToWide(language)});
    } else if (args.is("--version") || args.is("-V")) {
        options.version = true;
    } else if (args.is("--help") || args.is("-h")) {
        options.help = true;
    } else {
        return false;
    }
    return true;
}

bool takePackageOption(ArgReader& args, std::optional<std::wstring>& dir) {
    std::string text;
    if (!args.value("--package", text)) return false;
    setPackageFolder(dir, text);
    return true;
}

void setPackageFolder(std::optional<std::wstring>& dir, const std::string& text) {
    // Tests for presence, not content, so even an empty first folder makes a second one an error.
    if (dir) throw UsageError(CliText::UsagePackageTwice, {});
    dir = ansiToWide(text);
}

bool takeTrustedKeysOption(ArgReader& args, std::optional<std::wstring>& dir) {
    std::string text;
    if (!args.value("--trusted-keys", text)) return false;
    // Unlike --package, a repeated option replaces the earlier folder.
    dir = ansiToWide(text);
    return true;
}

std::string versionLine() { return std::string("qzn900-update ") + QZN_VERSION; }

bool asksForJson(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        // Position is not considered: "--json" counts even as another option's value.
        if (std::strcmp(argv[i], "--json") == 0) return true;
    }
    return false;
}

std::optional<TextLanguage> languageArgument(int argc, char** argv) {
    std::optional<TextLanguage> language;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--lang") == 0 && i + 1 < argc) {
            // A later --lang replaces the result of an earlier one.
            language = parseLanguage(argv[i + 1]);
        } else if (std::strncmp(argv[i], "--lang=", 7) == 0) {
            language = parseLanguage(argv[i] + 7);
        }
    }
    return language;
}

}  // namespace qzn::cli
