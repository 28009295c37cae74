#pragma once
// Whether a file could be loaded by Windows as a library of this very program: a PE image, a DLL, for
// this program's processor. The resource module is loaded as image-resource data, which Windows
// accepts for any processor; a module that the program could not load as a library is ignored instead,
// so that the program shows its own texts.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qzn {

// The PE machine value of the running build: AMD64 for x64, I386 for i686.
std::uint16_t thisProgramMachine();

// The first bytes of a file, at most kPeHeaderReadLimit; empty when the path is no regular file on a
// disk (missing, a folder, a device, a pipe) or cannot be read.
inline constexpr std::size_t kPeHeaderReadLimit = 64 * 1024;
std::vector<std::uint8_t> readFileHead(const std::wstring& path);

// True when head holds the whole header set of a PE DLL (DOS header, PE signature, file header,
// optional header of the kind that suits machine, section table) built for machine.
bool isLibraryFor(const std::vector<std::uint8_t>& head, std::uint16_t machine);

// readFileHead and isLibraryFor for the running build.
bool isLoadableLibraryForThisProgram(const std::wstring& path);

}  // namespace qzn
