#include "platform/texts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text_convert.h"

namespace qzn {
namespace {

constexpr TextId kAllTexts[] = {
    kTextCaption,          kTextInstructionXA,     kTextInstructionXC,       kTextSettingsGuidance,
    kTextBadControlFile,   kTextUpdateFailed,      kTextUpdateSucceeded,     kTextFirmwareUnreadable,
    kTextUsbOpenError,     kTextUpdating,          kTextRestarting,          kTextUpdateFailedRetry,
    kTextVersionNotConfirmed, kTextAskRecheck,     kTextUpdatingBootLoader,  kTextBootLoaderUnreadable,
    kTextNoUnit,           kTextSeveralUnits,      kTextPowerUnknown,        kTextPowerLow,
};

TEST(LoadResString, EveryNamedTextExists) {
    for (const TextId id : kAllTexts) EXPECT_FALSE(loadResString(id).empty()) << id;
}

TEST(LoadResString, UnknownNumberIsEmpty) {
    for (const unsigned id : {0u, 1u, 499u, 504u, 1008u, 65535u, 4000000000u}) EXPECT_EQ(loadResString(id), L"") << id;
}

TEST(LoadResString, TextsAreDecodedAndKeepLineBreaks) {
    const std::wstring noUnit = loadResString(kTextNoUnit);
    EXPECT_NE(noUnit.find(L'\n'), std::wstring::npos);
    EXPECT_EQ(noUnit.find(L'\uFFFD'), std::wstring::npos);
    EXPECT_EQ(noUnit.find(L"\\n"), std::wstring::npos);
    EXPECT_EQ(loadResString(kTextUsbOpenError).substr(0, 3), L"USB");
}

TEST(FormatCodeText, PutsTheCodeInPlaceOfPercentD) {
    for (const unsigned id : {1003u, 1010u}) {
        const std::wstring raw = loadResString(id);
        const std::wstring formatted = formatCodeText(id, -12);
        std::wstring expected = raw;
        expected.replace(raw.find(L"%d"), 2, L"-12");
        EXPECT_EQ(formatted, expected);
        EXPECT_NE(formatted.find(L"(code=-12)"), std::wstring::npos);
    }
    // A text without "%d" stays as it is.
    EXPECT_EQ(formatCodeText(kTextUpdateSucceeded, 5), loadResString(kTextUpdateSucceeded));
}

TEST(GetModuleDir, IsTheFolderOfTheRunningExecutable) {
    const auto exe = std::filesystem::canonical("/proc/self/exe");
    EXPECT_EQ(getModuleDir(), utf8ToWide(exe.parent_path().string()));
}

TEST(JoinPath, OneSeparatorBetween) {
    EXPECT_EQ(joinPath(L"/opt/qzn", L"UpDateMng.txt"), L"/opt/qzn/UpDateMng.txt");
    EXPECT_EQ(joinPath(L"/opt/qzn", L""), L"/opt/qzn/");  // an empty name names the folder
}

}  // namespace
}  // namespace qzn
