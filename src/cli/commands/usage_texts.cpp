/*
 * Builds the short usage and the long help as wide strings, fitted to a given number of columns.
 * Each text gets a HelpWriter of its own, which wraps the pieces it is given, appends them in call
 * order and hands the result over through take(). usageText() feeds it the full synopses from
 * synopsisOf(), while helpText() picks the function for a topic, which writes a short synopsis,
 * paragraphs and aligned tables. Lists that more than one help shows come from shared helpers such
 * as commonOptions() and runExitCodes(). Nothing is printed here and no state outlives a call.
 */
#include "cli/commands/usage_texts.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "cli/commands/result_codes.h"
#include "cli/texts/cli_texts.h"
#include "cli/view/display_width.h"
#include "cli/view/terminal_width.h"
#include "cli/view/text_wrap.h"

namespace qzn::cli {

namespace {

// Many synopses below spell the name out inside longer literals, so a rename has to change those
// as well as this constant.
constexpr const wchar_t* kProgram = L"qzn900-update";
// Option names (and the gap after them) take this many columns before their descriptions, so that every option reads the same
// wherever it is shown.
constexpr int kTermColumns = 25;
// Exit codes take this many.
constexpr int kCodeColumns = 5;
// The lines of a synopsis after its first start this far in after "usage: ".
constexpr int kSynopsisHang = 4;

// Program has no word of its own and gives an empty string; usageText() asks for the name before
// it branches on the topic, so that case must stay harmless.
const wchar_t* commandName(HelpTopic topic) {
    switch (topic) {
        case HelpTopic::Inspect: return L"inspect";
        case HelpTopic::List: return L"list";
        case HelpTopic::Run: return L"run";
        case HelpTopic::Seal: return L"seal";
        case HelpTopic::History: return L"history";
        case HelpTopic::Program: break;
    }
    return L"";
}

// One piece of a help: an option (or a command, or an exit code) and its description.
struct Entry {
    // Without the two blanks of indentation, which entryLine() adds.
    std::wstring term;
    CliText description;
};

// The synopsis with the blanks inside brackets made unbreakable, except before a bracket that opens:
// "[--unit SERIAL]" never parts, "[--emulate FILE [--clock C]]" may before "[--clock".
std::wstring keptTogether(std::wstring line) {
    // Brackets nest, so a counter is needed rather than a flag: after the inner "]" of "[--emulate
    // FILE [--clock C]]" the text is still inside the outer pair.
    int depth = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == L'[') ++depth;
        if (line[i] == L']') --depth;
        // In "[--emulate FILE [--clock C]]" the blank before FILE is replaced and the one before
        // "[--clock" stays, although both are at depth 1. The size test comes first so that a
        // blank at the very end is not looked past. Blanks around "|" inside brackets are replaced
        // too, which keeps alternatives on one line.
        if (line[i] == L' ' && depth > 0 && (i + 1 >= line.size() || line[i + 1] != L'[')) line[i] = kUnbreakableBlank;
    }
    return line;
}

// Collects one text from top to bottom. Everything but blank lines and synopses goes through
// add(), which appends no line end of its own and so relies on wrappedText() to finish its lines.
class HelpWriter {
public:
    HelpWriter(TextLanguage language, int columns) : m_language(language), m_columns(columns) {}

