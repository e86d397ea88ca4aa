// SaveData: mapping of the save-file records to and from the MS-NRBF object graph.
#include "progression/SaveData.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/io/Nrbf.h"

namespace nrbf = eng::nrbf;

namespace {

// Must stay above kListTypeName, which is built from it: globals in one source file are
// initialised in the order they are defined.
const std::string kLibrary = kSaveLibraryName;
// The .NET name of a generic list: one type parameter, then the element type with its library in
// double brackets. It serves both as the declared type of Players and as the list's own class
// name, so the two cannot drift apart.
const std::string kListTypeName = "System.Collections.Generic.List`1[[CmpPlayerData, " + kLibrary + "]]";

// Names and types pair up by position, and an object's members must later be given in that same
// order. The result is shared, so one description serves all the objects of its class.
std::shared_ptr<const nrbf::ClassInfo> MakeClass(std::string name, std::string library,
                                                 std::vector<std::string> members,
                                                 std::vector<nrbf::TypeInfo> types) {
    auto cls = std::make_shared<nrbf::ClassInfo>();
    cls->name = std::move(name);
    cls->library = std::move(library);
    cls->memberNames = std::move(members);
    cls->memberTypes = std::move(types);
    return cls;
}

// Reads a string member; an absent optional means the member is not a string or a null.
bool StringOf(const nrbf::Value* v, std::optional<std::string>& out) {
    // A missing member is refused, whereas a null one succeeds with out emptied. On failure out is
    // left as it was.
    if (!v) return false;
    if (v->kind == nrbf::Value::Kind::Null) {
        out.reset();
        return true;
    }
    if (v->kind != nrbf::Value::Kind::Object || !v->object || v->object->kind != nrbf::Object::Kind::String)
        return false;
    out = v->object->text;
    return true;
}

// Returns a pointer into the graph, not a copy, so the read result must outlive it. A null name
// skips the name check; the library is not compared in either case.
const nrbf::Object* ClassObject(const nrbf::Value& v, const char* name) {
    if (v.kind != nrbf::Value::Kind::Object || !v.object) return nullptr;
    const nrbf::Object* o = v.object;
    if (o->kind != nrbf::Object::Kind::Class || !o->cls) return nullptr;
    if (name && o->cls->name != name) return nullptr;
    return o;
}

// A missing member and one that is not an Int32 both come back empty, so callers need a single
// check.
std::optional<int32_t> Int32Of(const nrbf::Object& o, const char* member) {
    const nrbf::Value* v = o.Member(member);
    return v ? v->AsInt32() : std::nullopt;
}

template <class T>
Decoded<T> Fail(std::string why) {
    Decoded<T> d;
    d.error = std::move(why);
    return d;
}

}  // namespace

// A count of 4 gives 4, 5 gives 8 and 70 gives 128. The doubling runs in 64 bits because a count
// above 2^30 takes it to 2^31, which is then cut to INT32_MAX.
int32_t ListCapacityAfterAdds(int32_t count) {
    if (count <= 0) return 0;
    int64_t capacity = 4;
    while (capacity < count) capacity *= 2;
    return static_cast<int32_t>(std::min<int64_t>(capacity, INT32_MAX));
}

std::vector<uint8_t> EncodeLocalGameData(const LocalGameData& data) {
    nrbf::Graph g;
    auto cls = MakeClass("LocalGameData", kLibrary, {"UserKey", "shouldShowAdAtNextRace"},
                         {nrbf::TypeInfo::String(), nrbf::TypeInfo::Primitive(nrbf::PrimitiveType::Boolean)});
    nrbf::Object* root = g.NewClass(cls);
    // An absent key is written as null and an empty one as an empty string, so the two remain
    // distinct in the file.
    root->members = {data.UserKey ? nrbf::Value::Ref(g.NewString(*data.UserKey)) : nrbf::Value::Null(),
                     nrbf::Value::Bool(data.shouldShowAdAtNextRace)};
    g.root = root;
    return nrbf::Write(g);
}

std::vector<uint8_t> EncodeLocalChampionship(const LocalChampionship& c) {
    using nrbf::PrimitiveType;
    using nrbf::TypeInfo;
    nrbf::Graph g;
    auto rootClass =
        MakeClass("LocalChampionship", kLibrary, {"nbRaces", "finishedRaces", "difficulty", "Players"},
                  {TypeInfo::Primitive(PrimitiveType::Int32), TypeInfo::Primitive(PrimitiveType::Int32),
                   TypeInfo::Primitive(PrimitiveType::Int32), TypeInfo::SystemClass(kListTypeName)});
    // The library is empty because the list is a type of the .NET runtime, in line with the
    // SystemClass type given to Players above; only its element type belongs to kLibrary.
    auto listClass =
        MakeClass(kListTypeName, "", {"_items", "_size", "_version"},
                  {TypeInfo::Class("CmpPlayerData[]", kLibrary), TypeInfo::Primitive(PrimitiveType::Int32),
                   TypeInfo::Primitive(PrimitiveType::Int32)});
    auto playerClass = MakeClass("CmpPlayerData", kLibrary, {"pId", "name", "totalTime"},
                                 {TypeInfo::Primitive(PrimitiveType::Int32), TypeInfo::String(),
                                  TypeInfo::Primitive(PrimitiveType::Single)});

    const auto count = static_cast<int32_t>(c.Players.size());
    // The array's length is the list's capacity, not its count: five participants give a length of
    // 8 with only slots 0 to 4 filled. The real count travels in _size.
    nrbf::Object* items =
        g.NewArray(TypeInfo::Class("CmpPlayerData", kLibrary), ListCapacityAfterAdds(count));
    items->elements.reserve(count);
    for (int32_t i = 0; i < count; ++i) {
        const CmpPlayerData& p = c.Players[i];
        nrbf::Object* player = g.NewClass(playerClass);
        player->members = {nrbf::Value::Int32(p.pId), nrbf::Value::Ref(g.NewString(p.name)),
                           nrbf::Value::Single(p.totalTime)};
        // Elements are stored with their slot index, which is what lets the unused tail go without
        // entries.
        items->elements.emplace_back(i, nrbf::Value::Ref(player));
    }
    // The list's modification counter means nothing to a reader; a list filled by adds has it at its count.
    nrbf::Object* list = g.NewClass(listClass);
    // The order follows listClass: _items, _size, _version.
    list->members = {nrbf::Value::Ref(items), nrbf::Value::Int32(count), nrbf::Value::Int32(count)};

    nrbf::Object* root = g.NewClass(rootClass);
    root->members = {nrbf::Value::Int32(c.nbRaces), nrbf::Value::Int32(c.finishedRaces),
                     nrbf::Value::Int32(c.difficulty), nrbf::Value::Ref(list)};
    g.root = root;
    return nrbf::Write(g);
}

