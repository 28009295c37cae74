// qzn-trace-reader OUT STOP [MAX_SECONDS]: creates the viewer's mailslot and appends one UTF-8 line per
// record to OUT ("<seconds>\t<source>\t<text>"), until the file STOP exists or MAX_SECONDS (default 120)
// have passed. OUT is created once the mailslot exists, so a caller can wait for it before starting the
// program that writes. A record that is not 296 bytes long is written as "bad-size <n>".
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// The record's layout, written out here again on purpose: the reader stands in for the viewer, a program of
// its own that knows the layout only as the bytes on the mailslot, so it must not share the writer's
// definition (log/log_channel.h), or a change to it would pass unseen on both sides.
constexpr DWORD kRecordSize = 296;
constexpr std::size_t kSourceOffset = 8;
constexpr std::size_t kSourceBytes = 128;
constexpr std::size_t kTextOffset = 136;
constexpr std::size_t kTextBytes = 160;

// UTF-16LE units up to the first zero (or the end of the field), as UTF-8.
std::string fieldText(const unsigned char* field, std::size_t bytes) {
    std::wstring wide;
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        const wchar_t unit = static_cast<wchar_t>(field[i] | (field[i + 1] << 8));
        if (unit == 0) break;
        wide += unit;
    }
    if (wide.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

std::string recordLine(const unsigned char* record) {
    std::int64_t seconds = 0;
    std::memcpy(&seconds, record, sizeof seconds);  // little-endian, as on every Windows machine
    return std::to_string(seconds) + "\t" + fieldText(record + kSourceOffset, kSourceBytes) + "\t" +
           fieldText(record + kTextOffset, kTextBytes) + "\n";
}

bool fileExists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fputs("usage: qzn-trace-reader OUT STOP [MAX_SECONDS]\n", stderr);
        return 2;
    }
    const wchar_t* outPath = argv[1];
    const wchar_t* stopPath = argv[2];
    const double maxSeconds = argc > 3 ? std::wcstod(argv[3], nullptr) : 120.0;

    // Reads wait at most 100 ms so that the stop file is noticed.
    HANDLE slot = CreateMailslotW(L"\\\\.\\mailslot\\TraceWatch", 0, 100, nullptr);
    if (slot == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "qzn-trace-reader: cannot create the mailslot (error %lu)\n", GetLastError());
        return 1;
    }
    HANDLE out = CreateFileW(outPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "qzn-trace-reader: cannot create the output file (error %lu)\n", GetLastError());
        return 1;
    }

    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(maxSeconds * 1000.0);
    // Larger than a record: a longer message must show as such, not be cut to 296 bytes.
    unsigned char buffer[4096];
    while (!fileExists(stopPath) && GetTickCount64() < deadline) {
        DWORD read = 0;
        if (!ReadFile(slot, buffer, sizeof buffer, &read, nullptr)) continue;  // timed out
        const std::string line =
            read == kRecordSize ? recordLine(buffer) : "bad-size " + std::to_string(read) + "\n";
        DWORD written = 0;
        WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    CloseHandle(out);
    CloseHandle(slot);
    return 0;
}
