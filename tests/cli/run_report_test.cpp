// The lines at the end of a run: what became of the unit, and after a stop request where it was left.
#include "cli/view/run_report.h"

#include <gtest/gtest.h>

#include "platform/text_convert.h"
#include "updater/update_status.h"

namespace qzn::cli {
namespace {

// The versions the summary lines compare the unit's answers with: in the cases below, firmware
// 1.22 or boot loader 1.99 differs from the package, while 1.23 and 2.00 match it.
UpdateControl packageControl() {
    UpdateControl control;
    control.firmwareVersion = L"1.23";
    control.bootLoaderVersion = L"2.00";
    return control;
}

// What a unit reported after a run. An empty firmware string stands for a unit that gave no
// version. Fields not set here keep their defaults, and the InterruptedState test depends on that
// for needGuidance.
RunSummary unitSaid(std::int32_t code, const wchar_t* firmware, const wchar_t* boot, bool bootLoaderUpdated = false) {
    RunSummary s;
    s.statusCode = code;
    s.unitSerial = L"0012ABCD";
    s.unitFirmwareVersion = firmware;
    s.unitBootVersion = boot;
    s.bootLoaderUpdated = bootLoaderUpdated;
    return s;
}

// The same, when the unit also said its version before the update (run --all, run --unit).
RunSummary before(const wchar_t* firmwareBefore, RunSummary s) {
    // The summary is taken by value, so this changes a copy and the call can wrap unitSaid inside
    // the case table.
    s.unitFirmwareVersionBefore = firmwareBefore;
    return s;
}

// Compares whole lines in both languages, since the two differ in punctuation and word order and
// not only in their words.
TEST(UnitSummaryLine, SerialFirmwareAndBootLoader) {
    struct Case {
        RunSummary summary;
        const char* english;
        const char* japanese;
    };
    // The status code shapes the wording along with the versions. With ERR_BOOT_LOADER_CHECK the
    // line says "rewritten but reports 1.99" although bootLoaderUpdated is false in that case.
    // Boot version 00.00.00 is how a unit asks for its boot loader, so it is never printed as a
    // version. From 1.00 to 1.23 the line shows an arrow, from 1.23 to 1.23 just one version, and
    // with no version after the update the old one is left out too.
    const Case cases[] = {
        {unitSaid(0, L"1.23", L"2.00"), "Unit 0012ABCD: firmware 1.23; boot loader 2.00, not rewritten",
         "本体 0012ABCD: ファームウェア 1.23、Boot Loader 2.00（書き換えなし）"},
        {unitSaid(0, L"1.23", L"2.00", true), "Unit 0012ABCD: firmware 1.23; boot loader rewritten, now 2.00",
         "本体 0012ABCD: ファームウェア 1.23、Boot Loader 書き換え済み 2.00"},
        {unitSaid(ERR_FIRMWARE_VERSION, L"1.22", L"2.00"),
         "Unit 0012ABCD: firmware 1.22, not the package's 1.23; boot loader 2.00, not rewritten",
         "本体 0012ABCD: ファームウェア 1.22（パッケージは 1.23）、Boot Loader 2.00（書き換えなし）"},
        {unitSaid(ERR_NO_FIRMWARE_VERSION, L"", L"2.00"), "Unit 0012ABCD: no firmware version; boot loader 2.00, not rewritten",
         "本体 0012ABCD: ファームウェアのバージョン不明、Boot Loader 2.00（書き換えなし）"},
        {unitSaid(ERR_BOOT_LOADER_CHECK, L"1.23", L"1.99"),
         "Unit 0012ABCD: firmware 1.23; boot loader rewritten but reports 1.99, not the package's 2.00",
         "本体 0012ABCD: ファームウェア 1.23、Boot Loader は書き換えたが 1.99（パッケージは 2.00）"},
        // Stopped after the firmware: the boot loader the unit asks for was not rewritten.
        {unitSaid(0, L"1.23", L"00.00.00"), "Unit 0012ABCD: firmware 1.23; boot loader not rewritten although the unit asks for it",
         "本体 0012ABCD: ファームウェア 1.23、Boot Loader は未書き換え（本体が書き換えを求めています）"},
        // Old → new when the version before the update is known and differs; a re-flash keeps one version.
        {before(L"1.00", unitSaid(0, L"1.23", L"2.00")), "Unit 0012ABCD: firmware 1.00 → 1.23; boot loader 2.00, not rewritten",
         "本体 0012ABCD: ファームウェア 1.00 → 1.23、Boot Loader 2.00（書き換えなし）"},
        {before(L"1.23", unitSaid(0, L"1.23", L"2.00")), "Unit 0012ABCD: firmware 1.23; boot loader 2.00, not rewritten",
         "本体 0012ABCD: ファームウェア 1.23、Boot Loader 2.00（書き換えなし）"},
        {before(L"1.00", unitSaid(ERR_FIRMWARE_VERSION, L"1.22", L"2.00")),
         "Unit 0012ABCD: firmware 1.00 → 1.22, not the package's 1.23; boot loader 2.00, not rewritten",
         "本体 0012ABCD: ファームウェア 1.00 → 1.22（パッケージは 1.23）、Boot Loader 2.00（書き換えなし）"},
        {before(L"1.00", unitSaid(ERR_NO_FIRMWARE_VERSION, L"", L"2.00")),
         "Unit 0012ABCD: no firmware version; boot loader 2.00, not rewritten",
         "本体 0012ABCD: ファームウェアのバージョン不明、Boot Loader 2.00（書き換えなし）"},
    };
    for (const Case& c : cases) {
        // value() throws when there is no line, so a missing summary fails the test rather than
        // being compared as empty text.
        EXPECT_EQ(wideToUtf8(unitSummaryLine(c.summary, packageControl(), TextLanguage::English).value()), c.english);
        EXPECT_EQ(wideToUtf8(unitSummaryLine(c.summary, packageControl(), TextLanguage::Japanese).value()), c.japanese);
    }
}

TEST(UnitSummaryLine, NothingWhenTheUnitNeverSaidWhoItIs) {
    RunSummary s;
    // Only the code is set. Without a serial there is no unit to name, so the result is an empty
    // optional and not a line with a gap in it.
    s.statusCode = ERR_REBOOT_TIMEOUT;
    EXPECT_FALSE(unitSummaryLine(s, packageControl(), TextLanguage::English).has_value());
}

// After a stop request the text depends on the code passed in and on what the summary says of the
// unit. No text means that the run has already described the state itself.
TEST(InterruptedState, NamesWhatTheUnitIsLeftIn) {
    RunSummary updated = unitSaid(0, L"1.23", L"2.00");
    // Same success code and firmware as above; only the boot version differs, and that alone
    // changes the advice to "Update again."
    RunSummary bootLoaderOwed = unitSaid(0, L"1.23", L"00.00.00");
    RunSummary checked = updated;
    // The only difference from updated, which marks the settings check as completed.
    checked.needGuidance = false;
    const auto english = [](std::int32_t code, const RunSummary& s) {
        const auto text = interruptedStateText(code, s, TextLanguage::English);
        // Puts a fixed phrase in place of a missing text, so that both outcomes can be compared as
        // strings.
        return text ? wideToUtf8(*text) : std::string("(the run's own text)");
    };
    // STATUS_BUSY with an empty summary means that no result was reached and the unit said
    // nothing.
    EXPECT_EQ(english(STATUS_BUSY, RunSummary{}), "Stopped before the update began: the unit is unchanged.");
    EXPECT_EQ(english(STATUS_OK, bootLoaderOwed),
              "Stopped after the firmware update: the boot loader, which the unit asks for, was not rewritten. Update again.");
    EXPECT_EQ(english(STATUS_OK, updated),
              "Stopped after the update: the firmware is updated and confirmed; the settings were not checked.");
    // A failed sequence and a completed settings check already said what the state is.
    EXPECT_EQ(english(ERR_NO_ANSWER, updated), "(the run's own text)");
    EXPECT_EQ(english(STATUS_OK, checked), "(the run's own text)");
    EXPECT_TRUE(interruptedStateText(STATUS_BUSY, RunSummary{}, TextLanguage::Japanese).has_value());
}

}  // namespace
}  // namespace qzn::cli
