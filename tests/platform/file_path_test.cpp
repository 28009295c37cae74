/*
 * Runs the path helpers through tables of input and expected parent folder, once under Windows
 * rules and once under POSIX rules, both on any host because the style is an argument. Also checks
 * the existence test against a real temporary folder.
 */
#include "platform/file_path.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace qzn {
namespace {

TEST(RemoveLastPathComponent, WindowsRules) {
    const struct {
        // A separator is dropped with the last name unless it is the root's own. With no separator
        // nothing is left, except that "C:" stays whole.
        std::wstring path, expected;
    } cases[] = {
        {L"C:\\Tools\\Update\\QZN900XAXC_FirmUpdate.exe", L"C:\\Tools\\Update"},
        {L"C:\\QZN900XAXC_FirmUpdate.exe", L"C:\\"},  // a drive root keeps its backslash
        {L"C:\\", L"C:\\"},
        {L"\\\\server\\share\\tool.exe", L"\\\\server\\share"},
        {L"\\tool.exe", L"\\"},
        {L"C:/mixed/tool.exe", L"C:/mixed"},
        {L"tool.exe", L""},
        {L"C:", L"C:"},
        {L"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(removeLastPathComponent(c.path, PathStyle::Windows), c.expected) << wideToUtf8(c.path);
    }
}

TEST(RemoveLastPathComponent, PosixRules) {
    const struct {
        std::wstring path, expected;
    } cases[] = {
        {L"/opt/qzn/bin/qzn900-update", L"/opt/qzn/bin"},
        {L"/qzn900-update", L"/"},
        {L"/odd\\name", L"/"},  // a backslash is part of a file name here
        {L"relative", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(removeLastPathComponent(c.path, PathStyle::Posix), c.expected) << wideToUtf8(c.path);
    }
}

TEST(FileExists, SeesFilesWithNonAsciiNames) {
    test::TempDir dir;
    const std::wstring name = L"\u30D5\u30A1\u30A4\u30EB.bin";
    // Asking before the write shows that the later success comes from the new file. A folder
    // counts as existing too.
    EXPECT_FALSE(fileExists(dir.wide() + L"/" + name));
    dir.write(wideToUtf8(name), "x");
    EXPECT_TRUE(fileExists(dir.wide() + L"/" + name));
    EXPECT_TRUE(fileExists(dir.wide()));
}

}  // namespace
}  // namespace qzn
