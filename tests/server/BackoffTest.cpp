// The identification's retry schedule, on a clock and a random source the test holds.
#include <gtest/gtest.h>

#include "server/Backoff.h"

TEST(Backoff, DoublesFromOneSecondToFiveMinutesWithJitterAndTheServersRetryAfter) {
    double draw = 0.5;  // the middle of the jitter: the plain schedule
    Backoff b([&] { return draw; });
    double now = 100.0;
    const double plain[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300};
    for (double wait : plain) {
        EXPECT_DOUBLE_EQ(b.Failed(now), wait) << "failure " << b.failures();
        EXPECT_FALSE(b.Ready(now + wait - 0.01));
        EXPECT_TRUE(b.Ready(now + wait));
        now += wait;
    }

    // The jitter spreads each step from half to one and a half times it, within 1 s and 5 minutes.
    const struct {
        double draw;
        int failuresBefore;
        double wait;
    } jitter[] = {{0.0, 0, 1.0}, {0.999, 0, 1.499}, {0.0, 3, 4.0}, {0.999, 3, 11.992}, {0.999, 9, 300.0}};
    for (const auto& c : jitter) {
        b.Reset();
        draw = 0.5;
        for (int i = 0; i < c.failuresBefore; ++i) b.Failed(0);
        draw = c.draw;
        EXPECT_NEAR(b.Failed(0), c.wait, 1e-9) << c.draw << " after " << c.failuresBefore;
    }

    // Retry-After is honoured when longer, up to the same 5 minutes.
    b.Reset();
    draw = 0.5;
    EXPECT_DOUBLE_EQ(b.Failed(0, 7), 7);
    EXPECT_DOUBLE_EQ(b.Failed(0, 1), 2);
    EXPECT_DOUBLE_EQ(b.Failed(0, 3600), 300);
    b.Reset();
    EXPECT_TRUE(b.Ready(0));
    EXPECT_DOUBLE_EQ(b.Failed(0), 1);
}
