/*
 * Hands out part numbers from one atomic counter, so that a thread done with a short part simply
 * takes the next; the helpers are joined before an exception leaves, since they refer to this
 * call's locals.
 */
#include "history/parallel_blocks.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace qzn::history {

// hardware_concurrency may answer 0 for unknown, which becomes 1.
std::size_t coresToUse() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8); }

void onEveryCore(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::atomic<std::size_t> next{0};
    const auto worker = [&next, &work, count] {
        for (std::size_t i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::future<void>> helpers;
    // Counts from 1 because this thread works too: 3 parts on 8 cores start 2 helpers.
    for (std::size_t t = 1; t < std::min(coresToUse(), count); ++t) helpers.push_back(std::async(std::launch::async, worker));
    std::exception_ptr failure;
    try {
        worker();
    } catch (...) {
        failure = std::current_exception();
        next = count;  // the others stop after their current part
    }
    for (std::future<void>& helper : helpers) {
        try {
            helper.get();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace qzn::history
