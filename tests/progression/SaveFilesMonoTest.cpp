// Interoperability of profile.dat and cmp.dat with a standard BinaryFormatter (Mono), both directions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "progression/SaveData.h"

namespace fs = std::filesystem;

namespace {

// Checks that the save code and Mono's BinaryFormatter agree, by way of a shared text form.
// Describe() turns a record into that text, and the probe program prints it when it reads a file
// and parses it when it writes one. Each case goes both ways: encoded here and read by the probe,
// then written by the probe and decoded here, after which the two files are compared byte for
// byte. MonoProbe owns the temporary folder that holds the program and its files, so Build() must
// succeed before Read() or Write() is called.
std::string Hex(const std::optional<std::string>& s) {
    // Null and empty must stay apart in the text: null gives "null" and an empty string gives
    // "s:".
    if (!s) return "null";
    std::string out = "s:";
    char buf[3];
    // Unsigned, because a plain char may be signed, and the byte C3 would then be printed as
    // ffffffc3 and cut to fit the buffer.
    for (unsigned char c : *s) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

std::string Bits(float f) {
    uint32_t bits = 0;
    // Copies the bit pattern, so 1.0 is printed as 3f800000. A decimal form could round and hide a
    // difference in the last bit.
    std::memcpy(&bits, &f, sizeof bits);
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", bits);
    return buf;
}

// The description text that SaveProbe.cs prints and parses.
std::string Describe(const LocalGameData& d) {
    return "LocalGameData\nkey " + Hex(d.UserKey) + "\nad " + (d.shouldShowAdAtNextRace ? "1" : "0") + "\n";
}

std::string Describe(const LocalChampionship& c) {
    std::ostringstream out;
    // The capacity is part of the text because the saved array includes its empty slots: 70
    // participants must give 128 on both sides.
    out << "LocalChampionship\nnbRaces " << c.nbRaces << "\nfinishedRaces " << c.finishedRaces
        << "\ndifficulty " << c.difficulty << "\ncount " << c.Players.size() << "\ncapacity "
        << ListCapacityAfterAdds(static_cast<int32_t>(c.Players.size())) << "\n";
    for (const auto& p : c.Players)
        out << "player " << p.pId << " " << Hex(p.name) << " " << Bits(p.totalTime) << "\n";
    return out.str();
}

std::vector<uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    // A file that cannot be opened gives an empty result, which then fails to decode and is
    // reported there.
    return {std::istreambuf_iterator<char>(f), {}};
}

std::string ReadText(const fs::path& p) {
    std::ifstream f(p);
    return {std::istreambuf_iterator<char>(f), {}};
}

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The quotes keep a path with spaces together as one shell word. The path must not contain a
// single quote itself.
std::string Quote(const fs::path& p) {
    return "'" + p.string() + "'";
}

// Compiles SaveProbe.cs with Mono's compiler into a fresh folder and runs it.
class MonoProbe {
public:
    bool Build(std::string& error) {
        // Looked up first, so that a missing tool gives a clear message and not a puzzling compile
        // error.
        if (std::system("command -v mcs >/dev/null 2>&1 && command -v mono >/dev/null 2>&1") != 0) {
            error = "mcs or mono not found: run scripts/setup (packages mono-mcs, mono-runtime)";
            return false;
        }
        // A writable array, because mkdtemp() replaces the X characters in place.
        char pattern[] = "/tmp/gruppetto-mono-XXXXXX";
        if (!mkdtemp(pattern)) {
            error = "cannot create a temporary folder";
            return false;
        }
        // Set once the folder exists. If Build() fails earlier, dir_ stays empty and the
        // destructor has nothing to remove.
        dir_ = pattern;
        const fs::path source = fs::path(GRUPPETTO_SOURCE_DIR) / "tests/progression/mono/SaveProbe.cs";
        // The output name matters: the compiler takes the assembly name from it and
        // BinaryFormatter writes that name into the file. Under another name the byte comparison
        // would fail.
        const std::string cmd = "mcs -out:" + Quote(dir_ / "Gruppetto.exe") + " " + Quote(source) + " > " +
                                Quote(dir_ / "mcs.log") + " 2>&1";
        if (std::system(cmd.c_str()) != 0) {
            error = "mcs failed: " + ReadText(dir_ / "mcs.log");
            return false;
        }
        return true;
    }

