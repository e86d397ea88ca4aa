// Whole races through the headless runner, in-process: every catalogue race finishes with seventy
// riders and a plausible time, the result is consistent with the arrivals, seeds repeat, difficulty
// matters, and a constant effort can fail to finish.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "flow/DirectRace.h"
#include "flow/RaceRoot.h"
#include "platform/io/Log.h"

namespace {

flow::HeadlessRaceResult RunRace(int raceId, int difficulty, uint64_t seed) {
    eng::Log::SetQuiet(true);
    flow::HeadlessRaceOptions o;
    o.raceId = raceId;
    o.difficulty = difficulty;
    o.seed = seed;
    return flow::RunHeadlessRace(o);
}

// Race XP by place (the progression table): podium by difficulty, 50 to 34th, 30 from 35th.
int ExpectedXp(int difficulty, int place) {
    static const int podium[3][3] = {{80, 70, 60}, {160, 130, 110}, {300, 270, 250}};
    if (place <= 3) return podium[difficulty][place - 1];
    return place >= 35 ? 30 : 50;
}

void ExpectConsistent(const flow::HeadlessRaceResult& r) {
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.riders, 70);
    ASSERT_GE(r.place, 1);
    ASSERT_LE(r.place, 70);
    // The clock runs 1.5 times the simulated time: a 1936 m race takes a few minutes of it.
    const float clock = r.timeInt / 10000 * 60.0f + (r.timeInt / 100 % 100) + (r.timeInt % 100) / 100.0f;
    EXPECT_GT(clock, 120.0f);
    EXPECT_LT(clock, 400.0f);
    EXPECT_EQ(r.timeInt, RaceTimeInt(r.playerClockS));
    EXPECT_EQ(r.time, RaceTimeText(r.playerClockS));
    EXPECT_EQ(r.xp, ExpectedXp(r.options.difficulty, r.place));

    // Computer riders arrive once each, in clock order, until the race is left 3 s after the player's
    // finish; the player's place counts those before it.
    const int before = r.place - 1;
    ASSERT_GE(r.arrivals.size(), static_cast<size_t>(before));
    ASSERT_LE(r.arrivals.size(), 69u);
    std::set<int> ids;
    for (size_t i = 0; i < r.arrivals.size(); ++i) {
        ids.insert(r.arrivals[i].gID);
        EXPECT_TRUE(r.arrivals[i].gID >= 1 && r.arrivals[i].gID <= 69);
        if (i > 0) {
            EXPECT_GE(r.arrivals[i].clockS, r.arrivals[i - 1].clockS);
        }
    }
    EXPECT_EQ(ids.size(), r.arrivals.size());
    if (before > 0) {
        EXPECT_LE(r.arrivals[before - 1].clockS, r.playerClockS);
    }
    if (static_cast<size_t>(before) < r.arrivals.size()) {
        EXPECT_GE(r.arrivals[before].clockS, r.playerClockS);
        EXPECT_LE(r.arrivals.back().clockS, r.playerClockS + 3.05f);
    }
    EXPECT_GT(r.windSpeedKmh, 0.0f);
    EXPECT_LE(r.windSpeedKmh, 80.5f);
    EXPECT_GE(r.windAngleDeg, 0.0f);
    EXPECT_LT(r.windAngleDeg, 360.0f);
}

TEST(WholeRace, EveryCatalogueRaceFinishesAtProDifficulty) {
    for (int id = 1; id <= 7; ++id) {
        SCOPED_TRACE("race " + std::to_string(id));
        ExpectConsistent(RunRace(id, 2, 7));
    }
}

TEST(WholeRace, TheSameSeedGivesTheSameRaceAndAnotherSeedAnother) {
    const std::string a = flow::FormatRaceJson(RunRace(3, 1, 11));
    EXPECT_EQ(a, flow::FormatRaceJson(RunRace(3, 1, 11)));
    EXPECT_NE(a, flow::FormatRaceJson(RunRace(3, 1, 12)));
}

TEST(WholeRace, ANewRiderPlacesWorseAtProThanAtRookieDifficulty) {
    double sum[3] = {0, 0, 0};
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        const int id = 1 + static_cast<int>(seed % 7);
        for (int d : {0, 2}) {
            const flow::HeadlessRaceResult r = RunRace(id, d, seed);
            ASSERT_TRUE(r.finished) << "race " << id << " difficulty " << d << " seed " << seed;
            sum[d] += r.place;
        }
    }
    EXPECT_GT(sum[2] / 20.0, sum[0] / 20.0);
}

TEST(WholeRace, AConstantEffortCanFinishOrRunOutOfEnergyForGood) {
    eng::Log::SetQuiet(true);
    flow::HeadlessRaceOptions o;
    o.raceId = 1;
    o.seed = 7;
    o.playerEffort = 3.0f;
    EXPECT_TRUE(flow::RunHeadlessRace(o).finished);

    o.playerEffort = 10.0f;
    o.maxClockS = 400.0f;
    const flow::HeadlessRaceResult r = flow::RunHeadlessRace(o);
    EXPECT_FALSE(r.finished);
    EXPECT_EQ(r.place, 0);
    EXPECT_NE(flow::FormatRaceJson(r).find("\"player\": \"DNF\""), std::string::npos);
    // The run stops at the maximum clock: 5 s of countdown and 400 s of race at 20 ticks a second.
    EXPECT_LT(r.ticks, (405 + 2) * 20);
}

TEST(WholeRace, OptionsOutsideTheirRangesAreRefused) {
    flow::HeadlessRaceOptions o;
    o.raceId = 8;
    EXPECT_THROW(flow::RunHeadlessRace(o), std::invalid_argument);
    o.raceId = 1;
    o.difficulty = 3;
    EXPECT_THROW(flow::RunHeadlessRace(o), std::invalid_argument);
    o.difficulty = 0;
    o.playerEffort = 10.5f;
    EXPECT_THROW(flow::RunHeadlessRace(o), std::invalid_argument);
}

}  // namespace
