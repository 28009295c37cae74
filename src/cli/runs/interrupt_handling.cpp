/*
 * Builds the callbacks that show an interrupt notice and close a run's records when it is cut
 * short, one set for a single unit and one for several on a board. Both end callbacks get their
 * outcome and text from endedByInterrupt, then write to the journal before the JSON events,
 * skipping whichever is null. They keep plain pointers and references, so the journal, events and
 * board must outlive the returned handling.
 */
#include "cli/runs/interrupt_handling.h"

#include <cstdio>
#include <string>

#include "cli/texts/cli_texts.h"
#include "cli/view/terminal_width.h"
#include "platform/text_convert.h"

namespace qzn::cli {

namespace {

// The break goes in only once there is text, so leading empty lines vanish while inner ones stay:
// "", "a", "", "b" gives "a\n\nb".
std::wstring joinedLines(const std::vector<std::wstring>& lines) {
    std::wstring text;
    for (const std::wstring& line : lines) text += (text.empty() ? L"" : L"\n") + line;
    return text;
}

}  // namespace

RunSummary endedByInterrupt(RunSummary sofar, bool midTransfer, TextLanguage language) {
    // Outcome and text are overwritten, while the other fields keep what the run had gathered.
    sofar.outcome = Outcome::Interrupted;
    sofar.interruptedMidTransfer = midTransfer;
    sofar.text = cliText(midTransfer ? CliText::InterruptEnded : CliText::InterruptOtherwise, language);
    return sofar;
}

InterruptHandling unitInterruptHandling(JsonLines* events, RunJournal* journal, TextLanguage language,
                                        std::function<RunSummary()> sofar) {
    InterruptHandling handling;
    handling.language = language;
    handling.notice = [](const std::wstring& text) {
        // A line of its own under the progress bar, which stays where it was drawn.
        const int columns = terminalColumns(stderr).value_or(0);
        // An unknown width counts as 0 and leaves the text unwrapped.
        const std::wstring fitted = columns > 0 ? joinedLines(wrappedLines(text, columns)) : text;
        std::string line = "\n";
        line += wideToUtf8(fitted);
        line += '\n';
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    };
    handling.beforeEnd = [events, journal, language, sofar = std::move(sofar)](bool midTransfer) {
        // sofar is called here, at the end, so the summary holds what is known by then.
        const RunSummary ended = endedByInterrupt(sofar(), midTransfer, language);
        if (journal != nullptr) journal->endOpenRecordings(midTransfer, ended.text);
        if (events != nullptr) events->result(summaryJson(ended));
    };
    return handling;
}

InterruptHandling unitsInterruptHandling(UnitBoard& board, JsonLines* events, RunJournal* journal, TextLanguage language) {
    InterruptHandling handling;
    handling.language = language;
    handling.notice = [&board](const std::wstring& text) { board.line(joinedLines(wrappedLines(text, board.columns()))); };
    handling.beforeEnd = [events, journal, language](bool midTransfer) {
        const RunSummary ended = endedByInterrupt({}, midTransfer, language);
        if (journal != nullptr) journal->endOpenRecordings(midTransfer, ended.text);
        if (events != nullptr) {
            picojson::object object;
            object["outcome"] = picojson::value(outcomeName(ended.outcome));
            object["text"] = picojson::value(wideToUtf8(ended.text));
            // A default value is JSON null: the key stays present without a reason.
            object["reason"] = picojson::value();
            object["interruptedMidTransfer"] = picojson::value(midTransfer);
            events->summary(std::move(object));
        }
    };
    return handling;
}

void showStoppedOnRequest(TextLanguage language) {
    std::fputs((wideToUtf8(cliText(CliText::StoppedOnRequest, language)) + "\n").c_str(), stderr);
}

}  // namespace qzn::cli
