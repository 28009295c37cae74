#pragma once
// How the soak's process keeps its memory.

namespace qzn::soak {

// Every run allocates and frees the same few hundred kilobytes (the images the unit receives, its report,
// a package of its own when the run changes its files) on threads that the run starts. Handed back to the system after
// each run, that memory costs page faults and TLB flushes in the next; kept, it is simply reused. Call
// once, before the first run.
void keepFreedMemory();

}  // namespace qzn::soak
