// Tests of the save-file component: start-up read, saves, disconnect, championship files, and damaged
// files moved aside while the game goes on with defaults.
#include "GameFixture.h"
#include "platform/io/Storage.h"

namespace {

using IOLocalGameDataTest = GameFixture;

// Tests saving and loading of profile.dat and cmp.dat through the game root's IOLocalGameData.
// Data goes from the player's profile or the championship in memory to a file, and back through a
// load. The damage tests write bad bytes and expect three things: the file is renamed with its
// bytes intact, nothing is loaded from it, and later saves still work. Seventy builds the full
// championship that the tests save, or spoil in one point.
LocalChampionship Seventy() {
    LocalChampionship c;
    c.nbRaces = 5;
    c.finishedRaces = 2;
    c.difficulty = 1;
    // 37 and 70 have no common factor, so the ids are 0 to 69 once each in mixed order: 0, 37, 4,
    // 41 and so on. Times rise with the index, so a load that sorted by id would show.
    for (int i = 0; i < 70; ++i)
        c.Players.push_back({(i * 37) % 70, "R. Ries " + std::to_string(i), 10.f * i});
    return c;
}

TEST_F(IOLocalGameDataTest, WithoutProfileDatTheProfileHasNoKey) {
    EXPECT_EQ(Player().UserKey, "");
    EXPECT_FALSE(Player().ShouldShowAdAtNextRace);
    // Reading a missing profile must not create one.
    EXPECT_FALSE(eng::Storage::Exists(DataPath("profile.dat")));
}

TEST_F(IOLocalGameDataTest, StartUpWithADamagedProfileHasNoKeyAndKeepsTheFile) {
    // In place before the first Player() call, which starts the root and reads the file.
    PutFile("profile.dat", {0, 1, 0, 0, 0, 0xFF});
    EXPECT_EQ(Player().UserKey, "");
    EXPECT_EQ(FilesStartingWith("profile.dat.damaged-").size(), 1u);
}

TEST_F(IOLocalGameDataTest, StartUpReadsTheSavedKeyAndFlag) {
    LocalGameData saved(std::string("0123456789abcdef0123456789abcdef"));
    saved.shouldShowAdAtNextRace = true;
    PutFile("profile.dat", EncodeLocalGameData(saved));
    EXPECT_EQ(Player().UserKey, "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(Player().ShouldShowAdAtNextRace);
}

TEST_F(IOLocalGameDataTest, DisconnectWritesANullKeyAndKeepsTheFlag) {
    Player().UserKey = "abc";
    Player().ShouldShowAdAtNextRace = true;
    Io().SaveFile();
    // Writes the profile again without its key, while the flag saved just before must stay.
    Io().EraseFileContent();
    auto saved = DecodeLocalGameData(FileBytes("profile.dat"));
    ASSERT_TRUE(saved) << saved.error;
    EXPECT_FALSE(saved.value->UserKey.has_value());
    EXPECT_TRUE(saved.value->shouldShowAdAtNextRace);

    // A leftover key in memory shows that loading a null key clears the field and does not just
    // skip it.
    Player().UserKey = "stale";
    Io().LoadFile();
    EXPECT_EQ(Player().UserKey, "") << "a null key reads as no key";
    EXPECT_TRUE(Player().ShouldShowAdAtNextRace);
}

// profile.dat holds the only copy of the key: an unreadable one is kept aside, never overwritten.
TEST_F(IOLocalGameDataTest, DamagedProfileIsMovedAsideAndTheGameGoesOnWithDefaults) {
    LocalGameData good(std::string("0123456789abcdef0123456789abcdef"));
    const std::vector<uint8_t> valid = EncodeLocalGameData(good);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The last case is well formed but holds a championship, so a decoder that checks only the
    // general format would let it pass.
    const Case cases[] = {
        {"truncated", std::vector<uint8_t>(valid.begin(), valid.begin() + valid.size() / 2)},
        {"garbage", {'h', 'e', 'l', 'l', 'o'}},
        {"empty", {}},
        {"foreign graph", EncodeLocalChampionship(Seventy())},
    };
    Root();  // started before the files are put in place: each case is read by LoadFile below
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the profile and the copy set aside by the case before, so that exactly one copy
        // is expected below.
        for (const auto& name : FilesStartingWith("profile.dat")) std::filesystem::remove(DataPath(name));
        PutFile("profile.dat", c.bytes);
        Player().UserKey = "";
        Player().ShouldShowAdAtNextRace = false;
        // Capturing anew drops the lines of earlier cases; otherwise the count of 1 would hold
        // only for the first.
        eng::Log::StartCapture();
        Io().LoadFile();
        EXPECT_EQ(Player().UserKey, "");
        EXPECT_FALSE(Player().ShouldShowAdAtNextRace);
        EXPECT_EQ(Logged("cannot be read"), 1);

        const auto aside = FilesStartingWith("profile.dat.damaged-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(FileBytes(aside[0]), c.bytes);
        // The damaged file was moved, not copied, which leaves the name free for the next save.
        EXPECT_FALSE(eng::Storage::Exists(DataPath("profile.dat")));

        // The new user's key is saved without touching the rescued copy.
        Player().UserKey = "new-key";
        Io().SaveFile();
        EXPECT_EQ(FileBytes(aside[0]), c.bytes);
        EXPECT_EQ(DecodeLocalGameData(FileBytes("profile.dat")).value->UserKey, "new-key");
    }
}

TEST_F(IOLocalGameDataTest, ChampionshipRoundTripKeepsOrderAndLogsTimes) {
    Io().championship = Seventy();
    Io().SaveChampionship();
    // Emptied so that what is compared below can only come from the file.
    Io().championship.reset();
    eng::Log::StartCapture();
    Io().LoadChampionship();
    ASSERT_TRUE(Io().championship);
    const LocalChampionship expected = Seventy();
    // An assertion, because the loop below indexes 70 players and must not run on a shorter list.
    ASSERT_EQ(Io().championship->Players.size(), 70u);
    for (size_t i = 0; i < 70; ++i) {
        EXPECT_EQ(Io().championship->Players[i].pId, expected.Players[i].pId);
        EXPECT_EQ(Io().championship->Players[i].name, expected.Players[i].name);
        EXPECT_EQ(Io().championship->Players[i].totalTime, expected.Players[i].totalTime);
    }
    // Loading logs one line per player; the last time is 10 * 69 = 690.
    EXPECT_EQ(Logged("C: "), 70);
    EXPECT_EQ(eng::Log::CountCaptured("C: 690"), 1);
}

TEST_F(IOLocalGameDataTest, SavingNoChampionshipRemovesCmpDat) {
    Io().championship = Seventy();
    Io().SaveChampionship();
    ASSERT_TRUE(eng::Storage::Exists(DataPath("cmp.dat")));
    Io().championship.reset();
    // With no championship in memory, saving means deleting the file, so a finished one does not
    // come back on the next load.
    Io().SaveChampionship();
    EXPECT_FALSE(eng::Storage::Exists(DataPath("cmp.dat")));
    Io().SaveChampionship();  // nothing to delete: not an error
    Io().LoadChampionship();
    EXPECT_FALSE(Io().championship);
}

TEST_F(IOLocalGameDataTest, UnusableChampionshipIsMovedAsideAndMemoryKept) {
    LocalChampionship few = Seventy();
    // One player short of the 70 that a usable file must have.
    few.Players.resize(69);
    LocalChampionship twice = Seventy();
    // Gives id 0 to two players; the count is still 70, so only a check for repeated ids finds it.
    twice.Players[1].pId = twice.Players[0].pId;
    LocalChampionship overrun = Seventy();
    // Six races finished out of five.
    overrun.finishedRaces = 6;
    // The last file in the list is this one without its final byte, so even the smallest cut must
    // be noticed.
    const std::vector<uint8_t> valid = EncodeLocalChampionship(Seventy());
    const std::vector<std::vector<uint8_t>> files = {
        EncodeLocalChampionship(few),
        EncodeLocalChampionship(twice),
        EncodeLocalChampionship(overrun),
        std::vector<uint8_t>(valid.begin(), valid.end() - 1),
    };
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        for (const auto& name : FilesStartingWith("cmp.dat")) std::filesystem::remove(DataPath(name));
        PutFile("cmp.dat", files[i]);
        // Memory is empty before the load, so a championship found afterwards would have come from
        // the bad file.
        Io().championship.reset();
        Io().LoadChampionship();
        EXPECT_FALSE(Io().championship);
        const auto aside = FilesStartingWith("cmp.dat.damaged-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(FileBytes(aside[0]), files[i]);
    }
}

}  // namespace
