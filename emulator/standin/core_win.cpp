// The emulator core library: one set of units per process, shared by both stand-in libraries.
// The scenario comes from QZN900_EMULATOR_SCENARIO (one healthy unit when unset); the transcript and
// the report go to QZN900_EMULATOR_TRANSCRIPT and QZN900_EMULATOR_REPORT when set. The report is
// written after every restart and when the library unloads.
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "emulator/emulator.h"
#include "emulator/standin/core_api.h"
#include "platform/clock.h"

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Owns the emulator and what it works with. If the scenario cannot be read, m_emulator stays null
// and m_error holds the reason, which writeReport then writes in place of the normal report.
class Core {
public:
    Core() : m_reportPath(environment("QZN900_EMULATOR_REPORT")) {
        std::string scenarioPath = environment("QZN900_EMULATOR_SCENARIO");
        // Uncaught, the exception would pass through call_once into the library's caller, and the
        // next call would build a Core again. Caught here, it leaves a Core without an emulator,
        // and the calls return their failure values.
        try {
            qzn::emu::Scenario scenario =
                scenarioPath.empty() ? qzn::emu::parseScenario("{}") : qzn::emu::loadScenarioFile(scenarioPath);
            m_emulator = std::make_unique<qzn::emu::Emulator>(std::move(scenario), m_clock);
        } catch (const std::exception& e) {
            m_error = e.what();
            writeReport();
            return;
        }
        std::string transcriptPath = environment("QZN900_EMULATOR_TRANSCRIPT");
        if (!transcriptPath.empty()) {
            m_transcript.open(transcriptPath, std::ios::binary | std::ios::trunc);
            if (m_transcript) m_emulator->setTranscript(&m_transcript);
        }
        // The observer keeps this pointer, so the Core must stay at its address while the emulator
        // can restart units.
        m_emulator->setRestartObserver([this] { writeReport(); });
        // Leaves a report on disk even when no restart follows and the process is killed before
        // the library unloads.
        writeReport();
    }

    ~Core() {
        if (m_emulator) m_emulator->setTranscript(nullptr);
    }

    qzn::emu::Emulator* emulator() { return m_emulator.get(); }

    // Replaces the whole file each time, so it holds the latest state only. Without a report path
    // it does nothing.
    void writeReport() {
        if (m_reportPath.empty()) return;
        std::string text;
        if (m_emulator) {
            text = m_emulator->reportJson();
        } else {
            text = "{\"error\": \"" + escape(m_error) + "\"}";
        }
        std::ofstream out(m_reportPath, std::ios::binary | std::ios::trunc);
        out << text << '\n';
    }

private:
    // Makes an exception text fit into a JSON string: a quote or backslash gets a backslash before
    // it, and a control character becomes a space. The cast keeps bytes from 0x80 up from counting
    // as negative, and so as control characters, where char is signed.
    static std::string escape(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            out += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
        }
        return out;
    }

    // The clock and the transcript are declared before m_emulator, so they are built before it and
    // destroyed after it. Keep that order, as the emulator is given both.
    qzn::SystemClock m_clock;
    std::string m_reportPath;
    std::string m_error;
    std::ofstream m_transcript;
    std::unique_ptr<qzn::emu::Emulator> m_emulator;
};

// Not deleted here, so that DllMain can still write the last report from it.
Core* g_core = nullptr;
std::once_flag g_coreOnce;

// Builds the Core on the first call, whichever library or thread makes it; others wait in
// call_once until it is ready. Doing this here keeps the file reading out of DllMain, which runs
// under the loader lock.
qzn::emu::Emulator* emulator() {
    std::call_once(g_coreOnce, [] { g_core = new Core(); });
    return g_core->emulator();
}

// Each call: the emulator's answer, or the given failure when the scenario could not be read.
#define SERIAL_CALL(failure, call)      \
    qzn::emu::Emulator* e = emulator(); \
    return e ? e->usbSerialLink().call : (failure)
#define COMMAND_CALL(failure, call)     \
    qzn::emu::Emulator* e = emulator(); \
    return e ? e->commandChannel().call : (failure)

std::int32_t checkPort(const char16_t* deviceId, std::uint8_t* flags) {
    // A std::u16string cannot be built from a null pointer, so null becomes an empty string.
    SERIAL_CALL(-1, checkPort(deviceId ? std::u16string(deviceId) : std::u16string(), flags));
}
std::int32_t openComm(std::uint16_t port, std::int32_t rx, std::int32_t tx, std::int32_t baud, void** handle) {
    SERIAL_CALL(-1, openComm(port, rx, tx, baud, handle));
}
std::int32_t flushComm(void* handle, std::int32_t which) {
    SERIAL_CALL(-1, flushComm(handle, which));
}
std::int32_t writeComm(void* handle, const std::uint8_t* data, std::int32_t size) {
    SERIAL_CALL(-1, writeComm(handle, data, size));
}
std::int32_t readComm(void* handle, std::uint8_t* buffer, std::int32_t capacity) {
    SERIAL_CALL(-1, readComm(handle, buffer, capacity));
}
std::int32_t closeComm(void* handle) {
    SERIAL_CALL(-1, closeComm(handle));
}

std::int32_t getConnectNum(std::uint8_t* buffer, std::int32_t size, std::uint16_t productId, std::int32_t flag) {
    COMMAND_CALL(0, getConnectNum(buffer, size, productId, flag));
}
std::int32_t getSerial(std::uint32_t* serials, std::int32_t count, std::uint16_t productId, std::int32_t flag) {
    COMMAND_CALL(0, getSerial(serials, count, productId, flag));
}
std::int32_t openUSBComm(std::uint32_t serial) {
    COMMAND_CALL(-20, openUSBComm(serial));
}
std::int32_t clearCommBuf(std::uint32_t serial, std::int32_t selector) {
    COMMAND_CALL(-20, clearCommBuf(serial, selector));
}
std::int32_t sendComm(std::uint32_t serial, const std::uint8_t* data, std::int32_t size) {
    COMMAND_CALL(-20, sendComm(serial, data, size));
}
std::int32_t recvComm(std::uint32_t serial, std::uint8_t* buffer, std::int32_t size, std::int32_t waitSeconds) {
    COMMAND_CALL(-20, recvComm(serial, buffer, size, waitSeconds));
}
std::int32_t closeCommChannel(std::uint32_t serial) {
    // The table cannot hold two members named closeComm, hence the longer name for this one.
    COMMAND_CALL(-20, closeComm(serial));
}

// Filled by position, so the order must match the members in core_api.h. The compiler would not
// notice openUSBComm and closeCommChannel changing places, since both have the same type.
const QznEmulatorCoreApi kApi = {checkPort, openComm,      flushComm,       writeComm,   readComm,
                                 closeComm, getConnectNum, getSerial,       openUSBComm, clearCommBuf,
                                 sendComm,  recvComm,      closeCommChannel};

}  // namespace

// The C linkage keeps the name unmangled, because the loader looks it up by its text.
extern "C" __declspec(dllexport) const QznEmulatorCoreApi* qznEmulatorCoreApi() {
    return &kApi;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // Brings the report up to date with what happened since the last restart. g_core is null when
    // no call ever came, and then nothing is written.
    if (reason == DLL_PROCESS_DETACH && g_core != nullptr) g_core->writeReport();
    return TRUE;
}
