#pragma once

// A command slowed down for the pushes' pacing: while one of these lives,
// the clock the surface paces its pushes by moves on by `step` at every
// reading, so that a command of a few milliseconds lasts as many refresh
// intervals as a test needs, the same every run. A step longer than any
// refresh interval makes every pause of 0 push, as a command would whose
// positions each took a frame.

#include "platform/testhooks.h"

#include <chrono>

class SlowedClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit SlowedClock(std::chrono::steady_clock::duration step)
    {
        step_ = step;
        // Past every push made before, so that the first pause of 0 pushes.
        lead_ += std::chrono::hours(1);
        SetPacingClock(&Read);
    }
    // Time goes on at its own speed from where the slowed clock left it:
    // a clock that went back would hold the next push for as long.
    ~SlowedClock() { step_ = {}; }
    SlowedClock(const SlowedClock&) = delete;
    SlowedClock& operator=(const SlowedClock&) = delete;

    // The time of the last reading, without moving on.
    static TimePoint Now() { return last_; }
    // A reading, as the surfaces take it: the clock moves on.
    static TimePoint Read()
    {
        lead_ += step_;
        return last_ = std::chrono::steady_clock::now() + lead_;
    }

private:

    static inline TimePoint last_;
    static inline std::chrono::steady_clock::duration lead_{};
    static inline std::chrono::steady_clock::duration step_{};
};
