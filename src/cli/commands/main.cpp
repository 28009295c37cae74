// qzn900-update: the headless updater.
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "cli/commands/cli_options.h"
#include "cli/commands/commands.h"
#include "cli/commands/language.h"
#include "cli/commands/usage_texts.h"
#include "cli/view/json_lines.h"
#include "cli/view/run_summary.h"
#include "platform/text_convert.h"
#include "platform/texts.h"

namespace {

int dispatch(int argc, char** argv, qzn::TextLanguage language) {
    using namespace qzn::cli;
    // The language may come before the command too ("--lang ja help run"); it was taken already.
    while (argc >= 2 && (std::strcmp(argv[1], "--lang") == 0 || std::strncmp(argv[1], "--lang=", 7) == 0)) {
        const int taken = std::strcmp(argv[1], "--lang") == 0 && argc >= 3 ? 2 : 1;
        argc -= taken;
        argv += taken;
    }
    if (argc < 2) throw UsageError(CliText::UsageNoCommand, {});
    const std::string command = argv[1];
    if (command == "inspect") return runInspectCommand(argc - 1, argv + 1, language);
    if (command == "run") return runUpdateCommandLine(argc - 1, argv + 1, language);
    if (command == "list") return runListCommand(argc - 1, argv + 1, language);
    if (command == "seal") return runSealCommand(argc - 1, argv + 1, language);
    if (command == "history") return runHistoryCommand(argc - 1, argv + 1, language);
    if (command == "--help" || command == "-h" || command == "help") {
        // help COMMAND (and --help COMMAND) is COMMAND --help; the language may be chosen anywhere on the line.
        HelpTopic topic = HelpTopic::Program;
        for (int i = 2; i < argc; ++i) {
            const std::string argument = argv[i];
            if (argument == "--lang") {
                ++i;
                continue;
            }
            if (argument.rfind("--lang=", 0) == 0) continue;
            const std::optional<HelpTopic> named = helpTopicOf(argument);
            if (!named) throw UsageError(CliText::UsageUnknownCommand, {qzn::ansiToWide(argument)});
            topic = *named;
        }
        std::fputs(qzn::wideToUtf8(helpText(topic, language, columnsFor(stdout))).c_str(), stdout);
        return 0;
    }
    if (command == "--version" || command == "-V") {
        std::printf("%s\n", versionLine().c_str());
        return 0;
    }
    throw UsageError(CliText::UsageUnknownCommand, {qzn::ansiToWide(command)});
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qzn::cli;
#if defined(_WIN32)
    // The texts are written as UTF-8; a Japanese console would otherwise read them in its own code page.
    SetConsoleOutputCP(CP_UTF8);
#endif
    // The texts' language is chosen once, before anything is shown: --lang, or the user's own.
    const qzn::TextLanguage language = languageArgument(argc, argv).value_or(systemLanguage());
    qzn::useTextTable(language);
    try {
        return dispatch(argc, argv, language);
    } catch (const UsageError& e) {
        const std::string message = e.message(language);
        std::fprintf(stderr, "qzn900-update: %s\n%s", message.c_str(),
                     qzn::wideToUtf8(usageText(HelpTopic::Program, language, columnsFor(stderr))).c_str());
        if (asksForJson(argc, argv)) JsonLines(stdout).result(summaryJson(badUsage(message)));
        return 2;
    } catch (const std::exception& e) {
        // The subcommands end in their own final words; this is the last net for anything else.
        std::fprintf(stderr, "qzn900-update: %s\n", e.what());
        RunSummary summary;
        summary.text = qzn::utf8ToWide(e.what());
        if (asksForJson(argc, argv)) JsonLines(stdout).result(summaryJson(summary));
        return exitCodeOf(summary.outcome);
    }
}
