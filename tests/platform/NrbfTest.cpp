// Tests of the MS-NRBF reader and writer: the standard byte stream, round trips and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/io/Nrbf.h"

using namespace eng::nrbf;

namespace {

// Hand-assembled record streams.
struct Bytes {
    std::vector<uint8_t> b;
    // Takes ints so that literals such as 0xFF need no cast. The explicit vector selects the other
    // overload; a braced list would call this one again.
    Bytes& u8(std::initializer_list<int> v) { return u8(std::vector<int>(v)); }
    Bytes& u8(const std::vector<int>& v) {
        for (int x : v) b.push_back(static_cast<uint8_t>(x));
        return *this;
    }
    // Low byte first: 257 becomes 1, 1, 0, 0. Going through unsigned turns -1 into four 0xFF bytes
    // without shifting a negative number.
    Bytes& i32(int32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    // The format stores a length seven bits to a byte, the high bit meaning that more follow, so a
    // single plain byte is right only up to 127.
    Bytes& str(const std::string& s) {  // lengths below 128 only
        b.push_back(static_cast<uint8_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Record type 0, the root's id, a header id of -1, then major version 1 and minor version 0.
    // Passing another root lets a test name an object that never follows.
    Bytes& header(int32_t root = 1) { return u8({0}).i32(root).i32(-1).i32(1).i32(0); }
};

const std::string kSer = "ser, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

// types[i] describes members[i], so both lists must have the same length and order. The shared
// pointer lets several objects use one class.
std::shared_ptr<ClassInfo> Class(std::string name, std::string library, std::vector<std::string> members,
                                 std::vector<TypeInfo> types) {
    auto c = std::make_shared<ClassInfo>();
    c->name = std::move(name);
    c->library = std::move(library);
    c->memberNames = std::move(members);
    c->memberTypes = std::move(types);
    return c;
}

TEST(Nrbf, WritesTheStandardStreamOfAClassWithAStringAndABool) {
    Graph g;
    auto cls = Class("Demo.Settings", kSer, {"playerName", "soundOn"},
                     {TypeInfo::String(), TypeInfo::Primitive(PrimitiveType::Boolean)});
    g.root = g.NewClass(cls);
    g.root->members = {Value::Ref(g.NewString("Ann")), Value::Bool(true)};

    // Ids run root 1, library 2, string 3. Record 12 names the library and record 5 the class; the
    // bytes 1, 0, 1 are String, Primitive, then Boolean as the detail of the primitive. After
    // library id 2 come the member values: record 6 with the string, and a bare 1 for true, whose
    // type is already declared. 11 ends the message.
    Bytes expected;
    expected.header()
        .u8({12})
        .i32(2)
        .str(kSer)
        .u8({5})
        .i32(1)
        .str("Demo.Settings")
        .i32(2)
        .str("playerName")
        .str("soundOn")
        .u8({1, 0, 1})
        .i32(2)
        .u8({6})
        .i32(3)
        .str("Ann")
        .u8({1, 11});
    EXPECT_EQ(Write(g), expected.b);

    // A null member takes a single byte, record 10, so the tail becomes null, true, message end.
    g.root->members[0] = Value::Null();
    const std::vector<uint8_t> withNull = Write(g);
    ASSERT_GE(withNull.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(withNull.end() - 3, withNull.end()), (std::vector<uint8_t>{10, 1, 11}));
}

TEST(Nrbf, NullRunsUseTheShortestRecord) {
    struct Case {
        int32_t length;
        std::vector<int> nulls;
    };
    // Slot 0 holds the string, so length n leaves n - 1 nulls. One null is record 10, 2 to 255 are
    // record 13 with a one-byte count, and more are record 14 with a four-byte count: length 257
    // leaves 256, written 0, 1, 0, 0, and 70000 leaves 69999 = 0x1116F.
    const Case cases[] = {
        {1, {}},
        {2, {10}},
        {3, {13, 2}},
        {256, {13, 255}},
        {257, {14, 0, 1, 0, 0}},
        {70000, {14, 0x6F, 0x11, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Graph g;
        g.root = g.NewArray(TypeInfo{BinaryType::Object, PrimitiveType::Int32, {}, {}}, c.length);
        g.root->SetElement(0, Value::Ref(g.NewString("x")));
        Bytes expected;
        expected.header().u8({16}).i32(1).i32(c.length).u8({6}).i32(2).str("x").u8(c.nulls).u8({11});
        EXPECT_EQ(Write(g), expected.b);
    }
}

// Two players of one class: the second is a class-with-id record, a shared string instance a reference.
TEST(Nrbf, RepeatedClassesAndSharedStringsAreWrittenOnce) {
    Graph g;
    auto player = Class("P", kSer, {"name"}, {TypeInfo::String()});
    auto holder = Class("H", kSer, {"a", "b", "c"},
                        {TypeInfo::Class("P", kSer), TypeInfo::Class("P", kSer), TypeInfo::String()});
    Object* shared = g.NewString("same");
    Object* a = g.NewClass(player);
    Object* b = g.NewClass(player);
    a->members = {Value::Ref(shared)};
    b->members = {Value::Ref(shared)};
    g.root = g.NewClass(holder);
    // The last string has equal text but is a separate object, so it gets its own id: sharing
    // follows identity, not content.
    g.root->members = {Value::Ref(a), Value::Ref(b), Value::Ref(g.NewString("same"))};

    const std::vector<uint8_t> bytes = Write(g);
    // Root 1, library 2, a 3, b 4, the other "same" 5 (inline in the root), shared "same" 6 (inside a).
    const std::vector<uint8_t> classWithId = {1, 4, 0, 0, 0, 3, 0, 0, 0, 9, 6, 0, 0, 0};
    // The bytes sought are record 1, object id 4, class data taken from object 3, then record 9
    // with a reference to object 6. Player b thus repeats neither the member names nor the string.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), classWithId.begin(), classWithId.end()), bytes.end());

    ReadResult r = Read(bytes);
    ASSERT_TRUE(r.graph) << r.error;
    const Object* ra = r.graph->root->members[0].object;
    const Object* rb = r.graph->root->members[1].object;
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(ra->cls, rb->cls);
    EXPECT_EQ(ra->members[0].object, rb->members[0].object);
    EXPECT_NE(ra->members[0].object, r.graph->root->members[2].object);
    EXPECT_EQ(r.graph->root->members[2].object->text, "same");
}

TEST(Nrbf, ReadsBackWhatItWrites) {
    Graph g;
    auto node =
        Class("Node", kSer, {"self", "count", "big", "ratio", "letter", "money", "items", "words", "any"},
              {TypeInfo::Class("Node", kSer), TypeInfo::Primitive(PrimitiveType::Int32),
               TypeInfo::Primitive(PrimitiveType::Int64), TypeInfo::Primitive(PrimitiveType::Double),
               TypeInfo::Primitive(PrimitiveType::Char), TypeInfo::Primitive(PrimitiveType::Decimal),
               TypeInfo{BinaryType::PrimitiveArray, PrimitiveType::Int16, {}, {}},
               TypeInfo{BinaryType::StringArray, PrimitiveType::Int32, {}, {}},
               TypeInfo{BinaryType::Object, PrimitiveType::Int32, {}, {}}});
    Object* root = g.NewClass(node);
    Object* shorts = g.NewArray(TypeInfo::Primitive(PrimitiveType::Int16), 3);
    // The values are -1, -2 and -3 as 16-bit patterns. The higher bits stay clear, so element 2 is
    // expected back as 0xFFFD and not sign-extended.
    for (int i = 0; i < 3; ++i)
        shorts->SetElement(i, Value{Value::Kind::Primitive, {PrimitiveType::Int16, 0xFFFFu - i, {}}});
    Object* words = g.NewArray(TypeInfo::String(), 4);
    words->SetElement(1, Value::Ref(g.NewString("\xC3\xA9t\xC3\xA9")));
    double ratio = -2.5;
    uint64_t ratioBits = 0;
    // The primitive carries a double as its raw bit pattern, which makes the comparison after
    // reading exact.
    std::memcpy(&ratioBits, &ratio, sizeof ratio);
    // The order follows the class's member list. The first entry points back at the root, so the
    // reader meets a reference to an object whose members are still being read. Char and Decimal
    // are held as text, which keeps the trailing zero of 12.50.
    root->members = {Value::Ref(root),
                     Value::Int32(-7),
                     Value{Value::Kind::Primitive, {PrimitiveType::Int64, 1ull << 40, {}}},
                     Value{Value::Kind::Primitive, {PrimitiveType::Double, ratioBits, {}}},
                     Value{Value::Kind::Primitive, {PrimitiveType::Char, 0, "\xE2\x82\xAC"}},
                     Value{Value::Kind::Primitive, {PrimitiveType::Decimal, 0, "12.50"}},
                     Value::Ref(shorts),
                     Value::Ref(words),
                     Value::Single(0.5f)};
    g.root = root;

    ReadResult r = Read(Write(g));
    ASSERT_TRUE(r.graph) << r.error;
    const Object* back = r.graph->root;
    EXPECT_EQ(back->members[0].object, back) << "a cycle through the root";
    EXPECT_EQ(back->Member("count")->AsInt32(), -7);
    EXPECT_EQ(back->Member("big")->primitive.bits, 1ull << 40);
    EXPECT_EQ(back->Member("ratio")->primitive.bits, ratioBits);
    EXPECT_EQ(back->Member("letter")->primitive.text, "\xE2\x82\xAC");
    EXPECT_EQ(back->Member("money")->primitive.text, "12.50");
    const Object* rs = back->Member("items")->object;
    ASSERT_TRUE(rs);
    EXPECT_EQ(rs->length, 3);
    EXPECT_EQ(rs->Element(2).primitive.bits, 0xFFFDu);
    const Object* rw = back->Member("words")->object;
    ASSERT_TRUE(rw);
    EXPECT_EQ(rw->length, 4);
    EXPECT_EQ(rw->Element(0).kind, Value::Kind::Null);
    EXPECT_EQ(rw->Element(1).object->text, "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(back->Member("any")->AsSingle(), 0.5f) << "a primitive in an object member is typed inline";
}

TEST(Nrbf, StopsAtTheMessageEndAndAcceptsAnyLibrary) {
    Bytes b;
    b.header()
        .u8({12})
        .i32(2)
        .str("Whatever, Version=9.9.9.9")
        .u8({5})
        .i32(1)
        .str("C")
        .i32(1)
        .str("n")
        .u8({0, 8});
    // 2 is the library id, 42 the value of n and 11 the message end; the four bytes after it must
    // not cause an error.
    b.i32(2).i32(42).u8({11}).u8({0xDE, 0xAD, 0xBE, 0xEF});
    ReadResult r = Read(b.b);
    ASSERT_TRUE(r.graph) << r.error;
    EXPECT_EQ(r.graph->root->Member("n")->AsInt32(), 42);
    EXPECT_EQ(r.graph->root->cls->library, "Whatever, Version=9.9.9.9");
}

// A null run can describe two billion slots in five bytes; only present slots may take memory.
TEST(Nrbf, HugeSparseArraysCostNoMemory) {
    Bytes b;
    // Record 7 is the general array: id 1, kind 0 for single-dimensional, rank 1, the length, and
    // element type 2 for Object. One record 14 then covers every slot with null.
    b.header().u8({7}).i32(1).u8({0}).i32(1).i32(INT32_MAX).u8({2}).u8({14}).i32(INT32_MAX).u8({11});
    ReadResult r = Read(b.b);
    ASSERT_TRUE(r.graph) << r.error;
    EXPECT_EQ(r.graph->root->length, INT32_MAX);
    EXPECT_TRUE(r.graph->root->elements.empty());
}

TEST(Nrbf, RejectsMalformedInput) {
    // Stops just before the type byte of member n, which each case supplies: {9} is no known type,
    // {0, 17} is a primitive of unknown kind, and {2} declares an Object, to be followed by
    // library id 2 and the member's record.
    auto classHead = [] {
        Bytes b;
        b.header().u8({12}).i32(2).str("L").u8({5}).i32(1).str("C").i32(1).str("n");
        return b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    // Counts are held against the bytes that remain: the primitive array claims 1000 Int32 values
    // with only four bytes behind it. The six-byte length fails because its fifth byte still says
    // that more follow, though five groups of seven bits already cover 32. The null run claims 4
    // slots in an array of 3.
    const Case cases[] = {
        {"empty file", {}, "truncated"},
        {"not a header", Bytes().u8({5, 0, 0}).b, "no header"},
        {"other version", Bytes().u8({0}).i32(1).i32(-1).i32(2).i32(0).u8({11}).b, "version"},
        {"unknown record", Bytes().header().u8({0x21}).b, "unexpected record type 33"},
        {"method call record", Bytes().header().u8({21}).b, "unexpected record type 21"},
        {"no message end", Bytes().header().u8({6}).i32(1).str("x").b, "truncated"},
        {"root missing", Bytes().header(5).u8({6}).i32(1).str("x").u8({11}).b, "root object 5"},
        {"string longer than the file", Bytes().header().u8({6}).i32(1).u8({0x7F, 'a'}).b,
         "truncated string"},
        {"string length of six bytes",
         Bytes().header().u8({6}).i32(1).u8({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}).b, "out of range"},
        {"duplicate id", Bytes().header().u8({6}).i32(1).str("a").u8({6}).i32(1).str("b").u8({11}).b,
         "used twice"},
        {"member count larger than the file",
         Bytes().header().u8({12}).i32(2).str("L").u8({5}).i32(1).str("C").i32(1000000).b, "member count"},
        {"unknown library", Bytes().header().u8({5}).i32(1).str("C").i32(0).i32(9).b, "unknown library"},
        {"bad member type", classHead().u8({9}).b, "bad member type"},
        {"bad primitive type", classHead().u8({0, 17}).b, "bad primitive type 17"},
        {"unknown class metadata", Bytes().header().u8({1}).i32(1).i32(7).b, "metadata 7"},
        {"reference to a missing object", classHead().u8({2}).i32(2).u8({9}).i32(99).u8({11}).b,
         "missing object 99"},
        {"null run outside an array", classHead().u8({2}).i32(2).u8({13, 2}).b, "outside an array"},
        {"null run beyond the array", Bytes().header().u8({16}).i32(1).i32(3).u8({13, 4}).u8({11}).b,
         "beyond the array"},
        {"primitive array longer than the file", Bytes().header().u8({15}).i32(1).i32(1000).u8({8}).i32(0).b,
         "array length"},
        {"negative array length", Bytes().header().u8({16}).i32(1).i32(-1).b, "negative array length"},
        {"rectangular array", Bytes().header().u8({7}).i32(1).u8({2}).i32(2).b, "multi-dimensional"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult r = Read(c.bytes);
        EXPECT_FALSE(r.graph);
        // Matching the message shows that a stream was refused for its own reason and not for some
        // earlier one.
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    }
}

TEST(Nrbf, InlineNestingIsBounded) {
    auto nested = [](int depth) {
        Bytes b;
        b.header().u8({12}).i32(100000).str("L");
        // Each level is a struct-like inline object whose one member holds the next level.
        b.u8({5}).i32(1).str("C").i32(1).str("next").u8({2}).i32(100000);
        // Each turn adds nine bytes: record 1, a new id, and class data from object 1. Ids up to
        // depth are taken this way, so the library uses 100000 to stay clear of them.
        for (int i = 2; i <= depth; ++i) b.u8({1}).i32(i).i32(1);
        b.u8({10}).u8({11});
        return b.b;
    };
    // Twenty levels must pass and 10000 must fail; the test leaves open where between them the
    // limit lies.
    EXPECT_TRUE(Read(nested(20)).graph);
    ReadResult deep = Read(nested(10000));
    EXPECT_FALSE(deep.graph);
    EXPECT_NE(deep.error.find("nested too deeply"), std::string::npos) << deep.error;
}

TEST(Nrbf, EveryProperPrefixIsRejected) {
    Graph g;
    auto cls = Class("C", kSer, {"s", "n", "list"},
                     {TypeInfo::String(), TypeInfo::Primitive(PrimitiveType::Single),
                      TypeInfo{BinaryType::ObjectArray, PrimitiveType::Int32, {}, {}}});
    Object* list = g.NewArray(TypeInfo{BinaryType::Object, PrimitiveType::Int32, {}, {}}, 300);
    g.root = g.NewClass(cls);
    g.root->members = {Value::Ref(g.NewString(std::string(200, 'q'))), Value::Single(1.f), Value::Ref(list)};
    // Filling only slots 3 and 299 leaves runs of 3 and 295 nulls, so the prefixes cut through
    // both the one-byte and the four-byte run record. Slot 3 also closes a cycle to the root.
    list->SetElement(3, Value::Ref(g.root));
    list->SetElement(299, Value::Int32(5));
    const std::vector<uint8_t> bytes = Write(g);
    // Unless the whole stream reads, refusing its prefixes would prove nothing. The longest prefix
    // below lacks only the final message end byte.
    ASSERT_TRUE(Read(bytes).graph);
    for (size_t n = 0; n < bytes.size(); ++n) {
        ReadResult r = Read(std::span<const uint8_t>(bytes.data(), n));
        ASSERT_FALSE(r.graph) << "prefix of " << n << " bytes accepted";
        ASSERT_FALSE(r.error.empty());
    }
}

}  // namespace
