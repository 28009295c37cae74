// The default destination on Windows: the viewer's mailslot, opened for every line.
#include <windows.h>

#include "log/default_log_sink.h"

namespace qzn {
namespace {

class MailslotLogSink final : public LogSink {
public:
    long write(const LogRecord& record) override {
        // Opening fails while the viewer is not running; the line is then dropped.
        HANDLE slot = CreateFileW(L"\\\\.\\mailslot\\TraceWatch", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (slot == INVALID_HANDLE_VALUE) return -1;
        DWORD written = 0;
        const BOOL ok = WriteFile(slot, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
        CloseHandle(slot);
        return ok ? static_cast<long>(written) : 0;
    }
};

}  // namespace

LogSink& defaultLogSink() {
    static MailslotLogSink sink;
    return sink;
}

}  // namespace qzn