    ~MonoProbe() {
        std::error_code ec;
        // The form with an error code does not throw when a file cannot be removed, which matters
        // in a destructor.
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    const fs::path& dir() const { return dir_; }

    // Returns the probe's description of the file, or its error output prefixed by "error: ".
    std::string Read(const fs::path& file) const {
        // Error output goes to the same file, so the text of an exception in the probe reaches the
        // test's failure message.
        const std::string cmd = "mono " + Quote(dir_ / "Gruppetto.exe") + " read " + Quote(file) + " > " +
                                Quote(dir_ / "out.txt") + " 2>&1";
        const int rc = std::system(cmd.c_str());
        const std::string out = ReadText(dir_ / "out.txt");
        // The prefix ensures that a failed run cannot match an expected description, which starts
        // with the record's name.
        return rc == 0 ? out : "error: " + out;
    }

    bool Write(const std::string& description, const fs::path& file) const {
        const fs::path desc = dir_ / "desc.txt";
        // The unnamed stream is closed at the end of this statement, so the text is on disk before
        // the probe opens it.
        std::ofstream(desc) << description;
        const std::string cmd = "mono " + Quote(dir_ / "Gruppetto.exe") + " write " + Quote(desc) + " " +
                                Quote(file) + " > " + Quote(dir_ / "write.log") + " 2>&1";
        return std::system(cmd.c_str()) == 0;
    }

private:
    fs::path dir_;
};

// An absent key becomes a null string in the record, which is a case apart from an empty one.
LocalGameData Profile(std::optional<std::string> key, bool ad) {
    LocalGameData d(std::move(key));
    d.shouldShowAdAtNextRace = ad;
    return d;
}

// Seventy participants added one at a time, named as a new championship names them.
LocalChampionship SeventyRiders() {
    static const char* kSurnames[] = {"Nielsen", "Peeters", "De Smet", "Tamm", "Joensen", "Rossi", "Wagener"};
    // The fixed seed gives the same riders on each run with the same library, so a failure can be
    // repeated.
    std::mt19937 rng(7);
    LocalChampionship c;
    c.nbRaces = 21;
    c.finishedRaces = 4;
    c.difficulty = 2;
    for (int i = 0; i < 70; ++i) {
        CmpPlayerData p;
        p.pId = i;
        p.name = i == 0 ? "player" : std::string(1, char('A' + rng() % 26)) + ". " + kSurnames[rng() % 7];
        // Times with long fractions, where an inexact conversion would show in the bit patterns.
        p.totalTime = std::uniform_real_distribution<float>(300.f, 1200.f)(rng);
        c.Players.push_back(p);
    }
    return c;
}

LocalChampionship Few(std::vector<CmpPlayerData> players) {
    LocalChampionship c;
    c.nbRaces = 3;
    c.finishedRaces = 3;
    c.difficulty = 0;
    c.Players = std::move(players);
    return c;
}

using SaveCase = std::variant<LocalGameData, LocalChampionship>;

struct MonoCase {
    const char* name;
    // The variant lets one loop run both kinds of record.
    SaveCase data;
};

// The list sizes are chosen for the array's empty slots: 70 riders leave 58, five leave 3, three
// leave a single one and none give an array of length 0. A single null and a run of nulls are
// different records in the format. The name of 300 characters needs a length prefix of more than
// one byte.
std::vector<MonoCase> Cases() {
    return {
        {"normal key, advert due", Profile("0123456789abcdef0123456789abcdef", true)},
        {"normal key, no advert", Profile("fedcba9876543210fedcba9876543210", false)},
        {"null key (after a disconnect)", Profile(std::nullopt, true)},
        {"empty key", Profile("", false)},
        {"non-ASCII key", Profile("cl\xC3\xA9-\xE2\x82\xAC-\xF0\x9F\x9A\xB4", true)},
        {"seventy participants, capacity 128", SeventyRiders()},
        {"non-ASCII and long names", Few({{0, "Zo\xC3\xAB M\xC3\xBCller", 12.5f},
                                          {1, "\xC5\x81. Wa\xC5\x82\xC4\x99sa", 0.f},
                                          {2, "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x9A\xB4", 1e30f},
                                          {3, std::string(300, 'x'), -0.25f},
                                          {4, "", 3600.75f}})},
        {"one null slot", Few({{0, "a", 1.f}, {1, "b", 2.f}, {2, "c", 3.f}})},
        {"no participants", Few({})},
    };
}

std::string DescribeCase(const SaveCase& c) {
    return std::visit([](const auto& d) { return Describe(d); }, c);
}

std::vector<uint8_t> Encode(const SaveCase& c) {
    if (auto* d = std::get_if<LocalGameData>(&c)) return EncodeLocalGameData(*d);
    return EncodeLocalChampionship(std::get<LocalChampionship>(c));
}

// like tells which decoder to use and nothing more; the values come from the bytes. An error is
// returned as text, so it shows up in the comparison.
std::string DecodeAndDescribe(const SaveCase& like, const std::vector<uint8_t>& bytes) {
    if (std::holds_alternative<LocalGameData>(like)) {
        auto d = DecodeLocalGameData(bytes);
        return d ? Describe(*d.value) : "error: " + d.error;
    }
    auto d = DecodeLocalChampionship(bytes);
    return d ? Describe(*d.value) : "error: " + d.error;
}

// One test for every case: each needs the compiled probe, and building it once is most of the cost.
TEST(SaveFilesMono, BothDirectionsAgreeWithTheStandardFormatter) {
    MonoProbe mono;
    std::string error;
    ASSERT_TRUE(mono.Build(error)) << error;

    for (const MonoCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Serves twice: as the answer expected from both readers and as the input from which the
        // probe writes its own file.
        const std::string expected = DescribeCase(c.data);
        const std::vector<uint8_t> ours = Encode(c.data);

        const fs::path oursFile = mono.dir() / "ours.dat";
        WriteBytes(oursFile, ours);
        EXPECT_EQ(mono.Read(oursFile), expected) << "the standard reader reads other values from our file";

        const fs::path theirsFile = mono.dir() / "theirs.dat";
        // An assertion, because the file names are reused: after a failed write, the file of the
        // case before could be read in its place.
        ASSERT_TRUE(mono.Write(expected, theirsFile)) << ReadText(mono.dir() / "write.log");
        const std::vector<uint8_t> theirs = ReadBytes(theirsFile);
        EXPECT_EQ(DecodeAndDescribe(c.data, theirs), expected)
            << "we read other values from the standard file";

        // Stricter than the two checks above, since files with other object ids or another record
        // order could still hold the same values.
        EXPECT_EQ(ours, theirs) << "our bytes differ from the standard writer's";
    }
}

// The standard writer shares a repeated string instance through a member reference; we must follow it.
TEST(SaveFilesMono, ReadsSharedStringsFromTheStandardFormatter) {
    MonoProbe mono;
    std::string error;
    ASSERT_TRUE(mono.Build(error)) << error;

    // Two interned literals in one file: write the probe's literal form through a C# snippet of its own.
    const fs::path source = mono.dir() / "Shared.cs";
    // The loop assigns the same literal to six participants, so they share one string object. The
    // formatter writes it in full once and then refers back to it five times. The record classes
    // come from the probe's assembly.
    std::ofstream(source) << R"(
using System; using System.IO; using System.Collections.Generic;
using System.Runtime.Serialization.Formatters.Binary;
static class Shared {
    static void Main(string[] a) {
        var c = new LocalChampionship(); c.nbRaces = 3; c.Players = new List<CmpPlayerData>();
        for (int i = 0; i < 6; i++) { var p = new CmpPlayerData(); p.pId = i; p.name = "K. Kask"; c.Players.Add(p); }
        using (var f = File.Create(a[0])) new BinaryFormatter().Serialize(f, c);
    }
})";
    // Runs inside the folder so that the compiler finds Gruppetto.exe and Mono loads it from
    // beside Shared.exe. The chain stops at the first failure, and the log keeps the output of
    // both steps.
    const std::string build = "cd " + Quote(mono.dir()) +
                              " && mcs -r:Gruppetto.exe -out:Shared.exe Shared.cs > shared.log 2>&1 && "
                              "mono Shared.exe shared.dat >> shared.log 2>&1";
    ASSERT_EQ(std::system(build.c_str()), 0) << ReadText(mono.dir() / "shared.log");

    auto d = DecodeLocalChampionship(ReadBytes(mono.dir() / "shared.dat"));
    ASSERT_TRUE(d) << d.error;
    ASSERT_EQ(d.value->Players.size(), 6u);
    // Five of the six names arrive as references, so a reader that did not follow them would fail
    // here.
    for (const auto& p : d.value->Players) EXPECT_EQ(p.name, "K. Kask");
    // The participants share a name but remain separate objects with ids of their own.
    EXPECT_EQ(d.value->Players[5].pId, 5);
}

}  // namespace
