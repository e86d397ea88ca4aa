// Backoff: the delay schedule of the identification's retries.
#include "server/Backoff.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

// Doubles a base wait with each failure in a row, spreads it by a random factor and stores the end
// in nextAt_, which Ready checks; Reset ends the row.
Backoff::Backoff(std::function<double()> unit) : unit_(std::move(unit)) {
    if (!unit_) {
        auto engine = std::make_shared<std::minstd_rand>(std::random_device{}());
        unit_ = [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
    }
}

double Backoff::Failed(double now, double retryAfterS) {
    ++failures_;
    // The third failure has a base of 4 s, which the factor of 0.5 to 1.5 spreads over 2 to 6 s.
    const double base = std::min(kMaxS, kFirstS * std::exp2(std::min(failures_ - 1, 30)));
    double wait = std::clamp(base * (0.5 + unit_()), kFirstS, kMaxS);
    if (retryAfterS > 0) wait = std::max(wait, std::min(retryAfterS, kMaxS));
    nextAt_ = now + wait;
    return wait;
}

void Backoff::Reset() {
    failures_ = 0;
    nextAt_ = 0.0;
}
