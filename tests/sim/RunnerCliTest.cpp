// gruppetto-sim's command line: bad arguments give one line on stderr and exit code 2; --describe
// prints the seven courses. No race is run here.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Runs the built programs through the shell and checks their exit code, stdout and stderr.
// RunProgram sends both streams to temporary files, Slurp reads them back, and the three results
// travel to the tests in one Outcome, where a code of -1 means no normal exit. RunSim is the same
// path with the program fixed. The fixture skips its tests, even those that run other programs,
// when gruppetto-sim is absent from the binary folder.
struct Outcome {
    int code = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string, so a lost output file looks like a silent
// program.
std::string Slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

Outcome RunProgram(const std::string& program, const std::string& args) {
    const std::string bin = std::string(GRUPPETTO_BIN_DIR) + "/" + program;
    // The process id keeps test processes running side by side apart. Calls within one process
    // reuse the same names, so they must run one after another.
    const std::string base = ::testing::TempDir() + "gruppetto-sim-cli-" + std::to_string(::getpid());
    // The arguments are pasted in unquoted and the shell splits them: "--race 8" arrives as two
    // arguments. A case holding spaces or shell characters within one argument would need its own
    // quoting.
    const std::string cmd = bin + " " + args + " >" + base + ".out 2>" + base + ".err";
    Outcome o;
    const int status = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code: on Linux an exit with 2 comes back as
    // 512, which WEXITSTATUS turns into 2.
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = Slurp(base + ".out");
    o.err = Slurp(base + ".err");
    std::filesystem::remove(base + ".out");
    std::filesystem::remove(base + ".err");
    return o;
}

Outcome RunSim(const std::string& args) {
    return RunProgram("gruppetto-sim", args);
}

class RunnerCli : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(GRUPPETTO_BIN_DIR) + "/gruppetto-sim"))
            GTEST_SKIP() << "gruppetto-sim is not built";
    }
};

TEST_F(RunnerCli, BadArgumentsGiveOneLineAndExitCode2) {
    const char* cases[] = {
        "--race 8",
        "--race 0",
        "--race abc",
        "--race 1.5",
        "--race 1 --difficulty 3",
        "--race 1 --difficulty -1",
        "--race 1 --player-effort 10.5",
        "--race 1 --player-effort -0.1",
        "--race 1 --player-effort fast",
        "--race 1 --seed -4",
        "--race 1 --seed 12x",
        "--race 1 --max-clock 0",
        "--race 1 --max-clock nan",
        "--race 1 --races 0",
        "--race 1 --seed",
        "--race 1 --bogus",
        "--difficulty 1",
    };
    for (const char* args : cases) {
        const Outcome o = RunSim(args);
        EXPECT_EQ(o.code, 2) << args;
        EXPECT_TRUE(o.out.empty()) << args;
        // This must stop the test before the next check: on an empty string size() - 1 wraps round
        // to npos, which is also what find returns, and the comparison would pass.
        ASSERT_FALSE(o.err.empty()) << args;
        // The first newline has to be the last character, so a second line or a missing line end
        // fails.
        EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << args << ": " << o.err;
    }
}

// Every program of the game answers --help and --version alike, and refuses bad arguments with code 2.
TEST_F(RunnerCli, EveryProgramKnowsHelpAndVersionAndRefusesBadArgumentsWithCode2) {
    const std::string file = ::testing::TempDir() + "gruppetto-cli-file-" + std::to_string(::getpid());
    // The unnamed stream closes at the end of this statement, so the file is complete before a
    // program is given it as a data folder.
    std::ofstream(file) << "not a folder";
    const std::string missing = file + ".absent";
    const std::pair<const char*, std::vector<std::string>> programs[] = {
        {"gruppetto",
         {"--bogus", "--data-dir " + file + " --headless --frames 1", "--settings " + missing + " --headless",
          "--race 9", "--frames"}},
        {"gruppetto-sim", {"--bogus", "--race 1 --data-dir " + file, "--race 1 --difficulty 5"}},
        {"gruppetto-save", {"--bogus " + file, "write-profile " + missing + " --ad 7 --null-key", ""}},
        {"gruppetto-server", {"--bogus", "--threads 0", "--listen nowhere"}},
    };
    for (const auto& [program, bad] : programs) {
        if (!std::filesystem::exists(std::string(GRUPPETTO_BIN_DIR) + "/" + program)) continue;
        const Outcome help = RunProgram(program, "--help");
        EXPECT_EQ(help.code, 0) << program;
        EXPECT_NE(help.out.find("sage"), std::string::npos) << program << ": " << help.out;
        const Outcome version = RunProgram(program, "--version");
        EXPECT_EQ(version.code, 0) << program;
        // rfind from position 0 can match only at the start. The added space keeps "gruppetto"
        // from accepting a line that begins with "gruppetto-sim".
        EXPECT_EQ(version.out.rfind(std::string(program) + " ", 0), 0u) << program << ": " << version.out;
        for (const std::string& args : bad) {
            const Outcome o = RunProgram(program, args);
            EXPECT_EQ(o.code, 2) << program << " " << args << ": " << o.err;
            EXPECT_FALSE(o.err.empty()) << program << " " << args;
        }
    }
    std::filesystem::remove(file);
}

TEST_F(RunnerCli, DescribePrintsTheSevenCoursesAsATable) {
    const Outcome o = RunSim("--describe");
    ASSERT_EQ(o.code, 0);
    std::istringstream lines(o.out);
    std::string line;
    // A line counts if it starts with "| " and its first "Scene" is not at column 10; a rule
    // starting "|-" is left out.
    int rows = 0;
    while (std::getline(lines, line)) rows += line.rfind("| ", 0) == 0 && line.find("Scene") != 10;
    EXPECT_EQ(rows, 1 + 7);  // header and one row per race
    for (const char* scene : {"Scene2_512512", "Scene3_512512"})
        EXPECT_NE(o.out.find(scene), std::string::npos);
}

}  // namespace
