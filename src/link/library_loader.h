#pragma once
// Binds the maker's two libraries at run time (Windows only). Each is loaded from the executable's own
// directory by its full path, never through the default search order, so that a library planted in the
// working directory or on PATH is never picked up.
#include <memory>
#include <string>

#include "link/command_channel.h"
#include "link/usb_serial_link.h"

namespace qzn {

inline constexpr wchar_t kUsbSerialLibraryName[] = L"Ov900UsbSerialEx.dll";
inline constexpr wchar_t kCommandChannelLibraryName[] = L"OvQZN900Comm.dll";

#if defined(_WIN32)

// The link library from dir (by default the executable's directory). On failure: null, and error names
// the file, or the function that it lacks.
std::unique_ptr<UsbSerialLink> loadUsbSerialLink(std::wstring& error);
std::unique_ptr<UsbSerialLink> loadUsbSerialLinkFrom(const std::wstring& dir, std::wstring& error);

// The command-channel library, the same way.
std::unique_ptr<CommandChannel> loadCommandChannel(std::wstring& error);
std::unique_ptr<CommandChannel> loadCommandChannelFrom(const std::wstring& dir, std::wstring& error);

#endif

}  // namespace qzn
