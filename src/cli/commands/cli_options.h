#pragma once
// Command-line reading shared by the subcommands: "--name VALUE" and "--name=VALUE", the options every
// subcommand takes, and the usage error that every way of misusing them ends in.
#include <optional>
#include <string>

#include "cli/usage_error.h"
#include "platform/texts.h"

namespace qzn::cli {

class ArgReader {
public:
    // argv[0] is the subcommand's name, the options follow.
    ArgReader(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

    // Moves to the next argument; false after the last.
    bool next();
    const std::string& arg() const { return m_arg; }
    bool is(const char* name) const { return m_arg == name; }
    // When the argument is --name (value in the next argument) or --name=value: stores the value and
    // returns true. --name as the last argument is a usage error.
    bool value(const char* name, std::string& out);

private:
    int m_argc;
    char** m_argv;
    int m_index = 0;
    std::string m_arg;
};

// What every subcommand accepts besides its own options.
struct CommonOptions {
    bool json = false;
    std::optional<TextLanguage> language;
    bool version = false;
    bool help = false;
};

// Takes the current argument when it is one of --json, --lang ja|en, --version / -V, --help / -h.
bool takeCommonOption(ArgReader& args, CommonOptions& options);

// Takes the current argument when it is --package DIR. Every command that reads a package takes it so,
// and refuses a second folder.
bool takePackageOption(ArgReader& args, std::optional<std::wstring>& dir);
// Keeps text as the package folder; a folder given before is a usage error (seal also takes the folder
// as its argument).
void setPackageFolder(std::optional<std::wstring>& dir, const std::string& text);
// Takes the current argument when it is --trusted-keys DIR: the folder of the station's trusted keys, for
// every command that checks a package's signature.
bool takeTrustedKeysOption(ArgReader& args, std::optional<std::wstring>& dir);

// "qzn900-update <version>".
std::string versionLine();

// Whether the arguments ask for --json anywhere: decides the form of a usage error found before the
// options are read.
bool asksForJson(int argc, char** argv);

// The --lang of the arguments, when there is a valid one; the text table is chosen before the options
// are read, so that even a usage error speaks the chosen language.
std::optional<TextLanguage> languageArgument(int argc, char** argv);

}  // namespace qzn::cli
