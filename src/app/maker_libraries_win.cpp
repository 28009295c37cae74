/*
 * Loads the link first and the channel second; when the channel fails, the loaded link stays in
 * the struct.
 */
#include "maker_libraries_win.h"

#include "link/library_loader.h"

namespace qzn {

bool loadMakerLibraries(MakerLibraries& libraries, std::wstring& error) {
    libraries.link = loadUsbSerialLink(error);
    if (!libraries.link) return false;
    libraries.channel = loadCommandChannel(error);
    return libraries.channel != nullptr;
}

}  // namespace qzn
