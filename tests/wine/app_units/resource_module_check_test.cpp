// Which files count as a resource module that this program could load as a library.
#include "resource_module_check_win.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

constexpr std::uint16_t kI386 = 0x014C;
constexpr std::uint16_t kAmd64 = 0x8664;
constexpr std::size_t kPe = 0x80;  // where the headers below put "PE\0\0"
// The four signature bytes put the file header at 0x84, and its 20 bytes put the optional header
// at 0x98.
constexpr std::size_t kFileHeader = kPe + 4;
constexpr std::size_t kOptional = kFileHeader + 20;

// Stores the low byte first, as PE fields are laid out, whatever the host's own byte order: 0x8664
// becomes 64 86. Nothing checks the bounds, so b must already hold at + 2 bytes.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    put16(b, at, static_cast<std::uint16_t>(v));
    put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// The headers of a DLL for machine with two sections, as a linker lays them out.
std::vector<std::uint8_t> dllHeaders(std::uint16_t machine) {
    const bool wide = machine == kAmd64;
    const std::uint16_t optionalSize = wide ? 240 : 224;
    // The buffer ends exactly where the section table does: 152 + 240 + 80 = 472 bytes for x64 and
    // 456 for i686. The cases that cut or overrun rely on this, since dropping a single byte
    // already breaks the last 40-byte section header.
    std::vector<std::uint8_t> b(kOptional + optionalSize + 2 * 40, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 0x3C, kPe);
    b[kPe] = 'P';
    b[kPe + 1] = 'E';
    put16(b, kFileHeader, machine);
    put16(b, kFileHeader + 2, 2);
    put16(b, kFileHeader + 16, optionalSize);
    // 0x2002 marks an executable image that is a DLL. The added bit is large-address-aware for x64
    // (0x2022) or 32-bit machine for i686 (0x2102).
    put16(b, kFileHeader + 18, 0x2002 | (wide ? 0x0020 : 0x0100));
    put16(b, kOptional, wide ? 0x20B : 0x10B);
    return b;
}

// One row starts from the sound headers of builtFor, applies change to them and asks whether
// program could load the result.
struct HeaderCase {
    const char* what;
    std::uint16_t builtFor;
    std::function<void(std::vector<std::uint8_t>&)> change;
    std::uint16_t program;
    bool expected;
};

// The first two rows are the only ones accepted; each later row departs from them in one respect.
// The offset 0xFFFFFFF0 plus the 24 bytes of signature and file header would wrap to 8 in 32-bit
// arithmetic, and the offset 8 bytes short of the end leaves too little room for those 24. Cutting
// to 0x3E leaves half of the offset field at 0x3C.
const HeaderCase kHeaderCases[] = {
    {"x64 module, x64 program", kAmd64, [](auto&) {}, kAmd64, true},
    {"i686 module, i686 program", kI386, [](auto&) {}, kI386, true},
    {"i686 module beside an x64 program", kI386, [](auto&) {}, kAmd64, false},
    {"x64 module beside an i686 program", kAmd64, [](auto&) {}, kI386, false},
    {"another processor (ARM64)", kAmd64, [](auto& b) { put16(b, kFileHeader, 0xAA64); }, kAmd64, false},
    {"x64 machine with a 32-bit optional header", kAmd64, [](auto& b) { put16(b, kOptional, 0x10B); }, kAmd64,
     false},
    {"an executable, not a DLL", kAmd64, [](auto& b) { put16(b, kFileHeader + 18, 0x0022); }, kAmd64, false},
    {"not marked executable", kAmd64, [](auto& b) { put16(b, kFileHeader + 18, 0x2000); }, kAmd64, false},
    {"no MZ", kAmd64, [](auto& b) { b[0] = 'Z'; }, kAmd64, false},
    {"no PE signature", kAmd64, [](auto& b) { b[kPe + 1] = 'X'; }, kAmd64, false},
    {"PE signature without its zero bytes", kAmd64, [](auto& b) { b[kPe + 2] = 'X'; }, kAmd64, false},
    {"PE offset past the end", kAmd64, [](auto& b) { put32(b, 0x3C, 0xFFFFFFF0u); }, kAmd64, false},
    {"PE offset just short of the end", kAmd64, [](auto& b) { put32(b, 0x3C, static_cast<std::uint32_t>(b.size() - 8)); },
     kAmd64, false},
    {"optional header too small for its magic", kAmd64, [](auto& b) { put16(b, kFileHeader + 16, 1); }, kAmd64, false},
    {"optional header larger than the file", kAmd64, [](auto& b) { put16(b, kFileHeader + 16, 0xFFFF); }, kAmd64,
     false},
    {"section table past the end", kAmd64, [](auto& b) { put16(b, kFileHeader + 2, 0xFFFF); }, kAmd64, false},
    {"cut inside the section table", kAmd64, [](auto& b) { b.resize(b.size() - 1); }, kAmd64, false},
    {"cut inside the file header", kAmd64, [](auto& b) { b.resize(kFileHeader + 10); }, kAmd64, false},
    {"cut inside the DOS header", kAmd64, [](auto& b) { b.resize(0x3E); }, kAmd64, false},
    {"only MZ", kAmd64, [](auto& b) { b.resize(2); }, kAmd64, false},
    {"empty", kAmd64, [](auto& b) { b.clear(); }, kAmd64, false},
    {"unknown program machine", kAmd64, [](auto&) {}, 0x01C4, false},
};

