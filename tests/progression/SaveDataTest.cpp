// Tests of the save records' encoding: truncated, foreign and damaged files, any library version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/io/Nrbf.h"
#include "progression/SaveData.h"

namespace nrbf = eng::nrbf;

namespace {

// Checks the binary form of the save records: an encoded record must come back unchanged, while
// one that is cut short, foreign or inconsistent must be refused with an error. Seventy() supplies
// a full championship for the round trip and the prefix test. Class() describes classes for graphs
// built by hand, which nrbf::Write() turns into bytes, so a test can make records with wrong
// types, counts or names. In such a graph the values must follow the order of the member names in
// its class.
LocalChampionship Seventy() {
    LocalChampionship c;
    c.nbRaces = 5;
    c.finishedRaces = 2;
    c.difficulty = 1;
    for (int i = 0; i < 70; ++i) c.Players.push_back({i, i == 0 ? "player" : "B. Braun", 100.f + i});
    return c;
}

// The two lists run in parallel: type i belongs to name i. The description is shared, so one can
// serve many objects, as it does for the participants below.
std::shared_ptr<nrbf::ClassInfo> Class(std::string name, std::string library,
                                       std::vector<std::string> members, std::vector<nrbf::TypeInfo> types) {
    auto c = std::make_shared<nrbf::ClassInfo>();
    c->name = std::move(name);
    c->library = std::move(library);
    c->memberNames = std::move(members);
    c->memberTypes = std::move(types);
    return c;
}

TEST(SaveData, ListCapacityGrowsAsTheRuntimeListDoes) {
    // The capacity starts at 4 and doubles when full: 5 needs 8, 65 needs 128. A list of 70
    // therefore has 128 - 70 = 58 empty slots, and these are part of the saved array.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0},   {1, 4},    {4, 4},   {5, 8},
                                                 {64, 64}, {65, 128}, {70, 128}};
    for (auto [count, capacity] : cases) EXPECT_EQ(ListCapacityAfterAdds(count), capacity) << count;
}

TEST(SaveData, RoundTripKeepsOrderAndValues) {
    const LocalChampionship c = Seventy();
    auto back = DecodeLocalChampionship(EncodeLocalChampionship(c));
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(back.value->nbRaces, 5);
    EXPECT_EQ(back.value->finishedRaces, 2);
    EXPECT_EQ(back.value->difficulty, 1);
    ASSERT_EQ(back.value->Players.size(), 70u);
    for (int i = 0; i < 70; ++i) {
        EXPECT_EQ(back.value->Players[i].pId, c.Players[i].pId);
        EXPECT_EQ(back.value->Players[i].name, c.Players[i].name);
        // Compared exactly, since the time is stored as a 32-bit float and not as text, so nothing
        // is rounded.
        EXPECT_EQ(back.value->Players[i].totalTime, c.Players[i].totalTime);
    }
}

TEST(SaveData, EveryProperPrefixIsRejected) {
    LocalGameData profile(std::string(32, 'k'));
    profile.shouldShowAdAtNextRace = true;
    const std::vector<uint8_t> p = EncodeLocalGameData(profile);
    // Runs from the empty file to the file that lacks just its last byte. The full length is left
    // out because it must decode.
    for (size_t n = 0; n < p.size(); ++n)
        ASSERT_FALSE(DecodeLocalGameData(std::span(p.data(), n))) << "profile prefix of " << n << " bytes";

    const std::vector<uint8_t> c = EncodeLocalChampionship(Seventy());
    for (size_t n = 0; n < c.size(); ++n) {
        auto d = DecodeLocalChampionship(std::span(c.data(), n));
        ASSERT_FALSE(d) << "championship prefix of " << n << " bytes";
        // A refusal has to say why; an empty text would leave a failed load without explanation.
        ASSERT_FALSE(d.error.empty());
    }
}

TEST(SaveData, AcceptsAnyLibraryNameAndVersion) {
    nrbf::Graph g;
    // The library text carries a name and a version unlike the current ones. The decoder has to go
    // by class and member names, or saves from another build would be lost.
    const std::string old = "GruppettoOld, Version=0.3.1.7, Culture=neutral, PublicKeyToken=null";
    g.root = g.NewClass(
        Class("LocalGameData", old, {"UserKey", "shouldShowAdAtNextRace"},
              {nrbf::TypeInfo::String(), nrbf::TypeInfo::Primitive(nrbf::PrimitiveType::Boolean)}));
    g.root->members = {nrbf::Value::Ref(g.NewString("key")), nrbf::Value::Bool(true)};
    auto d = DecodeLocalGameData(nrbf::Write(g));
    ASSERT_TRUE(d) << d.error;
    EXPECT_EQ(d.value->UserKey, "key");
    EXPECT_TRUE(d.value->shouldShowAdAtNextRace);
}

