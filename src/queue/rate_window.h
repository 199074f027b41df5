#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

// How fast a count of bytes grows over the last few seconds: from the sample at the window's
// start (or the oldest, while all are younger) to the count now. Times are given by the caller.
class CRateWindow {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds WINDOW{5};
    // A sample closer than this to the one before adds nothing, so that progress reported every
    // few milliseconds keeps a few dozen samples, not thousands.
    static constexpr std::chrono::milliseconds STEP{250};

    void Add(Clock::time_point time, std::uint64_t count);
    void Clear();
    // No sample, or none within the window before now: a rate from them would count the pause.
    bool IsStale(Clock::time_point now) const;
    // Per second, from the window's start to count at now; 0 without a sample, while no time
    // has passed since it, or when the count went down.
    std::uint64_t Rate(Clock::time_point now, std::uint64_t count) const;

private:
    struct Sample {
        Clock::time_point m_time;
        std::uint64_t m_nCount;
    };
    // Oldest first; at most one lies before the window of the newest.
    std::deque<Sample> m_samples;
};