    // The values are views, so the strings behind them need to live only until the call returns;
    // temporaries built in the argument list are fine.
    std::wstring text(CliText id, std::initializer_list<std::wstring_view> values = {}) const {
        return cliText(id, m_language, values);
    }
    void blank() { m_out += L"\n"; }
    void paragraph(const std::wstring& text) { add(text); }
    void paragraph(CliText id) { add(text(id)); }
    void heading(CliText id) { add(text(id)); }
    // "usage: qzn900-update ...", the synopses after the first under the first, and the lines that a
    // synopsis wraps into a little further in; an option in brackets stays on one line.
    void synopsis(const std::wstring& line, bool first) {
        // The word for "usage" depends on the language, so its width is measured each time, and in
        // display columns because a Japanese character can take two. With "usage: " at 7 columns,
        // later synopses start after 7 blanks and wrapped lines after 7 + 4 = 11.
        const std::wstring usage = text(CliText::HelpUsage) + L" ";
        const int leadColumns = displayColumns(usage);
        const std::wstring lead = first ? usage : std::wstring(static_cast<std::size_t>(leadColumns), L' ');
        // keptTogether() is applied to the synopsis alone, so the blanks of the lead are left as
        // they are.
        for (const std::wstring& part : wrapLine(lead + keptTogether(line), m_columns, leadColumns + kSynopsisHang)) {
            m_out += part + L"\n";
        }
    }
    void entries(std::initializer_list<Entry> list, int termColumns = kTermColumns) {
        for (const Entry& entry : list) entryLine(entry.term, text(entry.description), termColumns);
    }
    // Puts a term and its description on one logical line and pads between them so that
    // descriptions line up. The padding is worked out from display columns, not from the string's
    // length.
    void entryLine(const std::wstring& term, const std::wstring& description, int termColumns) {
        std::wstring line = L"  " + term;
        const int used = displayColumns(line);
        // The 2 added to termColumns is the indentation. "--json" uses 8 columns, so 25 + 2 - 8 =
        // 19 blanks follow and the description starts after column 27. "--emulate SCENARIO.json"
        // uses 25 and gets exactly 2. A longer term still gets 2 blanks, which pushes its
        // description to the right and keeps the count from going negative before the cast.
        line.append(static_cast<std::size_t>(std::max(termColumns + 2 - used, 2)), L' ');
        add(line + description);
    }
    // Text that is already laid out in lines, each to be fitted.
    void lines(const std::wstring& text) { add(text); }
    // Moves the text out, so it has to be the last call on a writer.
    std::wstring take() { return std::move(m_out); }

private:
    void add(const std::wstring& text) { m_out += wrappedText(text, m_columns); }

    TextLanguage m_language;
    int m_columns;
    std::wstring m_out;
};

// Shared by run and inspect; list and seal describe --package with texts of their own.
Entry packageEntry() {
#if defined(_WIN32)
    return {L"--package DIR", CliText::HelpOptPackageWindows};
#else
    return {L"--package DIR", CliText::HelpOptPackage};
#endif
}

// Every help below lists these three options through this function, so a change here shows in all
// of them.
void commonOptions(HelpWriter& help) {
    help.entries({{L"--lang ja|en", CliText::HelpOptLang},
                  {L"-V, --version", CliText::HelpOptVersion},
                  {L"-h, --help", CliText::HelpOptHelp}});
}

// Backend refuses --serial-ports on Windows, so the entry is left out there; the cast only marks
// the parameter as used.
void serialPortsOption(HelpWriter& help) {
#if !defined(_WIN32)
    help.entries({{L"--serial-ports GLOB", CliText::HelpOptSerialPorts}});
#else
    (void)help;
#endif
}

Entry trustedKeysEntry() { return {L"--trusted-keys DIR", CliText::HelpOptTrustedKeys}; }

// Entries appear in the order of these calls: first the options that other commands have as well,
// then the ones that steer a run. A new option needs its line here and its place in synopsisOf(),
// since neither is derived from the other.
void runOptions(HelpWriter& help) {
    help.entries({packageEntry(), trustedKeysEntry(), {L"--json", CliText::HelpOptJsonRun}});
    commonOptions(help);
    serialPortsOption(help);
    help.entries({{L"--all", CliText::HelpOptAll},
                  {L"--unit SERIAL", CliText::HelpOptUnit},
                  {L"--skip-current", CliText::HelpOptSkipCurrent},
                  {L"--allow-older", CliText::HelpOptAllowOlder},
                  {L"--dry-run", CliText::HelpOptDryRun},
                  {L"--yes", CliText::HelpOptYes},
                  {L"--no", CliText::HelpOptNo},
                  {L"--fast", CliText::HelpOptFast},
                  {L"--trace", CliText::HelpOptTrace},
                  {L"--emulate SCENARIO.json", CliText::HelpOptEmulate},
                  {L"--clock virtual|real", CliText::HelpOptClock},
                  {L"--emulator-report FILE", CliText::HelpOptEmulatorReport},
                  {L"--history DIR", CliText::HelpOptHistoryRun},
                  {L"--no-history", CliText::HelpOptNoHistory}});
}

