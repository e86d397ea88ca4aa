// Tests of the data-folder file helpers: crash-safe replacement, reading, deleting, moving aside.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/io/Storage.h"

namespace fs = std::filesystem;
using eng::FileRead;
using eng::Storage;

namespace {

// Exercises the storage helpers on real files, with a fresh temporary folder for each test.
// Results are mostly checked around the helpers, by reading the file through a plain stream and
// listing the folder, so that a mistake in Storage::Read could not hide one in WriteAtomic.
// TearDown removes the folder with whatever the test left in it.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char pattern[] = "/tmp/gruppetto-storage-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The error_code overload reports a failure here instead of throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    static std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

    static std::string Content(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        // Directory iteration has no guaranteed order, so the names are sorted before tests
        // compare them.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

TEST_F(StorageTest, WriteAtomicCreatesAndReplacesWithoutLeavingATemporaryFile) {
    const std::string path = Path("profile.dat");
    ASSERT_TRUE(Storage::WriteAtomic(path, Bytes("first")));
    ASSERT_TRUE(Storage::WriteAtomic(path, Bytes("second, longer")));
    EXPECT_EQ(Content(path), "second, longer");
    EXPECT_EQ(Names(), std::vector<std::string>{"profile.dat"});

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask keeps only the permission bits: read and write for the owner, nothing for group or
    // others, and this after a replacement too.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the user key is for the owner only";
}

TEST_F(StorageTest, WriteAtomicIntoAMissingFolderFails) {
    EXPECT_FALSE(Storage::WriteAtomic(Path("no/such/folder/profile.dat"), Bytes("x")));
}

// A crash at any point of a save must leave the previous content whole.
TEST_F(StorageTest, ACrashDuringAWriteLeavesTheOldFileWhole) {
    // In this style the child process starts the test binary afresh instead of only forking, which
    // is more dependable when threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = Path("profile.dat");
    const std::string old(5000, 'o');
    ASSERT_TRUE(Storage::WriteAtomic(path, Bytes(old)));
    const std::vector<uint8_t> replacement(9000, 'n');
    // The points are before the first byte, after one, halfway through and after all 9000.
    for (size_t crashAt : {size_t{0}, size_t{1}, size_t{4500}, size_t{9000}}) {
        SCOPED_TRACE(crashAt);
        EXPECT_EXIT(
            {
                Storage::ExitDuringNextWriteForTests(crashAt);
                Storage::WriteAtomic(path, replacement);
            },
            ::testing::ExitedWithCode(3), "");
        EXPECT_EQ(Content(path), old);
    }
    // The next save after the crash goes through and cleans up the half-written temporary file.
    ASSERT_TRUE(Storage::WriteAtomic(path, replacement));
    EXPECT_EQ(Content(path).size(), replacement.size());
    EXPECT_EQ(Names(), std::vector<std::string>{"profile.dat"});
}

TEST_F(StorageTest, ReadReportsMissingTooLargeAndContent) {
    EXPECT_EQ(Storage::Read(Path("absent"), 100).status, FileRead::Status::Missing);
    EXPECT_FALSE(Storage::Exists(Path("absent")));

    ASSERT_TRUE(Storage::WriteAtomic(Path("f"), Bytes("0123456789")));
    // The limit is inclusive: ten bytes pass with a limit of 10, while 9 gives TooLarge and no
    // partial content.
    const FileRead ok = Storage::Read(Path("f"), 10);
    EXPECT_EQ(ok.status, FileRead::Status::Ok);
    EXPECT_EQ(ok.bytes, Bytes("0123456789"));
    const FileRead big = Storage::Read(Path("f"), 9);
    EXPECT_EQ(big.status, FileRead::Status::TooLarge);
    EXPECT_TRUE(big.bytes.empty());

    EXPECT_EQ(Storage::Read(dir_.string(), 100).status, FileRead::Status::Failed)
        << "a folder is not a save file";
}

TEST_F(StorageTest, DeletingAMissingFileIsNotAnError) {
    ASSERT_TRUE(Storage::WriteAtomic(Path("cmp.dat"), Bytes("x")));
    EXPECT_TRUE(Storage::Delete(Path("cmp.dat")));
    EXPECT_FALSE(Storage::Exists(Path("cmp.dat")));
    // Success means that the file is gone afterwards, so deleting twice gives true both times.
    EXPECT_TRUE(Storage::Delete(Path("cmp.dat")));
}

TEST_F(StorageTest, MoveAsideNeverOverwritesAnEarlierCopy) {
    const std::string path = Path("profile.dat");
    std::vector<std::string> moved;
    for (const char* content : {"one", "two", "three"}) {
        // MoveAside took the file away in the previous round, so it has to be written again.
        ASSERT_TRUE(Storage::WriteAtomic(path, Bytes(content)));
        const auto target = Storage::MoveAside(path, "damaged");
        ASSERT_TRUE(target);
        EXPECT_EQ(fs::path(*target).parent_path(), dir_);
        // rfind with position 0 can match only at the start, which makes this a prefix test; what
        // follows the dash is left open.
        EXPECT_EQ(fs::path(*target).filename().string().rfind("profile.dat.damaged-", 0), 0u) << *target;
        moved.push_back(*target);
    }
    EXPECT_FALSE(Storage::Exists(path));
    // All three moves fall within one second or two: each still has its own name and content.
    EXPECT_EQ(Content(moved[0]), "one");
    EXPECT_EQ(Content(moved[1]), "two");
    EXPECT_EQ(Content(moved[2]), "three");

    // With nothing to move, the result is empty and no name is returned.
    EXPECT_FALSE(Storage::MoveAside(Path("absent"), "damaged"));
}

}  // namespace
