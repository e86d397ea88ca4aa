// Backoff: when to try the identification again after a failure, so that thousands of games do not hammer
// a server that is down or overloaded.
#pragma once

#include <functional>

// Exponential back-off with jitter: the n-th failure in a row waits about 2^(n-1) s, drawn between half and
// one and a half times that, never below 1 s nor above 5 minutes, and never less than the server's
// Retry-After (itself capped at 5 minutes). Times are seconds on the caller's clock.
class Backoff {
public:
    static constexpr double kFirstS = 1.0;
    static constexpr double kMaxS = 300.0;

    // unit() draws uniformly from [0, 1); by default a source of its own, so that retries never move the
    // seeded random sequence of a race.
    explicit Backoff(std::function<double()> unit = {});

    // Whether a try is allowed at this time.
    bool Ready(double now) const { return now >= nextAt_; }
    // A try failed at `now`; returns the wait before the next one.
    double Failed(double now, double retryAfterS = 0.0);
    // A try succeeded: the next failure waits the first step again.
    void Reset();
    int failures() const { return failures_; }
    double nextAt() const { return nextAt_; }

private:
    std::function<double()> unit_;
    int failures_ = 0;
    double nextAt_ = 0.0;
};
