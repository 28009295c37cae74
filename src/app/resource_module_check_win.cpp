/*
 * Judges from a file's first bytes whether it is a DLL for the processor this build targets.
 * readFileHead collects the bytes, and isLibraryFor follows the PE headers in file order, each one
 * giving the place or size of what comes next. Every size check stands before the reads that
 * depend on it, because read16 and read32 check no bounds themselves.
 */
#include "resource_module_check_win.h"

namespace qzn {

namespace {

constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kPeOffsetField = 0x3C;
constexpr std::size_t kFileHeaderSize = 20;  // after the 4-byte "PE\0\0" signature
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint16_t kDllFlag = 0x2000;         // IMAGE_FILE_DLL
constexpr std::uint16_t kExecutableFlag = 0x0002;  // IMAGE_FILE_EXECUTABLE_IMAGE
constexpr std::uint16_t kMachineI386 = 0x014C;
constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;

std::uint16_t read16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    // The low byte comes first in the file: the bytes 64 86 read as 0x8664.
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t read32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(read16(bytes, at)) | (static_cast<std::uint32_t>(read16(bytes, at + 2)) << 16);
}

// The optional header's magic that a library for machine carries; 0 for a machine not known here.
std::uint16_t optionalHeaderMagicFor(std::uint16_t machine) {
    switch (machine) {
        case kMachineI386:
            return kMagicPe32;
        case kMachineAmd64:
            return kMagicPe32Plus;
        default:
            return 0;
    }
}

}  // namespace

// Fixed when the program is compiled, so a 32-bit build answers I386 on 64-bit Windows too.
std::uint16_t thisProgramMachine() {
#if defined(__x86_64__) || defined(_M_X64)
    return kMachineAmd64;
#elif defined(__i386__) || defined(_M_IX86)
    return kMachineI386;
#else
#error "unknown processor: name its PE machine value"
#endif
}

std::vector<std::uint8_t> readFileHead(const std::wstring& path) {
    std::vector<std::uint8_t> head;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return head;  // missing, or a folder
    // Only a file on a disk: a pipe or a device could block the read or never end.
    if (GetFileType(file) == FILE_TYPE_DISK) {
        head.resize(kPeHeaderReadLimit);
        std::size_t filled = 0;
        // One ReadFile may deliver less than asked for, so reading goes on until the buffer is
        // full, a call fails, or 0 bytes mark the end of the file.
        while (filled < head.size()) {
            DWORD got = 0;
            if (!ReadFile(file, head.data() + filled, static_cast<DWORD>(head.size() - filled), &got, nullptr) ||
                got == 0) {
                break;
            }
            filled += got;
        }
        // Cuts off the unread zero bytes, so that the size checks see the true length of a short
        // file.
        head.resize(filled);
    }
    CloseHandle(file);
    return head;
}

bool isLibraryFor(const std::vector<std::uint8_t>& head, std::uint16_t machine) {
    const std::uint16_t magic = optionalHeaderMagicFor(machine);
    // A machine without a known magic can match no file.
    if (magic == 0) return false;
    if (head.size() < kDosHeaderSize || head[0] != 'M' || head[1] != 'Z') return false;

    // All arithmetic in 64 bits: the offsets come from the file and may be anything.
    const std::uint64_t pe = read32(head, kPeOffsetField);
    const std::uint64_t fileHeader = pe + 4;
    // With pe = 128 the file header starts at 132, so the head must hold at least 152 bytes. This
    // check also covers the four signature bytes read next.
    if (fileHeader + kFileHeaderSize > head.size()) return false;
    if (head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] != 0 || head[pe + 3] != 0) return false;

    const std::uint16_t fileMachine = read16(head, fileHeader);
    const std::uint16_t sections = read16(head, fileHeader + 2);
    const std::uint16_t optionalSize = read16(head, fileHeader + 16);
    const std::uint16_t characteristics = read16(head, fileHeader + 18);
    if (fileMachine != machine) return false;
    if ((characteristics & kDllFlag) == 0 || (characteristics & kExecutableFlag) == 0) return false;

    const std::uint64_t optional = fileHeader + kFileHeaderSize;
    // Two bytes are the least that can hold the magic read below.
    if (optionalSize < 2 || optional + optionalSize > head.size()) return false;
    if (read16(head, optional) != magic) return false;

    // With the optional header at 152, a size of 240 and 5 sections, the table ends at 152 + 240 +
    // 5 * 40 = 592. A table that reaches past the bytes read makes the file count as no library.
    const std::uint64_t sectionTableEnd = optional + optionalSize + std::uint64_t{sections} * kSectionHeaderSize;
    return sectionTableEnd <= head.size();
}

bool isLoadableLibraryForThisProgram(const std::wstring& path) {
    return isLibraryFor(readFileHead(path), thisProgramMachine());
}

}  // namespace qzn
