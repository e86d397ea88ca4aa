// The golden race: a seeded race's finish order and times against a committed file, so that any
// change to the simulation shows. When a change is meant, regenerate the file and say so:
//   build/release/bin/gruppetto-sim --race 1 --difficulty 2 --seed 7 --json >
//   tests/sim/golden/race1_d2_seed7.json
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "flow/DirectRace.h"
#include "platform/io/Log.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(GoldenRace, Race1ProSeed7MatchesTheCommittedResult) {
    const std::string path = std::string(GRUPPETTO_SOURCE_DIR) + "/tests/sim/golden/race1_d2_seed7.json";
    const std::string golden = ReadFile(path);
    ASSERT_FALSE(golden.empty()) << "missing " << path;

    eng::Log::SetQuiet(true);
    flow::HeadlessRaceOptions o;
    o.raceId = 1;
    o.difficulty = 2;  // the new player finishes last, so every rider's arrival is in the file
    o.seed = 7;
    const std::string now = flow::FormatRaceJson(flow::RunHeadlessRace(o));
    if (now == golden) return;
    std::istringstream a(golden), b(now);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool ma = static_cast<bool>(std::getline(a, la)), mb = static_cast<bool>(std::getline(b, lb));
        if (!ma && !mb) break;
        if (la != lb || ma != mb) {
            ADD_FAILURE() << "the race differs from " << path << " at line " << line << ":\n  golden: " << la
                          << "\n  now:    " << lb;
            break;
        }
    }
}

}  // namespace
