/*
 * Turns an export table into two C++ interfaces. A loader object owns one loaded library plus a
 * function pointer for each export it uses, and its overrides pass their arguments straight to
 * those pointers. The pointers start null and are filled in by load, so load has to succeed before
 * any override is called. loadFrom keeps that order by handing out an object only after load
 * returned true. The error string is passed by reference down to the step that fails, which writes
 * the message that the caller sees.
 */
#include <windows.h>

#include <initializer_list>
#include <string>

#include "link/library_loader.h"
#include "platform/maker_abi.h"
#include "platform/text_convert.h"
#include "platform/texts.h"

namespace qzn {
namespace {

// Owns one loaded library; frees it when the interface that uses it goes away.
class Library {
public:
    Library() = default;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    // The module is null when load was not called or failed, and then there is nothing to free.
    ~Library() {
        if (m_module != nullptr) FreeLibrary(m_module);
    }

    // Call this once per object: m_module is simply overwritten, and the destructor frees just the
    // handle it finds there.
    bool load(const std::wstring& dir, const wchar_t* name, std::wstring& error) {
        const std::wstring path = joinPath(dir, name);
        // A full path loads exactly that file; the altered search path makes the library's own
        // dependencies resolve from its folder too.
        m_module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (m_module == nullptr) {
            // The number is the Windows error code in decimal. Error 126, module not found, also
            // appears when the file itself exists but one of its own dependencies does not.
            error = L"Cannot load " + path + L" (error " + std::to_wstring(GetLastError()) + L")";
            return false;
        }
        // Kept for bindFirst, whose message has to say which library lacks the function.
        m_name = name;
        return true;
    }

    // By the plain name only: C-convention exports carry no decoration in a library's export table.
    template <typename Function>
    bool bind(Function& function, const char* symbol, std::wstring& error) {
        return bindFirst(function, symbol, {symbol}, error);
    }

    // A standard-call function: the plain name, then "_Name@N" and "Name@N", the names a library
    // built without a module-definition file exports (argBytes is N).
    template <typename Function>
    bool bindStdcall(Function& function, const char* symbol, int argBytes, std::wstring& error) {
        // For a symbol Foo with argBytes 12 this builds Foo@12 and then _Foo@12. The number must
        // equal the size in bytes of the function's stack arguments, or neither decorated name
        // will match an export.
        std::string decorated(symbol);
        decorated.append("@").append(std::to_string(argBytes));
        std::string underscored("_");
        underscored.append(decorated);
        // The plain symbol is passed separately because the error message shows that name,
        // whichever spellings were tried.
        return bindFirst(function, symbol, {symbol, underscored, decorated}, error);
    }

private:
    // Tries the names in list order and takes the first that the library exports, so the order is
    // the preference. On failure the caller's pointer is left as it was.
    template <typename Function>
    bool bindFirst(Function& function, const char* symbol, std::initializer_list<std::string> names,
                   std::wstring& error) {
        FARPROC address = nullptr;
        for (const std::string& name : names) {
            address = GetProcAddress(m_module, name.c_str());
            if (address != nullptr) break;
        }
        if (address == nullptr) {
            error = m_name + L" lacks the function " + utf8ToWide(symbol);
            return false;
        }
        // Nothing checks the signature here: the pointer's type must agree with the export in
        // arguments and calling convention, or the call corrupts the stack. The step through void*
        // avoids compiler warnings about casting between unrelated function types.
        function = reinterpret_cast<Function>(reinterpret_cast<void*>(address));
        return true;
    }

    HMODULE m_module = nullptr;
    std::wstring m_name;
};

// The link interface over C-convention exports, which are bound by their plain names.
class LoadedUsbSerialLink final : public UsbSerialLink {
public:
    bool load(const std::wstring& dir, std::wstring& error) {
        // The chain stops at the first failure, so error describes that step and the later
        // pointers stay null. An object whose load returned false must therefore be dropped, not
        // called.
        return m_library.load(dir, kUsbSerialLibraryName, error) &&
               m_library.bind(m_checkPort, "Ov900UsbSerialEx_CheckPort", error) &&
               m_library.bind(m_openComm, "Ov900UsbSerialEx_OpenComm", error) &&
               m_library.bind(m_flushComm, "Ov900UsbSerialEx_FlushComm", error) &&
               m_library.bind(m_writeComm, "Ov900UsbSerialEx_WriteComm", error) &&
               m_library.bind(m_readComm, "Ov900UsbSerialEx_ReadComm", error) &&
               m_library.bind(m_closeComm, "Ov900UsbSerialEx_CloseComm", error);
    }

