#pragma once
// Work of many like parts, spread over the machine's cores: history reads journals of hundreds of
// thousands of lines, and each part of them can be read on its own.
#include <cstddef>
#include <functional>

namespace qzn::history {

// Calls work(i) once for every i below count, on as many threads as the machine has cores (this one
// among them), and returns when all are done; the first exception that a call throws is thrown again.
void onEveryCore(std::size_t count, const std::function<void(std::size_t)>& work);

// How many threads onEveryCore uses at most.
std::size_t coresToUse();

}  // namespace qzn::history