// Used by the program's help and by run's, so both show the same table. The narrower term column
// suits codes: "0" is followed by 4 blanks and "130" by 2, and both descriptions start after
// column 7.
void runExitCodes(HelpWriter& help) {
    help.heading(CliText::HelpExitCodes);
    help.entries({{L"0", CliText::HelpExitSuccess},
                  {L"1", CliText::HelpExitFailed},
                  {L"2", CliText::HelpExitBadPackage},
                  {L"3", CliText::HelpExitNoUnit},
                  {L"4", CliText::HelpExitRecordLost},
                  {L"130", CliText::HelpExitInterrupted}},
                 kCodeColumns);
    help.paragraph(CliText::HelpExitSeveral);
}

// Gives the whole synopsis as a single line and leaves the line breaks to HelpWriter::synopsis().
// Where a synopsis is split over several literals, each but the last ends in a blank, because the
// compiler joins them as they stand; that blank lies outside brackets, so the line may part there.
std::wstring synopsisOf(HelpTopic topic) {
    switch (topic) {
        case HelpTopic::Inspect: return L"qzn900-update inspect [--package DIR] [--trusted-keys DIR] [--json] [--lang ja|en]";
        case HelpTopic::List:
            return L"qzn900-update list [--package DIR] [--trusted-keys DIR] [--serial-ports GLOB] [--json] [--lang ja|en] "
                   L"[--emulate SCENARIO.json [--clock virtual|real] [--emulator-report FILE]]";
        case HelpTopic::Run:
            return L"qzn900-update run [--package DIR] [--trusted-keys DIR] [--all | --unit SERIAL] [--skip-current] [--allow-older] [--dry-run] [--serial-ports GLOB] [--yes | --no] "
                   L"[--fast] [--json] [--trace] [--lang ja|en] [--history DIR | --no-history] "
                   L"[--emulate SCENARIO.json [--clock virtual|real] [--emulator-report FILE]]";
        case HelpTopic::Seal: return L"qzn900-update seal [--sign KEY.pem] [DIR | --package DIR] [--json] [--lang ja|en]";
        case HelpTopic::History:
            return L"qzn900-update history [--history DIR] [--unit SERIAL] [--since T] [--until T] [--outcome O] "
                   L"[--json | --csv | --html FILE | --verify] [--lang ja|en]";
        case HelpTopic::Program: break;
    }
    // Reached for Program, whose usage is put together from the other topics' synopses in
    // usageText() instead.
    return L"qzn900-update";
}

// Also what helpText() falls back to for a topic without a case of its own.
std::wstring programHelp(TextLanguage language, int columns) {
    HelpWriter help(language, columns);
    help.synopsis(std::wstring(kProgram) + L" " + help.text(CliText::HelpSynopsisCommand), true);
    help.blank();
    help.paragraph(CliText::HelpProgramAbout);
    help.paragraph(CliText::HelpSumsAbout);
    help.blank();
    help.heading(CliText::HelpCommands);
    help.entries({{L"inspect", CliText::HelpCommandInspect},
                  {L"list", CliText::HelpCommandList},
                  {L"run", CliText::HelpCommandRun},
                  {L"seal [DIR]", CliText::HelpCommandSeal},
                  {L"history", CliText::HelpCommandHistory},
                  {L"help [COMMAND]", CliText::HelpCommandHelp}});
    help.blank();
    help.heading(CliText::HelpOptionsCommon);
    // The description is the one run's help uses for --json.
    help.entries({{L"--json", CliText::HelpOptJsonRun}});
    commonOptions(help);
    help.blank();
    help.paragraph(CliText::HelpCommandHelpHint);
    help.blank();
    runExitCodes(help);
    return help.take();
}

