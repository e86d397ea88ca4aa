// Tests of the gruppetto-save program: JSON dumps, written files, and damaged input never crashing it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "progression/SaveData.h"

// Runs the built save program as a separate process and judges it from outside, by exit code,
// printed text and the files it leaves. A test has the tool write a save into its own temporary
// folder, then either dumps that file through the tool or decodes it in-process with the SaveData
// functions. The expected exit codes are 0 for success, 1 for a file that cannot be read or
// written, 2 for refused arguments and 3 for contents that are not a valid save.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// A run that could not be started also keeps -1, so it fails every status check just as a crash
// does.
struct ToolRun {
    int status = -1;  // exit code; -1 when the program did not exit normally (a crash)
    std::string out, err;
};

// A file that cannot be opened gives an empty string, not an error.
std::string Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

class SaveToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array is needed, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/gruppetto-savetool-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        tool_ = fs::path(GRUPPETTO_BIN_DIR) / "gruppetto-save";
        ASSERT_TRUE(fs::exists(tool_)) << tool_ << " is not built";
    }
    void TearDown() override {
        // With an error code passed in, a failed cleanup does not throw out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Runs the program directly (no shell), its output into files.
    ToolRun Tool(std::vector<std::string> args) {
        // The program's path goes in first, before any pointers are taken: inserting moves the
        // strings and would leave earlier pointers dangling.
        args.insert(args.begin(), tool_.string());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        // The argument array must end with a null pointer, which is how the new process finds its
        // end.
        argv.push_back(nullptr);
        const std::string out = (dir_ / "out").string(), err = (dir_ / "err").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Every run reuses the same two files, so O_TRUNC is what keeps an earlier run's output
        // out of this result. Tests must not name their own files "out" or "err".
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        ToolRun r;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            // A process ended by a signal has no exit code and becomes -1, which no test expects.
            r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // Read only after waitpid has returned, when the output is complete.
        r.out = Slurp(out);
        r.err = Slurp(err);
        return r;
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    std::vector<uint8_t> Bytes(const std::string& name) const {
        const std::string s = Slurp(Path(name));
        return {s.begin(), s.end()};
    }
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // tool is started. Opening it also empties an older file, so a shorter content leaves no tail
    // behind.
    void Put(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream(Path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    fs::path dir_, tool_;
};

TEST_F(SaveToolTest, WritesAndDumpsProfiles) {
    // The key holds a quote, which the dump must escape, and a two-byte UTF-8 character, which it
    // must pass through unchanged.
    ASSERT_EQ(Tool({"write-profile", Path("p.dat"), "--key", "ab\"c\xC3\xA9", "--ad", "1"}).status, 0);
    ToolRun r = Tool({"dump", Path("p.dat")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        r.out,
        "{\"type\":\"LocalGameData\",\"UserKey\":\"ab\\\"c\xC3\xA9\",\"shouldShowAdAtNextRace\":true}\n");

    ASSERT_EQ(Tool({"write-profile", Path("n.dat"), "--null-key", "--ad", "0"}).status, 0);
    EXPECT_EQ(Tool({"dump", Path("n.dat")}).out,
              "{\"type\":\"LocalGameData\",\"UserKey\":null,\"shouldShowAdAtNextRace\":false}\n");
    auto decoded = DecodeLocalGameData(Bytes("n.dat"));
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded.value->UserKey);

    // Giving both key options is refused, and so is an --ad value other than 0 or 1, such as the 2
    // below.
    EXPECT_EQ(Tool({"write-profile", Path("x.dat"), "--key", "k", "--null-key", "--ad", "0"}).status, 2);
    EXPECT_EQ(Tool({"write-profile", Path("x.dat"), "--key", "k", "--ad", "2"}).status, 2);
}

TEST_F(SaveToolTest, WritesChampionshipsAsANewOneIsMade) {
    ASSERT_EQ(Tool({"write-championship", Path("c.dat"), "--stages", "7", "--finished", "3", "--difficulty",
                    "2", "--seed", "9"})
                  .status,
              0);
    auto c = DecodeLocalChampionship(Bytes("c.dat"));
    ASSERT_TRUE(c) << c.error;
    EXPECT_EQ(c.value->nbRaces, 7);
    EXPECT_EQ(c.value->finishedRaces, 3);
    EXPECT_EQ(c.value->difficulty, 2);
    // Stops the test on a wrong size, since the loop below indexes 70 entries.
    ASSERT_EQ(c.value->Players.size(), 70u);
    const std::regex form("[A-Z]\\. [A-Z][a-z]+( [A-Z][a-z]+)?");
    for (int i = 0; i < 70; ++i) {
        EXPECT_EQ(c.value->Players[i].pId, i);
        // With three stages finished each total must exceed 180, that is 60 for each stage.
        EXPECT_GT(c.value->Players[i].totalTime, 3 * 60.f);
        // Entry 0 is the player, whose name "player" does not fit the pattern.
        if (i > 0) {
            EXPECT_TRUE(std::regex_match(c.value->Players[i].name, form));
        }
    }
    ToolRun dump = Tool({"dump", Path("c.dat")});
    EXPECT_EQ(dump.status, 0);
    // rfind from position 0 can only match at the very start, so this checks the beginning of the
    // dump and leaves the times after it open.
    EXPECT_EQ(
        dump.out.rfind("{\"type\":\"LocalChampionship\",\"nbRaces\":7,\"finishedRaces\":3,\"difficulty\":2,"
                       "\"Players\":[{\"pId\":0,\"name\":\"player\",\"totalTime\":",
                       0),
        0u)
        << dump.out;

    ASSERT_EQ(
        Tool({"write-championship", Path("z.dat"), "--stages", "3", "--finished", "0", "--difficulty", "0"})
            .status,
        0);
    // Held in a variable: a loop over a member of the temporary would read it after its end.
    const auto fresh = DecodeLocalChampionship(Bytes("z.dat"));
    ASSERT_TRUE(fresh);
    for (const auto& p : fresh.value->Players) EXPECT_EQ(p.totalTime, 0.f);

    // More finished stages than stages (6 of 5) is refused, as are 22 stages below.
    EXPECT_EQ(
        Tool({"write-championship", Path("y.dat"), "--stages", "5", "--finished", "6", "--difficulty", "0"})
            .status,
        2);
    EXPECT_EQ(
        Tool({"write-championship", Path("y.dat"), "--stages", "22", "--finished", "0", "--difficulty", "0"})
            .status,
        2);
}

// Proper prefixes of valid files: exit 3 with a one-line reason, never a crash. Every prefix of the
// profile; of the championship every prefix through the first participants' records, then a stride (the
// decoder itself sees every prefix in the save-record tests; here each prefix costs a process).
TEST_F(SaveToolTest, DumpOfEveryProperPrefixFailsCleanly) {
    ASSERT_EQ(Tool({"write-profile", Path("p.dat"), "--key", "0123456789abcdef0123456789abcdef", "--ad", "1"})
                  .status,
              0);
    ASSERT_EQ(Tool({"write-championship", Path("c.dat"), "--stages", "5", "--finished", "2", "--difficulty",
                    "1", "--seed", "4"})
                  .status,
              0);
    for (const char* name : {"p.dat", "c.dat"}) {
        const std::vector<uint8_t> whole = Bytes(name);
        ASSERT_EQ(Tool({"dump", Path(name)}).status, 0);
        // Starts with the empty file and stops one byte short of the whole. For a file of 1000
        // bytes the lengths are 0 to 600 one by one, then 611, 622 and so on to 996, then 997 to
        // 999.
        for (size_t n = 0; n < whole.size(); n += (n < 600 || n + 8 >= whole.size()) ? 1 : 11) {
            Put("prefix.dat", std::vector<uint8_t>(whole.begin(), whole.begin() + n));
            ToolRun r = Tool({"dump", Path("prefix.dat")});
            ASSERT_EQ(r.status, 3) << name << " prefix of " << n << " bytes: " << r.err;
            // No part of the JSON may be printed before the damage is noticed.
            ASSERT_TRUE(r.out.empty());
            ASSERT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

TEST_F(SaveToolTest, DumpRefusesForeignGraphsAndReportsMissingFiles) {
    // A well-formed graph of another class.
    const std::vector<uint8_t> foreign = {0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0,   0,   0,
                                          0, 0, 0, 0, 6, 1,    0,    0,    0,    2, 'h', 'i', 11};
    Put("f.dat", foreign);
    ToolRun r = Tool({"dump", Path("f.dat")});
    // Truncated files give the same code, so the message is checked as well.
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("not a save file"), std::string::npos) << r.err;

    EXPECT_EQ(Tool({"dump", Path("absent.dat")}).status, 1);
    // The file is absent here too, yet the code is 2 and not 1: the unknown command decides the
    // result.
    EXPECT_EQ(Tool({"frobnicate", Path("absent.dat")}).status, 2);
}

TEST_F(SaveToolTest, AFileThatCannotBeWrittenSaysWhyAndKeepsTheOldOne) {
    ASSERT_EQ(Tool({"write-profile", Path("p.dat"), "--key", "old", "--ad", "0"}).status, 0);
    const std::vector<uint8_t> before = Bytes("p.dat");
    struct Case {
        std::string path, reason;
    };
    std::vector<Case> cases = {{Path("no/such/folder/p.dat"), "No such file or directory"}};
    // A folder the program may not write into (root ignores the modes).
    const fs::path locked = fs::path(Path("locked"));
    fs::create_directory(locked);
    // The copy must be made before the folder loses its write permission.
    fs::copy_file(Path("p.dat"), locked / "p.dat");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) cases.push_back({(locked / "p.dat").string(), "Permission denied"});
    for (const Case& c : cases) {
        // Key and flag both differ from the old save, so an overwrite would show in the byte
        // comparison below.
        ToolRun r = Tool({"write-profile", c.path, "--key", "new", "--ad", "1"});
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.path << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // Without write permission on the folder, TearDown could not delete the file inside it.
    fs::permissions(locked, fs::perms::owner_all);
    // This holds for root too, where the locked case is left out and the copy is never a target.
    EXPECT_EQ(Bytes("locked/p.dat"), before);
    EXPECT_EQ(Bytes("p.dat"), before);
}

}  // namespace
