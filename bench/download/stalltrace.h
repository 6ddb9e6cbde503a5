#pragma once
// What the thread that made it was doing while it went without a turn of its event loop: a
// sampler thread looks every 2 ms; once the loop has not turned for more than thresholdMs it
// takes, every 2 ms until the loop turns again, the thread's user stack (through a signal),
// the system call it sits in and where it waits in the kernel. report() prints, for every such
// stall, its time, its length and the stacks seen in it, most often first.

#include <cstdio>
#include <memory>

class StallTrace
{
public:
    explicit StallTrace(int thresholdMs);
    ~StallTrace();
    StallTrace(const StallTrace&) = delete;
    StallTrace& operator=(const StallTrace&) = delete;

    // Called by the traced thread on every turn of its event loop.
    void turned();
    // Ends the sampling (report() reads what it took).
    void stop();
    void report(std::FILE* out, int longerThanMs) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
