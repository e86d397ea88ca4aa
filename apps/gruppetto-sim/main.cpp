// gruppetto-sim: runs whole races headless through the real engine loop and race scene, and prints
// the result as a table or JSON; also a summary over many seeds and the table of the seven courses.
#include <malloc.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/Roads.h"
#include "flow/DirectRace.h"
#include "platform/io/Application.h"
#include "platform/io/Log.h"
#include "platform/io/Storage.h"

namespace {

// Fills one set of race options from the command line, then takes one of three ways: the course
// table, a single race, or a loop of races whose seeds count up from the given one. Each race is
// one RunHeadlessRace call, and the flow code formats its result; the loop also sums places and
// clocks for the closing summary. Bad arguments end the program through Fail before a race has
// run. Failed saves are asked for after the results are printed, and they outrank an unfinished
// race in the exit code.
constexpr int kExitSaveFailed = 1;
constexpr int kExitDnf = 3;
constexpr int kExitUsage = 2;

void Usage(FILE* out) {
    std::fprintf(out,
                 "Usage: gruppetto-sim --race ID [options]\n"
                 "       gruppetto-sim --describe\n"
                 "  --race ID             catalogue race 1 to 7\n"
                 "  --difficulty D        0 rookie, 1 semi-pro, 2 pro (default 0)\n"
                 "  --seed S              seed of the random source (default 0)\n"
                 "  --player-effort E     constant effort 0 to 10, steering 0 (default: the computer\n"
                 "                        riders' strategy)\n"
                 "  --max-clock SECONDS   race clock at which an unfinished player is out (default 1200)\n"
                 "  --races N             N races with seeds S to S+N-1 and a summary\n"
                 "  --data-dir DIR        data folder (default: a temporary one per race)\n"
                 "  --json                JSON instead of a table\n"
                 "  --describe            the seven courses as a Markdown table\n"
                 "  --verbose             the engine's log on stderr\n"
                 "  --help, --version\n"
                 "Exit codes: 0 finished, 1 a save could not be written, 2 bad arguments, 3 the player did not\n"
                 "finish.\n");
}

// The log is off the screen here: a save that could not be written is told at the end, with its reason.
bool SaveFailed() {
    if (eng::Storage::FailedWrites() == 0) return false;
    std::fprintf(stderr, "gruppetto-sim: %d save(s) not written: %s\n", eng::Storage::FailedWrites(),
                 eng::Storage::LastWriteError().c_str());
    return true;
}

// Being noreturn, it lets the parsers below carry on as if the value were good. std::exit does not
// destroy the callers' local objects, so call it only where nothing needs cleaning up, as during
// argument checks.
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "gruppetto-sim: %s\n", message.c_str());
    std::exit(kExitUsage);
}

long long ParseInteger(const std::string& name, const char* s, long long lo, long long hi) {
    char* end = nullptr;
    // A successful strtoll leaves errno as it was, so an old error would otherwise look like an
    // overflow of this number.
    errno = 0;
    long long v = std::strtoll(s, &end, 10);
    // Three separate failures: a number too large for long long, no digits at all (an empty value
    // too), and text left over, as in 12x.
    if (errno != 0 || end == s || *end != '\0') Fail(name + " needs a whole number, not '" + s + "'");
    if (v < lo || v > hi) Fail(name + " must be " + std::to_string(lo) + " to " + std::to_string(hi));
    return v;
}

uint64_t ParseSeed(const char* s) {
    char* end = nullptr;
    errno = 0;
    // strtoull accepts a sign and would turn -1 into 18446744073709551615, so the first character
    // is looked at beforehand.
    if (*s == '-' || *s == '+')
        Fail(std::string("--seed needs a non-negative whole number, not '") + s + "'");
    unsigned long long v = std::strtoull(s, &end, 10);
    if (errno != 0 || end == s || *end != '\0')
        Fail(std::string("--seed needs a non-negative whole number, not '") + s + "'");
    return v;
}

