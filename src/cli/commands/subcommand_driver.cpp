/*
 * Takes one subcommand from its raw arguments to its exit code. The read callback turns the
 * arguments into common options and a work callback, which runs only if neither help nor version
 * was asked for. One catch spans both callbacks, so a UsageError from either leaves the same way,
 * while other exceptions pass on to the caller.
 */
#include "cli/commands/subcommand_driver.h"

#include <cstdio>

#include "cli/usage_error.h"
#include "cli/view/run_summary.h"
#include "platform/text_convert.h"

namespace qzn::cli {

int driveSubcommand(const Subcommand& command, int argc, char** argv,
                    const std::function<ReadCommandLine(int argc, char** argv)>& read) {
    JsonLines events(stdout);
    // Decided before the options are read, so that a usage error among them still answers in JSON.
    const bool json = asksForJson(argc, argv);
    try {
        const ReadCommandLine line = read(argc, argv);
        // Help is tested first, so with both options given only the help is printed.
        if (line.common.help) {
            std::fputs(wideToUtf8(helpText(command.topic, command.language, columnsFor(stdout))).c_str(), stdout);
            return 0;
        }
        if (line.common.version) {
            std::printf("%s\n", versionLine().c_str());
            return 0;
        }
        return line.work(json ? &events : nullptr);
    } catch (const UsageError& e) {
        const std::string message = e.message(command.language);
        const std::wstring usage = e.showUsage() ? usageText(command.topic, command.language, columnsFor(stderr)) : L"";
        std::fprintf(stderr, "qzn900-update %s: %s\n%s", command.name, message.c_str(), wideToUtf8(usage).c_str());
        if (json) events.result(summaryJson(badUsage(message)));
        return exitCodeOf(Outcome::BadUsage);
    }
}

}  // namespace qzn::cli
