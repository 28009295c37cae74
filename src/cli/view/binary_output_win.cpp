/*
 * Flushes the stream before switching it to binary mode, so that text already buffered still goes
 * out under the old mode.
 */
#include "cli/view/binary_output.h"

#include <fcntl.h>
#include <io.h>

namespace qzn::cli {

void writeBytesAsTheyAre(std::FILE* out) {
    std::fflush(out);
    _setmode(_fileno(out), _O_BINARY);
}

}  // namespace qzn::cli