Decoded<LocalGameData> DecodeLocalGameData(std::span<const uint8_t> bytes) {
    nrbf::ReadResult read = nrbf::Read(bytes);
    if (!read.graph) return Fail<LocalGameData>(read.error);
    // Wrapping the root in a Value lets ClassObject make all the checks, a null root included.
    const nrbf::Object* root = ClassObject(nrbf::Value::Ref(read.graph->root), "LocalGameData");
    if (!root) return Fail<LocalGameData>("not a LocalGameData");

    std::optional<std::string> key;
    // A null key passes and leaves the optional empty; only a missing member or another type is an
    // error.
    if (!StringOf(root->Member("UserKey"), key)) return Fail<LocalGameData>("UserKey is not a string");
    const nrbf::Value* ad = root->Member("shouldShowAdAtNextRace");
    const std::optional<bool> flag = ad ? ad->AsBool() : std::nullopt;
    if (!flag) return Fail<LocalGameData>("shouldShowAdAtNextRace is not a Boolean");

    Decoded<LocalGameData> d;
    // LocalGameData has no default constructor, so the value is built in place from the key and
    // the flag is set afterwards.
    d.value.emplace(std::move(key));
    d.value->shouldShowAdAtNextRace = *flag;
    return d;
}

Decoded<LocalChampionship> DecodeLocalChampionship(std::span<const uint8_t> bytes) {
    using F = LocalChampionship;
    nrbf::ReadResult read = nrbf::Read(bytes);
    if (!read.graph) return Fail<F>(read.error);
    const nrbf::Object* root = ClassObject(nrbf::Value::Ref(read.graph->root), "LocalChampionship");
    if (!root) return Fail<F>("not a LocalChampionship");

    LocalChampionship c;
    const auto nbRaces = Int32Of(*root, "nbRaces");
    const auto finishedRaces = Int32Of(*root, "finishedRaces");
    const auto difficulty = Int32Of(*root, "difficulty");
    // All three are tested before any is dereferenced. Only their type is checked; the numbers are
    // taken as they stand.
    if (!nbRaces || !finishedRaces || !difficulty) return Fail<F>("championship counters are not Int32");
    c.nbRaces = *nbRaces;
    c.finishedRaces = *finishedRaces;
    c.difficulty = *difficulty;

    const nrbf::Value* players = root->Member("Players");
    // The class name is not compared, because a list's name contains the library's identity and a
    // file from another library version would then be refused. The list is recognised by its _size
    // and _items members instead.
    const nrbf::Object* list = players ? ClassObject(*players, nullptr) : nullptr;
    if (!list) return Fail<F>("Players is not a list");
    const auto size = Int32Of(*list, "_size");
    const nrbf::Value* itemsValue = list->Member("_items");
    // A negative size has to be refused here, before it is converted to size_t and used for the
    // reservation below.
    if (!size || !itemsValue || *size < 0) return Fail<F>("Players is not a list");
    // A null _items becomes a null pointer, which is accepted only when the size is 0; the result
    // is then an empty list.
    const nrbf::Object* items = itemsValue->kind == nrbf::Value::Kind::Object ? itemsValue->object : nullptr;
    // The sparse array holds only the slots present in the file, which bounds what is reserved here.
    if (*size > 0 && (!items || items->kind != nrbf::Object::Kind::Array || items->length < *size ||
                      items->elements.size() < static_cast<size_t>(*size)))
        return Fail<F>("Players holds fewer items than its size");

    c.Players.reserve(*size);
    for (int32_t i = 0; i < *size; ++i) {
        // Enough stored elements does not prove that slots 0 to size - 1 are the ones filled, so
        // each slot is checked. One bad participant fails the whole decode.
        const nrbf::Object* p = ClassObject(items->Element(i), "CmpPlayerData");
        if (!p) return Fail<F>("participant " + std::to_string(i) + " is not a CmpPlayerData");
        CmpPlayerData player;
        const auto pId = Int32Of(*p, "pId");
        const nrbf::Value* time = p->Member("totalTime");
        const auto totalTime = time ? time->AsSingle() : std::nullopt;
        std::optional<std::string> name;
        if (!pId || !totalTime || !StringOf(p->Member("name"), name))
            return Fail<F>("participant " + std::to_string(i) + " has bad members");
        player.pId = *pId;
        // A null name is read as an empty one, so encoding the record again writes an empty string
        // where the null was.
        player.name = name.value_or("");
        player.totalTime = *totalTime;
        c.Players.push_back(std::move(player));
    }

    Decoded<F> d;
    // The record is handed over only once complete, so a caller gets either the whole championship
    // or an error, not a partial list.
    d.value = std::move(c);
    return d;
}