float ParseNumber(const std::string& name, const char* s) {
    char* end = nullptr;
    errno = 0;
    float v = std::strtof(s, &end);
    // strtof reads inf and nan as valid numbers without setting errno, hence the extra test for a
    // finite value.
    if (errno != 0 || end == s || *end != '\0' || !std::isfinite(v))
        Fail(name + " needs a number, not '" + s + "'");
    return v;
}

int Describe() {
    std::printf(
        "| Race | Scene | Direction | Course m | Start m | Finish m | Start (x, y, z) | Finish (x, y, z) "
        "| Gain m | Loss m | Steepest up %% | Steepest down %% | Steepest 20 m up %% | Steepest 20 m down %% "
        "|\n");
    // Fourteen columns, matching the heading above and the row format below; a new column has to
    // go into all three.
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const content::RaceCourse& c : content::kRaceCourses) {
        const std::string scene(c.scene);
        const content::CourseSummary s =
            content::DescribeRace(content::BuildRoadVertices(scene), c.start, c.dist, c.reverse);
        // The note after the finish is left out only when the finish lies on the course and not on
        // a waypoint.
        std::printf(
            "| %d | %s | %s | %.1f | %.1f | %.1f%s | (%.1f, %.1f, %.1f) | (%.1f, %.1f, %.1f) | %.1f | %.1f | "
            "%.1f | "
            "%.1f | %.1f | %.1f |\n",
            c.id, scene.c_str(), c.reverse ? "reverse" : "forward", s.courseLengthM, s.raceStartM,
            s.raceFinishM, s.finishOnCourse && !s.finishOnWaypoint ? "" : " (not on a segment)", s.startPos.x,
            s.startPos.y, s.startPos.z, s.finishPos.x, s.finishPos.y, s.finishPos.z, s.heightGainM,
            s.heightLossM, s.maxUphillPct, s.maxDownhillPct, s.maxUphill20mPct, s.maxDownhill20mPct);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Small blocks freed go back to the heap at once rather than waiting in the allocator's fast
    // lists: a race frees thousands at its end, and the next larger allocation (the data folder's
    // removal, the output) would otherwise have them all sorted out first, costing more than the
    // fast lists save this program.
    mallopt(M_MXFAST, 0);
    flow::HeadlessRaceOptions options;
    bool haveRace = false, json = false, describe = false, verbose = false;
    long long races = 1;
    // Options are handled as they are met: a repeated one overwrites the earlier, and a bad
    // argument before --help still fails.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures i by reference, so taking a value also moves the loop past it.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) Fail(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("gruppetto-sim %s\n", eng::Application::version());
            return 0;
        } else if (a == "--race") {
            options.raceId = static_cast<int>(ParseInteger(a, value(), 1, 7));
            haveRace = true;
        } else if (a == "--difficulty") {
            options.difficulty = static_cast<int>(ParseInteger(a, value(), 0, 2));
        } else if (a == "--seed") {
            options.seed = ParseSeed(value());
        } else if (a == "--player-effort") {
            const float e = ParseNumber(a, value());
            if (e < 0.0f || e > 10.0f) Fail("--player-effort must be 0 to 10");
            options.playerEffort = e;
        } else if (a == "--max-clock") {
            options.maxClockS = ParseNumber(a, value());
            if (!(options.maxClockS > 0.0f)) Fail("--max-clock must be a positive number of seconds");
        } else if (a == "--races") {
            races = ParseInteger(a, value(), 1, 1000000);
        } else if (a == "--data-dir") {
            options.dataDir = value();
            std::error_code ec;
            // Only an existing path that is no folder is refused; one that does not exist yet
            // passes. The error_code forms keep a failed lookup from throwing.
            if (std::filesystem::exists(options.dataDir, ec) && !std::filesystem::is_directory(options.dataDir, ec))
                Fail("--data-dir " + options.dataDir + " is not a folder");
        } else if (a == "--json") {
            json = true;
        } else if (a == "--describe") {
            describe = true;
        } else if (a == "--verbose") {
            verbose = true;
        } else {
            Fail("unknown option " + a + " (see --help)");
        }
    }
    // Comes before the check for --race, which the table does not need, but after the whole
    // command line has been checked.
    if (describe) return Describe();
    if (!haveRace) Fail("--race is required (see --help)");
    // The last seed, seed + races - 1, must fit into 64 bits. With --races 3 the largest seed
    // accepted is 18446744073709551613; one more would wrap the third race round to seed 0.
    if (races > 1 && options.seed > std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(races - 1))
        Fail("--seed is too large for that many races");
    eng::Log::SetQuiet(!verbose);

    if (races == 1) {
        const flow::HeadlessRaceResult r = flow::RunHeadlessRace(options);
        std::fputs((json ? flow::FormatRaceJson(r) : flow::FormatRaceTable(r)).c_str(), stdout);
        // The result is already printed, so a failed save changes the exit code but does not hide
        // the race.
        if (SaveFailed()) return kExitSaveFailed;
        return r.finished ? 0 : kExitDnf;
    }

    // Summary over the seeds: each race is exactly the single run with its seed.
    int finished = 0, dnf = 0, bestPlace = 0;
    double placeSum = 0, winnerSum = 0, beforeSum = 0;
    // The document is written piece by piece as races end, so it is valid JSON only once the
    // summary has closed it.
    if (json) std::printf("{\n  \"races\": [\n");
    for (long long k = 0; k < races; ++k) {
        // A fresh copy each time, so the seed is counted from the original options and not from
        // the previous race.
        flow::HeadlessRaceOptions o = options;
        o.seed = options.seed + static_cast<uint64_t>(k);
        const flow::HeadlessRaceResult r = flow::RunHeadlessRace(o);
        if (json) {
            std::string one = flow::FormatRaceJson(r);
            one.pop_back();  // the closing newline
            // A comma follows each race but the last, as JSON allows none before the closing
            // bracket.
            std::printf("%s%s\n", one.c_str(), k + 1 < races ? "," : "");
        } else {
            // The text built for a finished race is a temporary; its c_str() stays valid until
            // this printf has returned.
            std::printf("seed %llu: %s\n", static_cast<unsigned long long>(o.seed),
                        r.finished ? ("place " + std::to_string(r.place) + "/" + std::to_string(r.riders) +
                                      ", " + r.time)
                                         .c_str()
                                   : "DNF");
        }
        if (!r.finished) {
            ++dnf;
            // Races not finished are left out of the sums, so the means below are over finished
            // races only.
            continue;
        }
        ++finished;
        placeSum += r.place;
        // 0 stands for no finished race yet and is also what the summary prints if there is none.
        if (bestPlace == 0 || r.place < bestPlace) bestPlace = r.place;
        // The winner's clock is the player's own after a win, or when no arrivals are listed;
        // otherwise it is that of the first arrival.
        winnerSum += r.place == 1 || r.arrivals.empty() ? r.playerClockS : r.arrivals.front().clockS;
        beforeSum += r.place - 1;
    }
    // Avoids dividing by zero: with no finished race the sums are 0 and the means print as 0.00.
    // Places 1 and 4 plus one DNF give n = 2, a mean place of 2.50 and 1.50 riders before the
    // player.
    const double n = finished > 0 ? finished : 1;
    if (json) {
        std::printf(
            "  ],\n  \"summary\": {\"races\": %lld, \"finished\": %d, \"dnf\": %d, \"mean_place\": %.2f, "
            "\"best_place\": %d, \"winner_mean_clock\": %.2f, \"mean_arrived_before_player\": %.2f}\n}\n",
            races, finished, dnf, placeSum / n, bestPlace, winnerSum / n, beforeSum / n);
    } else {
        std::printf("Races %lld, finished %d, DNF %d\n", races, finished, dnf);
        std::printf("Player    mean place %.2f, best place %d\n", placeSum / n, bestPlace);
        std::printf("Winner    mean race clock %.2f s\n", winnerSum / n);
        std::printf("Before    mean %.2f computer riders arrived before the player\n", beforeSum / n);
    }
    if (SaveFailed()) return kExitSaveFailed;
    // One unfinished race among many is enough for exit code 3.
    return dnf > 0 ? kExitDnf : 0;
}
