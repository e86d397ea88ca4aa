// Nrbf: reader and writer of the MS-NRBF binary serialisation format, over a small object-graph model.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace eng::nrbf {

// Usage: build a Graph (classes, strings, arrays linked by Value references) and Write it, or Read bytes
// into a Graph and walk it from root. Strings are objects, as in the format: an inline string record has an
// object id and may be referred to again.

enum class PrimitiveType : uint8_t {
    Boolean = 1,
    Byte = 2,
    Char = 3,
    Decimal = 5,
    Double = 6,
    Int16 = 7,
    Int32 = 8,
    Int64 = 9,
    SByte = 10,
    Single = 11,
    TimeSpan = 12,
    DateTime = 13,
    UInt16 = 14,
    UInt32 = 15,
    UInt64 = 16,
};

// Kind of a member or array element as the member-type tables give it.
enum class BinaryType : uint8_t {
    Primitive = 0,
    String = 1,
    Object = 2,
    SystemClass = 3,
    Class = 4,
    ObjectArray = 5,
    StringArray = 6,
    PrimitiveArray = 7,
};

struct TypeInfo {
    BinaryType kind = BinaryType::Object;
    PrimitiveType primitive = PrimitiveType::Int32;  // Primitive and PrimitiveArray only
    std::string className;                           // SystemClass and Class only
    std::string library;                             // Class only: the library's full name

    static TypeInfo Primitive(PrimitiveType p) { return {BinaryType::Primitive, p, {}, {}}; }
    static TypeInfo String() { return {BinaryType::String, PrimitiveType::Int32, {}, {}}; }
    static TypeInfo SystemClass(std::string name) {
        return {BinaryType::SystemClass, PrimitiveType::Int32, std::move(name), {}};
    }
    static TypeInfo Class(std::string name, std::string library) {
        return {BinaryType::Class, PrimitiveType::Int32, std::move(name), std::move(library)};
    }
};

// Shared by every object of one class; the writer sends the full metadata once per ClassInfo instance.
struct ClassInfo {
    std::string name;
    std::string library;  // empty: a class of the runtime's own library
    std::vector<std::string> memberNames;
    std::vector<TypeInfo> memberTypes;  // one per member name

    int MemberIndex(std::string_view member) const;
};

// A primitive as stored: fixed-size kinds keep their little-endian bits, Char and Decimal their text.
struct Primitive {
    PrimitiveType type = PrimitiveType::Int32;
    uint64_t bits = 0;
    std::string text;
};

struct Object;

struct Value {
    enum class Kind : uint8_t { Null, Primitive, Object };
    Kind kind = Kind::Null;
    Primitive primitive;
    Object* object = nullptr;

    static Value Null() { return {}; }
    static Value Bool(bool v);
    static Value Int32(int32_t v);
    static Value Single(float v);
    static Value Ref(Object* o);

    std::optional<bool> AsBool() const;
    std::optional<int32_t> AsInt32() const;
    std::optional<float> AsSingle() const;
};

struct Object {
    enum class Kind : uint8_t { String, Class, Array };
    Kind kind = Kind::Class;

    std::string text;  // String: UTF-8 bytes as stored

    std::shared_ptr<const ClassInfo> cls;  // Class
    std::vector<Value> members;            // Class: one per member, in member order

    TypeInfo elementType;  // Array
    int32_t length = 0;    // Array
    // Array: the slots that are not null, by ascending index. Kept sparse because a few bytes of
    // null-run records can describe an array of two billion slots.
    std::vector<std::pair<int32_t, Value>> elements;

    const Value* Member(std::string_view name) const;
    Value Element(int32_t index) const;
    void SetElement(int32_t index, Value v);
};

// Owns every object of one serialised graph.
class Graph {
public:
    Graph() = default;
    Graph(Graph&&) = default;
    Graph& operator=(Graph&&) = default;

    Object* NewString(std::string text);
    Object* NewClass(std::shared_ptr<const ClassInfo> cls);
    Object* NewArray(TypeInfo elementType, int32_t length);

    Object* root = nullptr;

private:
    Object* Add(std::unique_ptr<Object> o);
    std::deque<std::unique_ptr<Object>> objects_;
};

// Serialises the graph from its root as a standard writer does: ids in order of first sight, objects
// referred to by members written after their referrer in first-in first-out order, strings inline, a
// library record before the first record that names it, the full class record once per class and
// class-with-id records after it, null runs in arrays.
std::vector<uint8_t> Write(const Graph& graph);

struct ReadResult {
    std::optional<Graph> graph;
    std::string error;  // one line, set when graph is empty
};

// Reads one graph up to its message-end record; later bytes are ignored. Every length and count is
// checked against the bytes left before anything is allocated for it; any fault yields an error.
ReadResult Read(std::span<const uint8_t> bytes);

}  // namespace eng::nrbf