std::wstring runHelp(TextLanguage language, int columns) {
    HelpWriter help(language, columns);
    help.synopsis(L"qzn900-update run " + help.text(CliText::HelpSynopsisOptions), true);
    help.blank();
    help.paragraph(CliText::HelpRunAbout);
    help.paragraph(CliText::HelpRunSeveral);
    help.paragraph(CliText::HelpRunClaims);
#if !defined(_WIN32)
    help.paragraph(CliText::HelpRunSettingsCheck);
#endif
    help.blank();
    help.heading(CliText::HelpOptions);
    runOptions(help);
    help.blank();
    help.paragraph(CliText::HelpInterrupt);
    help.blank();
    runExitCodes(help);
    help.blank();
    // The table is made for a language but not for a width, so it is fitted here like the other
    // texts.
    help.lines(resultCodeTable(language));
    return help.take();
}

std::wstring listHelp(TextLanguage language, int columns) {
    HelpWriter help(language, columns);
    help.synopsis(L"qzn900-update list " + help.text(CliText::HelpSynopsisOptions), true);
    help.blank();
    help.paragraph(CliText::HelpListAbout);
    help.blank();
    help.heading(CliText::HelpOptions);
    // Only the description of --package differs from packageEntry(); the term is repeated so that
    // it reads the same.
    help.entries({{L"--package DIR", CliText::HelpOptPackageList}, trustedKeysEntry(), {L"--json", CliText::HelpOptJsonList}});
    commonOptions(help);
    serialPortsOption(help);
    help.entries({{L"--emulate SCENARIO.json", CliText::HelpOptEmulateList},
                  {L"--clock virtual|real", CliText::HelpOptClock},
                  {L"--emulator-report FILE", CliText::HelpOptEmulatorReport}});
    help.blank();
    help.heading(CliText::HelpExitCodes);
    help.entries({{L"0", CliText::HelpExitListAnswered},
                  {L"2", CliText::HelpExitListBad},
                  {L"3", CliText::HelpExitListNone}},
                 kCodeColumns);
    return help.take();
}

// The exit code table has two rows because runInspectCommand() returns nothing but 0 and 2.
std::wstring inspectHelp(TextLanguage language, int columns) {
    HelpWriter help(language, columns);
    help.synopsis(L"qzn900-update inspect " + help.text(CliText::HelpSynopsisOptions), true);
    help.blank();
    help.paragraph(CliText::HelpInspectAbout);
    help.paragraph(CliText::HelpInspectSums);
    help.paragraph(CliText::HelpSignatureAbout);
    help.blank();
    help.heading(CliText::HelpOptions);
    help.entries({packageEntry(), trustedKeysEntry(), {L"--json", CliText::HelpOptJsonInspect}});
    commonOptions(help);
    help.blank();
    help.heading(CliText::HelpExitCodes);
    help.entries({{L"0", CliText::HelpExitInspectWhole}, {L"2", CliText::HelpExitInspectBad}}, kCodeColumns);
    return help.take();
}

std::wstring sealHelp(TextLanguage language, int columns) {
    HelpWriter help(language, columns);
    help.synopsis(L"qzn900-update seal [DIR] " + help.text(CliText::HelpSynopsisOptions), true);
    help.blank();
    help.paragraph(CliText::HelpSealAbout);
    help.blank();
    help.heading(CliText::HelpOptions);
    // One entry covers both ways to name the folder, as a bare argument or after --package.
    help.entries({{L"DIR, --package DIR", CliText::HelpOptPackageSeal},
                  {L"--sign KEY.pem", CliText::HelpOptSign},
                  {L"--json", CliText::HelpOptJsonSeal}});
    commonOptions(help);
    help.blank();
    help.heading(CliText::HelpExitCodes);
    help.entries({{L"0", CliText::HelpExitSealWritten}, {L"2", CliText::HelpExitSealBad}}, kCodeColumns);
    return help.take();
}

