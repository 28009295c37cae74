#include "cli/view/binary_output.h"

namespace qzn::cli {

// POSIX streams never change line ends.
void writeBytesAsTheyAre(std::FILE*) {}

}  // namespace qzn::cli
