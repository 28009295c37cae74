/*
 * Checks the numbered message texts, their formatting and the two language tables, along with the
 * helpers for the program's folder and for joining paths. Lookups and both formatters read from
 * one table chosen for the whole process by useTextTable. A test that switches it therefore puts
 * Japanese back before it ends, since later tests in the same process rely on that default.
 */
#include "platform/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/text_convert.h"

namespace qzn {
namespace {

// A named text has to be listed here to be covered: both the lookup test and the table comparison
// walk this array.
constexpr TextId kAllTexts[] = {
    kTextCaption,          kTextInstructionXA,     kTextInstructionXC,       kTextSettingsGuidance,
    kTextBadControlFile,   kTextUpdateFailed,      kTextUpdateSucceeded,     kTextFirmwareUnreadable,
    kTextUsbOpenError,     kTextUpdating,          kTextRestarting,          kTextUpdateFailedRetry,
    kTextVersionNotConfirmed, kTextAskRecheck,     kTextUpdatingBootLoader,  kTextBootLoaderUnreadable,
    kTextPackageNotWhole,  kTextSignatureRefused,  kTextNoUnit,            kTextSeveralUnits,        kTextPowerUnknown,
    kTextPowerLow,
};

TEST(LoadResString, EveryNamedTextExists) {
    for (const TextId id : kAllTexts) EXPECT_FALSE(loadResString(id).empty()) << id;
}

TEST(LoadResString, UnknownNumberIsEmpty) {
    // An unknown number gives an empty string rather than an error, whether it lies below, between
    // or far above the numbers in use.
    for (const unsigned id : {0u, 1u, 499u, 504u, 1008u, 65535u, 4000000000u}) EXPECT_EQ(loadResString(id), L"") << id;
}

TEST(LoadResString, TextsAreDecodedAndKeepLineBreaks) {
    const std::wstring noUnit = loadResString(kTextNoUnit);
    EXPECT_NE(noUnit.find(L'\n'), std::wstring::npos);
    EXPECT_EQ(noUnit.find(L'\uFFFD'), std::wstring::npos);
    // The line break must arrive as a real newline; a backslash followed by "n" would mean the
    // escape was never decoded.
    EXPECT_EQ(noUnit.find(L"\\n"), std::wstring::npos);
    EXPECT_EQ(loadResString(kTextUsbOpenError).substr(0, 3), L"USB");
}

TEST(FormatCodeText, PutsTheCodeInPlaceOfPercentD) {
    for (const unsigned id : {1003u, 1010u}) {
        const std::wstring raw = loadResString(id);
        const std::wstring formatted = formatCodeText(id, -12);
        std::wstring expected = raw;
        // The expected text is built from the raw one, so the wording can change freely. The
        // placeholder must stay, though: without "%d" the search gives npos and replace throws.
        expected.replace(raw.find(L"%d"), 2, L"-12");
        EXPECT_EQ(formatted, expected);
        EXPECT_NE(formatted.find(L"(code=-12)"), std::wstring::npos);
    }
    // A text without "%d" stays as it is.
    EXPECT_EQ(formatCodeText(kTextUpdateSucceeded, 5), loadResString(kTextUpdateSucceeded));
}

// The file SHA256SUMS does not vouch for takes the place of "%s", in either language.
TEST(FormatNameText, PutsTheNameInPlaceOfPercentS) {
    for (const TextLanguage language : {TextLanguage::Japanese, TextLanguage::English}) {
        // This changes the table for the whole process. The checks in the loop are EXPECTs, which
        // carry on after a failure, so the switch back to Japanese below is still reached.
        useTextTable(language);
        const std::wstring formatted = formatNameText(kTextPackageNotWhole, L"fw 1.bin");
        EXPECT_EQ(formatted.find(L"%s"), std::wstring::npos);
        EXPECT_NE(formatted.find(L"SHA256SUMS"), std::wstring::npos);
        // "fw 1.bin" has 8 characters and "SHA256SUMS.sig" has 14, so these checks also require
        // the name to be the last thing in the text, with nothing after it.
        EXPECT_EQ(formatted.substr(formatted.size() - 8), L"fw 1.bin");
        const std::wstring refused = formatNameText(kTextSignatureRefused, L"SHA256SUMS.sig");
        EXPECT_EQ(refused.find(L"%s"), std::wstring::npos);
        EXPECT_EQ(refused.substr(refused.size() - 14), L"SHA256SUMS.sig");
    }
    useTextTable(TextLanguage::Japanese);
    // A text without "%s" stays as it is.
    EXPECT_EQ(formatNameText(kTextUpdateSucceeded, L"x"), loadResString(kTextUpdateSucceeded));
}

// Every number of the Japanese table is in the English one (and no other), with the same "%d" places
// and line-break count, so that a code or a layout never depends on the language.
TEST(TextTables, EnglishHoldsEveryNumberWithTheSameFormatPlaces) {
    const std::vector<unsigned> japanese = builtInTextIds(TextLanguage::Japanese);
    // Comparing whole vectors also compares order, so both tables must list their numbers in the
    // same sequence.
    EXPECT_EQ(builtInTextIds(TextLanguage::English), japanese);
    for (const TextId id : kAllTexts) EXPECT_NE(std::find(japanese.begin(), japanese.end(), id), japanese.end()) << id;
    const auto count = [](const std::wstring& text, const std::wstring& what) {
        std::size_t n = 0;
        // The search resumes one character after each hit. Stopping at npos matters because npos +
        // 1 wraps to 0 and would start the count over.
        for (auto at = text.find(what); at != std::wstring::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    for (const unsigned id : japanese) {
        const std::wstring ja = builtInText(TextLanguage::Japanese, id);
        const std::wstring en = builtInText(TextLanguage::English, id);
        EXPECT_FALSE(en.empty()) << id;
        EXPECT_NE(en, ja) << id;
        // Counting bare percent signs as well as "%d" and "%s" catches a stray or mistyped
        // placeholder that the two narrower counts would miss.
        EXPECT_EQ(count(en, L"%"), count(ja, L"%")) << id;
        EXPECT_EQ(count(en, L"%d"), count(ja, L"%d")) << id;
        EXPECT_EQ(count(en, L"%s"), count(ja, L"%s")) << id;
        EXPECT_EQ(count(en, L"\n"), count(ja, L"\n")) << id;
    }
}

// The chosen table serves every thread, formatted texts included; Japanese is the table until then.
TEST(TextTables, ChosenTableIsTheSourceOfLoadResString) {
    EXPECT_EQ(loadResString(kTextBadControlFile), builtInText(TextLanguage::Japanese, kTextBadControlFile));
    useTextTable(TextLanguage::English);
    EXPECT_EQ(loadResString(kTextBadControlFile), L"The control file is invalid.");
    std::wstring fromOtherThread;
    // The thread starts after the switch and is joined before its result is read, so a table kept
    // per thread would fail here.
    std::thread([&] { fromOtherThread = formatCodeText(kTextUpdateFailed, -11); }).join();
    EXPECT_EQ(fromOtherThread, L"Update failed (code=-11)");
    EXPECT_EQ(loadResString(1008), L"");
    useTextTable(TextLanguage::Japanese);
    EXPECT_EQ(loadResString(kTextBadControlFile), L"制御ファイルが異常です。");
}

TEST(GetModuleDir, IsTheFolderOfTheRunningExecutable) {
    // On Linux this link leads to the running binary, so the expected folder does not depend on
    // the working directory or on how the test was started.
    const auto exe = std::filesystem::canonical("/proc/self/exe");
    EXPECT_EQ(getModuleDir(), utf8ToWide(exe.parent_path().string()));
}

TEST(JoinPath, OneSeparatorBetween) {
    EXPECT_EQ(joinPath(L"/opt/qzn", L"UpDateMng.txt"), L"/opt/qzn/UpDateMng.txt");
    EXPECT_EQ(joinPath(L"/opt/qzn", L""), L"/opt/qzn/");  // an empty name names the folder
}

}  // namespace
}  // namespace qzn