std::wstring historyHelp(TextLanguage language, int columns) {
    HelpWriter help(language, columns);
    help.synopsis(L"qzn900-update history " + help.text(CliText::HelpSynopsisOptions), true);
    help.blank();
    help.paragraph(CliText::HelpHistoryAbout);
    help.blank();
#if defined(_WIN32)
    // The variable is shown by name; nothing expands it here, so the help reads the same for every
    // user.
    help.paragraph(help.text(CliText::HelpHistoryFolder, {L"%LOCALAPPDATA%\\QZN900-update"}));
#else
    // This text takes two values, and their order has to match the places that the text has for
    // them.
    help.paragraph(help.text(CliText::HelpHistoryFolderShared,
                             {L"/var/lib/qzn900-update/history", L"$XDG_STATE_HOME/qzn900-update (~/.local/state/qzn900-update)"}));
#endif
    help.blank();
    help.heading(CliText::HelpOptions);
    help.entries({{L"--history DIR", CliText::HelpOptHistoryRead},
                  {L"--unit SERIAL", CliText::HelpOptHistoryUnit},
                  {L"--since T", CliText::HelpOptHistorySince},
                  {L"--until T", CliText::HelpOptHistoryUntil},
                  {L"--shift HH:MM-HH:MM", CliText::HelpOptHistoryShift},
                  {L"--outcome O", CliText::HelpOptHistoryOutcome},
                  {L"--json", CliText::HelpOptHistoryJson},
                  {L"--csv", CliText::HelpOptHistoryCsv},
                  {L"--html FILE", CliText::HelpOptHistoryHtml},
                  {L"--verify", CliText::HelpOptHistoryVerify}});
    commonOptions(help);
    help.blank();
    help.heading(CliText::HelpExitCodes);
    help.entries({{L"0", CliText::HelpExitHistoryShown},
                  {L"1", CliText::HelpExitHistoryUnread},
                  {L"2", CliText::HelpExitHistoryBad}},
                 kCodeColumns);
    return help.take();
}

}  // namespace

// Compares exactly, including case, so "Run" is no topic. Program is never returned: "help" and
// options such as "--help" give an empty result, which the caller has to handle.
std::optional<HelpTopic> helpTopicOf(std::string_view command) {
    if (command == "inspect") return HelpTopic::Inspect;
    if (command == "list") return HelpTopic::List;
    if (command == "run") return HelpTopic::Run;
    if (command == "seal") return HelpTopic::Seal;
    if (command == "history") return HelpTopic::History;
    return std::nullopt;
}

// For Program this lists the synopses of all five commands, and for a command its own synopsis
// followed by its --help and --version forms. Either way a hint at the full help comes last.
std::wstring usageText(HelpTopic topic, TextLanguage language, int columns) {
    HelpWriter usage(language, columns);
    const std::wstring command = commandName(topic);
    if (topic == HelpTopic::Program) {
        // Exactly one synopsis may be passed as the first, since that one carries the word
        // "usage:" and the rest are indented to match it.
        usage.synopsis(synopsisOf(HelpTopic::Inspect), true);
        usage.synopsis(synopsisOf(HelpTopic::List), false);
        usage.synopsis(synopsisOf(HelpTopic::Run), false);
        usage.synopsis(synopsisOf(HelpTopic::Seal), false);
        usage.synopsis(synopsisOf(HelpTopic::History), false);
        usage.synopsis(L"qzn900-update --help | --version", false);
        usage.paragraph(usage.text(CliText::HelpSeeHelp, {L"qzn900-update --help"}));
        return usage.take();
    }
    usage.synopsis(synopsisOf(topic), true);
    usage.synopsis(std::wstring(kProgram) + L" " + command + L" --help | --version", false);
    // The joined string is a temporary that lasts until the end of this statement, long enough for
    // the view that text() receives.
    usage.paragraph(usage.text(CliText::HelpSeeHelp, {std::wstring(kProgram) + L" " + command + L" --help"}));
    return usage.take();
}

// The cases return directly, and Program leaves the switch for the general help below.
std::wstring helpText(HelpTopic topic, TextLanguage language, int columns) {
    switch (topic) {
        case HelpTopic::Inspect: return inspectHelp(language, columns);
        case HelpTopic::List: return listHelp(language, columns);
        case HelpTopic::Run: return runHelp(language, columns);
        case HelpTopic::Seal: return sealHelp(language, columns);
        case HelpTopic::History: return historyHelp(language, columns);
        case HelpTopic::Program: break;
    }
    return programHelp(language, columns);
}

// Ask for the stream the text will really go to: standard output may be redirected to a file while
// standard error is still a terminal, and the two can then differ in width.
int columnsFor(std::FILE* out) { return textColumns(terminalColumns(out)); }

}  // namespace qzn::cli
