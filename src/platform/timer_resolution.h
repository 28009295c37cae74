#pragma once
// Windows sleeps in steps of its system timer, 15.6 ms unless a program asks for finer ones. A wait that
// polls in short steps asks for 1 ms steps for as long as it polls, and gives them back after: a finer
// timer costs the whole machine power. Elsewhere sleeps are fine already and this does nothing.

namespace qzn {

class FineTimerResolution {
public:
    explicit FineTimerResolution(bool wanted);
    ~FineTimerResolution();
    FineTimerResolution(const FineTimerResolution&) = delete;
    FineTimerResolution& operator=(const FineTimerResolution&) = delete;

private:
    bool m_raised = false;
};

}  // namespace qzn