    // The 256 in the signature is not enforced, since an array parameter is a plain pointer: the
    // caller must really supply that many bytes.
    std::int32_t checkPort(const std::u16string& deviceId, std::uint8_t flags[256]) override {
        return m_checkPort(deviceId.c_str(), flags);
    }
    std::int32_t openComm(std::uint16_t port, std::int32_t rxBufferSize, std::int32_t txBufferSize,
                          std::int32_t baudRate, LinkHandle* handle) override {
        return m_openComm(port, rxBufferSize, txBufferSize, baudRate, handle);
    }
    std::int32_t flushComm(LinkHandle handle, std::int32_t which) override { return m_flushComm(handle, which); }
    std::int32_t writeComm(LinkHandle handle, const std::uint8_t* data, std::int32_t size) override {
        return m_writeComm(handle, data, size);
    }
    std::int32_t readComm(LinkHandle handle, std::uint8_t* buffer, std::int32_t capacity) override {
        return m_readComm(handle, buffer, capacity);
    }
    std::int32_t closeComm(LinkHandle handle) override { return m_closeComm(handle); }

private:
    // Lives in the same object as the pointers, so the code they point into stays mapped for as
    // long as they can be called through it.
    Library m_library;
    Ov900UsbSerialEx_CheckPort_t m_checkPort = nullptr;
    Ov900UsbSerialEx_OpenComm_t m_openComm = nullptr;
    Ov900UsbSerialEx_FlushComm_t m_flushComm = nullptr;
    Ov900UsbSerialEx_WriteComm_t m_writeComm = nullptr;
    Ov900UsbSerialEx_ReadComm_t m_readComm = nullptr;
    Ov900UsbSerialEx_CloseComm_t m_closeComm = nullptr;
};

// The channel interface over standard-call exports. Units are addressed by serial number in each
// call after the listing ones, so no handle is kept here.
class LoadedCommandChannel final : public CommandChannel {
public:
    bool load(const std::wstring& dir, std::wstring& error) {
        // Each ArgBytes constant belongs to the function type bound beside it; if a signature
        // changes, its constant has to change as well, or the decorated names no longer match.
        return m_library.load(dir, kCommandChannelLibraryName, error) &&
               m_library.bindStdcall(m_getConnectNum, "OvQZN900_GetConnectNum", kGetConnectNumArgBytes, error) &&
               m_library.bindStdcall(m_getSerial, "OvQZN900_GetSerial", kGetSerialArgBytes, error) &&
               m_library.bindStdcall(m_openUSBComm, "OvQZN900_OpenUSBComm", kOpenUSBCommArgBytes, error) &&
               m_library.bindStdcall(m_clearCommBuf, "OvQZN900_ClearCommBuf", kClearCommBufArgBytes, error) &&
               m_library.bindStdcall(m_sendComm, "OvQZN900_SendComm", kSendCommArgBytes, error) &&
               m_library.bindStdcall(m_recvComm, "OvQZN900_RecvComm", kRecvCommArgBytes, error) &&
               m_library.bindStdcall(m_closeComm, "OvQZN900_CloseComm", kCloseCommArgBytes, error);
    }

    std::int32_t getConnectNum(std::uint8_t* buffer, std::int32_t size, std::uint16_t productId,
                               std::int32_t flag) override {
        return m_getConnectNum(buffer, size, productId, flag);
    }
    std::int32_t getSerial(std::uint32_t* serials, std::int32_t count, std::uint16_t productId,
                           std::int32_t flag) override {
        return m_getSerial(serials, count, productId, flag);
    }
    std::int32_t openUSBComm(std::uint32_t serial) override { return m_openUSBComm(serial); }
    std::int32_t clearCommBuf(std::uint32_t serial, std::int32_t selector) override {
        return m_clearCommBuf(serial, selector);
    }
    std::int32_t sendComm(std::uint32_t serial, const std::uint8_t* data, std::int32_t size) override {
        return m_sendComm(serial, data, size);
    }
    std::int32_t recvComm(std::uint32_t serial, std::uint8_t* buffer, std::int32_t size,
                          std::int32_t waitSeconds) override {
        return m_recvComm(serial, buffer, size, waitSeconds);
    }
    std::int32_t closeComm(std::uint32_t serial) override { return m_closeComm(serial); }

private:
    Library m_library;
    OvQZN900_GetConnectNum_t m_getConnectNum = nullptr;
    OvQZN900_GetSerial_t m_getSerial = nullptr;
    OvQZN900_OpenUSBComm_t m_openUSBComm = nullptr;
    OvQZN900_ClearCommBuf_t m_clearCommBuf = nullptr;
    OvQZN900_SendComm_t m_sendComm = nullptr;
    OvQZN900_RecvComm_t m_recvComm = nullptr;
    OvQZN900_CloseComm_t m_closeComm = nullptr;
};

// Loaded must derive from Interface and offer load(dir, error). Both types are named by the
// caller, since neither can be deduced from the arguments.
template <typename Loaded, typename Interface>
std::unique_ptr<Interface> loadFrom(const std::wstring& dir, std::wstring& error) {
    auto loaded = std::make_unique<Loaded>();
    // Returning here destroys the object, which also frees a library that did load but lacked a
    // function.
    if (!loaded->load(dir, error)) return nullptr;
    // Removes text left over from an earlier failed attempt with the same string, so a non-empty
    // error goes with a null result.
    error.clear();
    // Ownership moves to a pointer to Interface. Deletion then goes through that type, which needs
    // a virtual destructor for the library to be freed.
    return loaded;
}

}  // namespace

std::unique_ptr<UsbSerialLink> loadUsbSerialLinkFrom(const std::wstring& dir, std::wstring& error) {
    return loadFrom<LoadedUsbSerialLink, UsbSerialLink>(dir, error);
}

std::unique_ptr<UsbSerialLink> loadUsbSerialLink(std::wstring& error) {
    return loadUsbSerialLinkFrom(getModuleDir(), error);
}

std::unique_ptr<CommandChannel> loadCommandChannelFrom(const std::wstring& dir, std::wstring& error) {
    return loadFrom<LoadedCommandChannel, CommandChannel>(dir, error);
}

std::unique_ptr<CommandChannel> loadCommandChannel(std::wstring& error) {
    return loadCommandChannelFrom(getModuleDir(), error);
}

}  // namespace qzn
