// A tiny Windows program that loads the two stand-in libraries by name, as the product does, and runs
// one unit-information exchange and one RCURP exchange through them. Exit code 0 when both answer
// as a healthy unit does; otherwise a line on stderr says what went wrong.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/maker_abi.h"

namespace {

// Returns 1 so that a check can print its reason and leave in one statement.
int failed(const char* what, long value = 0) {
    std::fprintf(stderr, "emulator smoke: %s (%ld)\n", what, value);
    return 1;
}

// A missing export comes out as null, which the callers test before the first call.
template <typename T>
T bind(HMODULE module, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The value of a field of a type "2" answer, or "(none)".
std::string field(const std::uint8_t* answer, int size, const std::string& key) {
    // The payload starts at offset 4, and the fields start behind the colon that ends the command
    // name. Each field is a key, an equals sign, a two-byte length and the value.
    int p = 4;
    while (p < size && answer[p] != ':') ++p;
    // Without a colon p becomes size + 1, the loop is skipped and the result is "(none)".
    ++p;
    while (p + 3 <= size) {
        int eq = p;
        while (eq < size && answer[eq] != '=') ++eq;
        // The equals sign and both length bytes must lie inside the answer before they are read.
        if (eq + 3 > size) break;
        // Low byte first: the bytes 7 and 1 give 7 + 256 = 263.
        int length = answer[eq + 1] | (answer[eq + 2] << 8);
        // A declared length that runs past the end stops the search, so nothing beyond size is
        // read.
        if (eq + 3 + length > size) break;
        if (std::string(reinterpret_cast<const char*>(answer) + p, static_cast<std::size_t>(eq - p)) == key) {
            return std::string(reinterpret_cast<const char*>(answer) + eq + 3, static_cast<std::size_t>(length));
        }
        // In an answer that starts its payload with RUINF: and then STATUS of length 3, p is 10,
        // eq is 16, the value takes offsets 19 to 21 and the next key starts at 22. The first
        // field with a matching key wins.
        p = eq + 3 + length;
    }
    return "(none)";
}

int serialExchange() {
    HMODULE lib = LoadLibraryW(L"Ov900UsbSerialEx.dll");
    if (!lib) return failed("Ov900UsbSerialEx.dll did not load", static_cast<long>(GetLastError()));
    auto checkPort = bind<Ov900UsbSerialEx_CheckPort_t>(lib, "Ov900UsbSerialEx_CheckPort");
    auto open = bind<Ov900UsbSerialEx_OpenComm_t>(lib, "Ov900UsbSerialEx_OpenComm");
    auto flush = bind<Ov900UsbSerialEx_FlushComm_t>(lib, "Ov900UsbSerialEx_FlushComm");
    auto write = bind<Ov900UsbSerialEx_WriteComm_t>(lib, "Ov900UsbSerialEx_WriteComm");
    auto read = bind<Ov900UsbSerialEx_ReadComm_t>(lib, "Ov900UsbSerialEx_ReadComm");
    auto close = bind<Ov900UsbSerialEx_CloseComm_t>(lib, "Ov900UsbSerialEx_CloseComm");
    if (!checkPort || !open || !flush || !write || !read || !close) return failed("a serial-link export is missing");

    std::uint8_t flags[256] = {};
    if (int r = checkPort(u"3c79-0900", flags); r != 0) return failed("CheckPort failed", r);
    int port = 0;
    // Entry k stands for port k + 1, so flags[2] gives port 3. The lowest flagged port is taken,
    // and 0 is left to mean that none was found.
    for (int k = 0; k < 256 && port == 0; ++k) {
        if (flags[k]) port = k + 1;
    }
    if (port == 0) return failed("CheckPort flagged no port");
    Ov900Handle handle = nullptr;
    if (int r = open(static_cast<std::uint16_t>(port), 5120, 5120, 19200, &handle); r < 0)
        return failed("OpenComm failed", r);
    // Flushed before the request goes out, so that old bytes are not taken for its answer.
    flush(handle, 0);
    flush(handle, 1);
    const std::uint8_t ruinf[] = {0x54, 0x32, 0x06, 0x00, 0x52, 0x55, 0x49, 0x4E, 0x46, 0x3A, 0xBE, 0x01};
    if (int r = write(handle, ruinf, sizeof ruinf); r < 0) return failed("WriteComm failed", r);
    std::uint8_t answer[512] = {};
    int n = 0;
    // An empty read returns 0 and is tried again after 50 ms, for about two seconds in all. The
    // first read with bytes is taken as the whole answer; a negative result also ends the loop and
    // is reported below.
    for (int tries = 0; tries < 40 && n == 0; ++tries) {
        n = read(handle, answer, sizeof answer);
        if (n == 0) Sleep(50);
    }
    // Closed before the answer is judged, so that the failure returns below do not leave the link
    // open.
    close(handle);
    if (n <= 0) return failed("no unit-information answer", n);
    // A healthy unit reports 0-0 here, not the 0002-0000 it uses on the command channel.
    if (field(answer, n, "STATUS") != "0-0") return failed("unit-information STATUS is not 0-0");
    if (field(answer, n, "SER") == "(none)") return failed("unit-information answer without SER");
    std::printf("RUINF: FWV %s BOOTV %s SER %s\n", field(answer, n, "FWV").c_str(), field(answer, n, "BOOTV").c_str(),
                field(answer, n, "SER").c_str());
    return 0;
}

int commandExchange() {
    HMODULE lib = LoadLibraryW(L"OvQZN900Comm.dll");
    if (!lib) return failed("OvQZN900Comm.dll did not load", static_cast<long>(GetLastError()));
    auto connectNum = bind<OvQZN900_GetConnectNum_t>(lib, "OvQZN900_GetConnectNum");
    auto getSerial = bind<OvQZN900_GetSerial_t>(lib, "OvQZN900_GetSerial");
    auto open = bind<OvQZN900_OpenUSBComm_t>(lib, "OvQZN900_OpenUSBComm");
    auto clear = bind<OvQZN900_ClearCommBuf_t>(lib, "OvQZN900_ClearCommBuf");
    auto send = bind<OvQZN900_SendComm_t>(lib, "OvQZN900_SendComm");
    auto recv = bind<OvQZN900_RecvComm_t>(lib, "OvQZN900_RecvComm");
    auto close = bind<OvQZN900_CloseComm_t>(lib, "OvQZN900_CloseComm");
    if (!connectNum || !getSerial || !open || !clear || !send || !recv || !close) {
        return failed("a command-channel export is missing");
    }
    std::uint8_t buffer[256] = {};
    if (int n = connectNum(buffer, 256, qzn::kUnitProductId, 1); n <= 0)
        return failed("GetConnectNum found no unit", n);
    std::uint32_t serials[256] = {};
    // This call signals failure by 0, not by a negative result. The first serial then names the
    // unit in each later call, as this channel has no handle.
    if (getSerial(serials, 256, qzn::kUnitProductId, 1) == 0 || serials[0] == 0) return failed("GetSerial failed");
    if (int r = open(serials[0]); r < 0) return failed("OpenUSBComm failed", r);
    clear(serials[0], 1);
    clear(serials[0], 0);
    const std::uint8_t rcurp[] = {0x54, 0x32, 0x06, 0x00, 0x52, 0x43, 0x55, 0x52, 0x50, 0x3A, 0xC6, 0x01};
    if (int r = send(serials[0], rcurp, sizeof rcurp); r < 0) return failed("SendComm failed", r);
    std::vector<std::uint8_t> answer(65536);
    // The wait is passed to the call, up to 5 seconds, so no polling loop is needed as on the
    // serial link.
    int n = recv(serials[0], answer.data(), 65536, 5);
    close(serials[0]);
    if (n <= 0) return failed("RecvComm failed", n);
    // The comparison reads offsets 4 to 9, so the size of at least 10 has to be tested first.
    if (n < 10 || std::memcmp(answer.data() + 4, "RCURP:", 6) != 0) return failed("the answer is not an RCURP answer");
    if (field(answer.data(), n, "STATUS") != "0002-0000") return failed("RCURP STATUS is not 0002-0000");
    std::printf("RCURP: ENABLE %s ROUTE %s\n", field(answer.data(), n, "ENABLE").c_str(),
                field(answer.data(), n, "ROUTE").c_str());
    return 0;
}

}  // namespace

int main() {
    // The exchanges run one after the other, and the first failure ends the program with its
    // reason already printed.
    if (serialExchange() != 0) return 1;
    if (commandExchange() != 0) return 1;
    std::printf("emulator smoke: ok\n");
    return 0;
}