// Well-formed graphs that are not our records must be refused, not half-read.
TEST(SaveData, RejectsForeignAndDamagedRecords) {
    using nrbf::PrimitiveType;
    using nrbf::TypeInfo;
    const std::string lib = kSaveLibraryName;

    // Both files are well formed, so what gives them away is the class at the root and not a
    // decoding failure.
    EXPECT_FALSE(DecodeLocalGameData(EncodeLocalChampionship(Seventy())));
    EXPECT_FALSE(DecodeLocalChampionship(EncodeLocalGameData(LocalGameData("k"))));

    {
        nrbf::Graph g;
        // The names are right and one type is wrong, so matching names alone cannot be enough.
        g.root = g.NewClass(
            Class("LocalGameData", lib, {"UserKey", "shouldShowAdAtNextRace"},
                  {TypeInfo::Primitive(PrimitiveType::Int32), TypeInfo::Primitive(PrimitiveType::Boolean)}));
        g.root->members = {nrbf::Value::Int32(3), nrbf::Value::Bool(false)};
        EXPECT_FALSE(DecodeLocalGameData(nrbf::Write(g))) << "a key that is a number";
    }
    {
        nrbf::Graph g;
        g.root = g.NewClass(Class("LocalGameData", lib, {"UserKey"}, {TypeInfo::String()}));
        // A null key is a legal value, so the missing flag is the reason for the refusal.
        g.root->members = {nrbf::Value::Null()};
        EXPECT_FALSE(DecodeLocalGameData(nrbf::Write(g))) << "no advert flag";
    }

    // A championship whose list claims more participants than its array holds, or has a hole.
    auto championship = [&](int32_t size, int32_t capacity, int32_t present) {
        // size is the count the list claims, capacity the length of its array, and present how
        // many leading slots hold a participant. The remaining slots stay null.
        nrbf::Graph g;
        auto player = Class("CmpPlayerData", lib, {"pId", "name", "totalTime"},
                            {TypeInfo::Primitive(PrimitiveType::Int32), TypeInfo::String(),
                             TypeInfo::Primitive(PrimitiveType::Single)});
        nrbf::Object* items = g.NewArray(TypeInfo::Class("CmpPlayerData", lib), capacity);
        for (int32_t i = 0; i < present; ++i) {
            nrbf::Object* p = g.NewClass(player);
            p->members = {nrbf::Value::Int32(i), nrbf::Value::Null(), nrbf::Value::Single(0)};
            items->SetElement(i, nrbf::Value::Ref(p));
        }
        nrbf::Object* list = g.NewClass(
            Class("List", "", {"_items", "_size", "_version"},
                  {TypeInfo::Class("CmpPlayerData[]", lib), TypeInfo::Primitive(PrimitiveType::Int32),
                   TypeInfo::Primitive(PrimitiveType::Int32)}));
        list->members = {nrbf::Value::Ref(items), nrbf::Value::Int32(size), nrbf::Value::Int32(0)};
        g.root = g.NewClass(
            Class("LocalChampionship", lib, {"nbRaces", "finishedRaces", "difficulty", "Players"},
                  {TypeInfo::Primitive(PrimitiveType::Int32), TypeInfo::Primitive(PrimitiveType::Int32),
                   TypeInfo::Primitive(PrimitiveType::Int32), TypeInfo::SystemClass("List")}));
        g.root->members = {nrbf::Value::Int32(3), nrbf::Value::Int32(0), nrbf::Value::Int32(0),
                           nrbf::Value::Ref(list)};
        return DecodeLocalChampionship(nrbf::Write(g));
    };
    // The valid graph comes first, so the refusals below can be put down to the changed numbers
    // and not to the way the graph is built.
    auto fine = championship(3, 4, 3);
    ASSERT_TRUE(fine) << fine.error;
    EXPECT_EQ(fine.value->Players[2].name, "") << "a null name reads as empty";
    EXPECT_FALSE(championship(5, 4, 4)) << "size beyond capacity";
    // Slots 0 to 2 are filled and slot 3 is null. With size 3 the same array is accepted, since
    // the null then lies beyond the size.
    EXPECT_FALSE(championship(4, 4, 3)) << "a null participant within the size";
    // Size and capacity agree here, so comparing the two is not enough to refuse it.
    EXPECT_FALSE(championship(INT32_MAX, INT32_MAX, 1)) << "a size the file cannot hold";
    // -1 is below the capacity of 4, so an upper bound alone would let it through.
    EXPECT_FALSE(championship(-1, 4, 0)) << "negative size";
}

}  // namespace