TEST(ResourceModuleCheck, HeadersDecide) {
    for (const HeaderCase& c : kHeaderCases) {
        // The headers are built anew for each row, so one row's change can't reach the next.
        std::vector<std::uint8_t> bytes = dllHeaders(c.builtFor);
        c.change(bytes);
        EXPECT_EQ(qzn::isLibraryFor(bytes, c.program), c.expected) << c.what;
    }
}

// Holds for either build of the test, because the same machine value makes the headers and asks
// the question.
TEST(ResourceModuleCheck, ThisProgramLoadsItsOwnKind) {
    EXPECT_TRUE(qzn::isLibraryFor(dllHeaders(qzn::thisProgramMachine()), qzn::thisProgramMachine()));
}

// Files that are no image at all, read from a disk folder.
class ResourceModuleFile : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        // GetTempPathW's result ends in a backslash, so the name follows directly. The process id
        // keeps test runs at the same time apart.
        m_dir = std::wstring(temp) + L"qzn-module-check-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(m_dir.c_str(), nullptr);
    }
    void TearDown() override {
        // RemoveDirectoryW removes only empty directories, so m_dir goes last. A test may have
        // made neither the file nor the folder; those calls then fail and their results are
        // ignored.
        DeleteFileW(file().c_str());
        RemoveDirectoryW(folder().c_str());
        RemoveDirectoryW(m_dir.c_str());
    }
    std::wstring file() const { return m_dir + L"\\QZN900XC_FirmUpdate.dll"; }
    std::wstring folder() const { return m_dir + L"\\folder.dll"; }
    // Opening truncates, so a later write replaces the earlier content, and empty bytes leave an
    // empty file. The stream closes on return, before a check opens the file.
    void write(const std::vector<std::uint8_t>& bytes) const {
        std::ofstream out(std::filesystem::path(file()), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::wstring m_dir;
};

TEST_F(ResourceModuleFile, ReadsAtMostTheLimit) {
    std::vector<std::uint8_t> big = dllHeaders(qzn::thisProgramMachine());
    // The headers stay in front and the padding runs 4096 bytes past the limit, so the file must
    // be accepted from its head alone.
    big.resize(qzn::kPeHeaderReadLimit + 4096, 0x5A);
    write(big);
    EXPECT_EQ(qzn::readFileHead(file()).size(), qzn::kPeHeaderReadLimit);
    EXPECT_TRUE(qzn::isLoadableLibraryForThisProgram(file()));
}

TEST_F(ResourceModuleFile, NoImageIsRefused) {
    const std::string text = "QZN900XC_FirmUpdate\r\nnot a library\r\n";
    write(std::vector<std::uint8_t>(text.begin(), text.end()));
    EXPECT_FALSE(qzn::isLoadableLibraryForThisProgram(file()));
    write({});
    EXPECT_FALSE(qzn::isLoadableLibraryForThisProgram(file()));
    write({'M', 'Z'});
    EXPECT_FALSE(qzn::isLoadableLibraryForThisProgram(file()));
    EXPECT_FALSE(qzn::isLoadableLibraryForThisProgram(m_dir + L"\\missing.dll"));
    // The folder's name ends in .dll too, so its name alone can't be the reason for refusing it.
    CreateDirectoryW(folder().c_str(), nullptr);
    EXPECT_TRUE(qzn::readFileHead(folder()).empty());
    EXPECT_FALSE(qzn::isLoadableLibraryForThisProgram(folder()));
}

}  // namespace
