// Nrbf: the MS-NRBF record reader and writer.
#include "platform/io/Nrbf.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace eng::nrbf {

namespace {

// Converts between a flat stream of typed records and a Graph of linked objects. Reader walks the
// records once, registers each object under its id, and fills in references after the last record,
// since a reference may come before its target. Writer goes the other way: it numbers objects when
// they are first mentioned and writes them from a queue, starting at the root. Both keep arrays
// sparse, storing only the non-null slots of non-primitive arrays and packing the gaps into null
// runs. The model functions at the end build and query the objects that both sides share.
enum RecordType : uint8_t {
    kHeader = 0,
    kClassWithId = 1,
    kSystemClassWithMembers = 2,
    kClassWithMembers = 3,
    kSystemClassWithMembersAndTypes = 4,
    kClassWithMembersAndTypes = 5,
    kObjectString = 6,
    kBinaryArray = 7,
    kMemberPrimitiveTyped = 8,
    kMemberReference = 9,
    kObjectNull = 10,
    kMessageEnd = 11,
    kLibrary = 12,
    kObjectNullMultiple256 = 13,
    kObjectNullMultiple = 14,
    kArraySinglePrimitive = 15,
    kArraySingleObject = 16,
    kArraySingleString = 17,
};

// Nested inline objects (value types) recurse; a forged file must not exhaust the stack.
constexpr int kMaxNesting = 64;

// Byte size of a fixed-size primitive; 0 for the variable-size ones (Char, Decimal) and invalid codes.
int FixedSize(PrimitiveType t) {
    switch (t) {
        case PrimitiveType::Boolean:
        case PrimitiveType::Byte:
        case PrimitiveType::SByte:
            return 1;
        case PrimitiveType::Int16:
        case PrimitiveType::UInt16:
            return 2;
        case PrimitiveType::Int32:
        case PrimitiveType::UInt32:
        case PrimitiveType::Single:
            return 4;
        case PrimitiveType::Int64:
        case PrimitiveType::UInt64:
        case PrimitiveType::Double:
        case PrimitiveType::TimeSpan:
        case PrimitiveType::DateTime:
            return 8;
        default:
            // Callers test for this 0 to send Char and Decimal to their text form.
            return 0;
    }
}

bool IsValidPrimitive(uint8_t code) {
    const auto t = static_cast<PrimitiveType>(code);
    return FixedSize(t) > 0 || t == PrimitiveType::Char || t == PrimitiveType::Decimal;
}

// True for the records that define an object with an id of its own. References, nulls and typed
// primitives are excluded, because they may only fill a member or element slot.
bool IsObjectRecord(uint8_t type) {
    switch (type) {
        case kClassWithId:
        case kSystemClassWithMembers:
        case kClassWithMembers:
        case kSystemClassWithMembersAndTypes:
        case kClassWithMembersAndTypes:
        case kObjectString:
        case kBinaryArray:
        case kArraySinglePrimitive:
        case kArraySingleObject:
        case kArraySingleString:
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------------------------------
// [SECTION] Reader

class Reader {
public:
    // Keeps a view and not a copy, so the bytes must outlive the Reader. Text is copied out while
    // reading, so the finished graph does not need them.
    explicit Reader(std::span<const uint8_t> bytes) : b_(bytes) {}

    // Good for one call, since success moves the graph out. On failure the partly built graph
    // stays behind in the Reader and only the error text is returned.
    ReadResult Run() {
        ReadResult result;
        if (!ReadAll()) {
            result.error = error_;
            return result;
        }
        result.graph = std::move(g_);
        return result;
    }

private:
    // A reference whose target was not yet looked up. The slot is kept as a position and not as a
    // pointer to the Value, because the elements vector may reallocate as it grows. For an
    // element, it is the position in that sparse vector, not the array index.
    struct Pending {
        Object* owner;
        bool element;
        size_t slot;
        int32_t id;
    };

    // Reads the header, then records up to the end marker, then links references and finds the
    // root. Bytes after the end marker are not looked at.
    bool ReadAll() {
        uint8_t type = 0;
        if (!U8(type)) return false;
        if (type != kHeader) return Fail("not a serialised object graph (no header record)");
        // The four numbers must be read in this order. The header id is consumed but not checked.
        int32_t rootId = 0, headerId = 0, major = 0, minor = 0;
        if (!I32(rootId) || !I32(headerId) || !I32(major) || !I32(minor)) return false;
        if (major != 1 || minor != 0) return Fail("unsupported format version");

        for (;;) {
            // Remembers where the record starts, so that the error names the type byte and not the
            // byte after it.
            const size_t at = pos_;
            if (!U8(type)) return false;
            if (type == kMessageEnd) break;
            if (type == kLibrary) {
                if (!ReadLibrary()) return false;
                continue;
            }
            if (!IsObjectRecord(type)) return FailAt(at, "unexpected record type " + std::to_string(type));
            Object* o = nullptr;
            if (!ReadObjectRecord(type, 0, o)) return false;
        }

        // Linking waits until every record is read, because a member may refer to object 7 long
        // before the record of object 7 appears. An id that was never defined fails the whole read
        // instead of turning into null.
        for (const Pending& p : pending_) {
            auto it = ids_.find(p.id);
            if (it == ids_.end()) return Fail("reference to missing object " + std::to_string(p.id));
            Value& v = p.element ? p.owner->elements[p.slot].second : p.owner->members[p.slot];
            v.object = it->second;
        }
        // The root is looked up last as well, since its record need not be the first.
        auto root = ids_.find(rootId);
        if (root == ids_.end()) return Fail("root object " + std::to_string(rootId) + " missing");
        g_.root = root->second;
        return true;
    }

    // --- bytes -------------------------------------------------------------------------------------

    size_t Left() const { return b_.size() - pos_; }

    bool Fail(const std::string& what) { return FailAt(pos_, what); }
    bool FailAt(size_t at, const std::string& what) {
        // Keeps the first error only. It returns false so that callers can fail and return in one
        // statement.
        if (error_.empty()) error_ = "byte " + std::to_string(at) + ": " + what;
        return false;
    }
    // Compares with the bytes left instead of adding n to pos_, so a huge n cannot overflow the
    // test.
    bool Need(size_t n, const char* what) {
        if (Left() < n) return Fail(std::string("truncated ") + what);
        return true;
    }

    bool U8(uint8_t& v) {
        if (!Need(1, "record")) return false;
        v = b_[pos_++];
        return true;
    }
    // Assembles a little-endian value of up to 8 bytes: 2C 01 00 00 gives 0x12C, or 300. Unused
    // high bits stay zero, so signed and floating-point values are held as raw bit patterns.
    bool Bits(int size, uint64_t& v) {
        if (!Need(size, "value")) return false;
        v = 0;
        for (int i = 0; i < size; ++i) v |= uint64_t{b_[pos_ + i]} << (8 * i);
        pos_ += size;
        return true;
    }
    bool I32(int32_t& v) {
        uint64_t bits = 0;
        if (!Bits(4, bits)) return false;
        // Passing through uint32_t keeps the bit pattern, so FF FF FF FF becomes -1.
        v = static_cast<int32_t>(static_cast<uint32_t>(bits));
        return true;
    }
    // A count of items that each take at least one byte cannot exceed the bytes left.
    bool Count(int32_t& v, const char* what) {
        if (!I32(v)) return false;
        if (v < 0) return Fail(std::string("negative ") + what);
        // Lets callers size their vectors from the count at once: with 10 bytes left, a count of
        // 11 is refused before any memory is taken.
        if (static_cast<size_t>(v) > Left()) return Fail(std::string(what) + " larger than the file");
        return true;
    }
    // The length comes first in groups of 7 bits, lowest group first, with the high bit set on
    // each byte but the last. AC 02 is 0x2C + (2 << 7) = 44 + 256 = 300.
    bool String(std::string& s) {
        uint32_t length = 0;
        for (int shift = 0;; shift += 7) {
            uint8_t byte = 0;
            if (!Need(1, "string length")) return false;
            byte = b_[pos_++];
            // The fifth byte may add only 3 bits, which caps the length at 31 bits.
            if (shift == 28 && byte > 0x07) return Fail("string length out of range");
            length |= uint32_t{byte & 0x7Fu} << shift;
            if (!(byte & 0x80)) break;
            if (shift == 28) return Fail("string length out of range");
        }
        if (!Need(length, "string")) return false;
        s.assign(reinterpret_cast<const char*>(b_.data() + pos_), length);
        pos_ += length;
        return true;
    }

    // Fixed-size types end up in bits, Char and Decimal in text.
    bool ReadPrimitive(PrimitiveType t, Primitive& p) {
        p.type = t;
        if (int size = FixedSize(t)) return Bits(size, p.bits);
        if (t == PrimitiveType::Decimal) return String(p.text);
        if (t == PrimitiveType::Char) {
            if (!Need(1, "char")) return false;
            const uint8_t lead = b_[pos_];
            // The lead byte of a UTF-8 character tells its length: 0x41 means 1 byte, 0xC3 means
            // 2. Values from 0x80 to 0xBF only continue a character, so they give 0 and are
            // refused as a start.
            const size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
            if (n == 0) return Fail("bad char encoding");
            if (!Need(n, "char")) return false;
            p.text.assign(reinterpret_cast<const char*>(b_.data() + pos_), n);
            pos_ += n;
            return true;
        }
        return Fail("bad primitive type");
    }

    // Checks the code before the cast, so no unknown type enters the graph from a type byte.
    bool PrimitiveCode(PrimitiveType& t) {
        uint8_t code = 0;
        if (!U8(code)) return false;
        if (!IsValidPrimitive(code)) return Fail("bad primitive type " + std::to_string(code));
        t = static_cast<PrimitiveType>(code);
        return true;
    }

    // --- records ------------------------------------------------------------------------------------

    bool Register(int32_t id, Object* o) {
        if (!ids_.emplace(id, o).second) return Fail("object id " + std::to_string(id) + " used twice");
        return true;
    }

    bool ReadLibrary() {
        int32_t id = 0;
        std::string name;
        if (!I32(id) || !String(name)) return false;
        if (!libraries_.emplace(id, std::move(name)).second)
            return Fail("library id " + std::to_string(id) + " used twice");
        return true;
    }

    // Replaces the id with the library's name, so ClassInfo and TypeInfo do not depend on the
    // numbering of this stream. The library record must already have been read.
    bool LibraryName(std::string& name) {
        int32_t id = 0;
        if (!I32(id)) return false;
        auto it = libraries_.find(id);
        if (it == libraries_.end()) return Fail("unknown library id " + std::to_string(id));
        name = it->second;
        return true;
    }

    // Reads the extra data that follows some kinds: a primitive code, a class name, or a class
    // name with a library id. The other kinds have none, so nothing is consumed for them.
    bool ReadTypeInfo(BinaryType kind, TypeInfo& t) {
        t.kind = kind;
        switch (kind) {
            case BinaryType::Primitive:
            case BinaryType::PrimitiveArray:
                return PrimitiveCode(t.primitive);
            case BinaryType::SystemClass:
                return String(t.className);
            case BinaryType::Class:
                return String(t.className) && LibraryName(t.library);
            default:
                return true;
        }
    }

    bool BinaryTypeCode(BinaryType& kind) {
        uint8_t code = 0;
        if (!U8(code)) return false;
        // Relies on PrimitiveArray having the highest valid code.
        if (code > static_cast<uint8_t>(BinaryType::PrimitiveArray))
            return Fail("bad member type " + std::to_string(code));
        kind = static_cast<BinaryType>(code);
        return true;
    }

    // Reads the rest of a record whose type byte is already consumed. It serves both top-level
    // records and objects written inline in a slot; depth counts how many objects enclose this
    // one.
    bool ReadObjectRecord(uint8_t type, int depth, Object*& out) {
        switch (type) {
            case kClassWithId: {
                int32_t id = 0, metadataId = 0;
                if (!I32(id) || !I32(metadataId)) return false;
                // Class layouts are filed under the id of the first object that carried them.
                // Later objects share that same ClassInfo, which also lets Writer recognise the
                // class by its pointer.
                auto it = metadata_.find(metadataId);
                if (it == metadata_.end())
                    return Fail("class metadata " + std::to_string(metadataId) + " unknown");
                return ReadClassValues(id, it->second, depth, out);
            }
            case kSystemClassWithMembers:
            case kClassWithMembers:
            case kSystemClassWithMembersAndTypes:
            case kClassWithMembersAndTypes: {
                const bool typed =
                    type == kSystemClassWithMembersAndTypes || type == kClassWithMembersAndTypes;
                const bool system =
                    type == kSystemClassWithMembers || type == kSystemClassWithMembersAndTypes;
                int32_t id = 0, count = 0;
                auto cls = std::make_shared<ClassInfo>();
                if (!I32(id) || !String(cls->name) || !Count(count, "member count")) return false;
                cls->memberNames.resize(count);
                for (auto& name : cls->memberNames)
                    if (!String(name)) return false;
                cls->memberTypes.resize(count);
                if (typed) {
                    for (auto& t : cls->memberTypes)
                        if (!BinaryTypeCode(t.kind)) return false;
                    // A second pass is needed because the stream holds all the kind codes first
                    // and the extra data for them afterwards.
                    for (auto& t : cls->memberTypes)
                        if (!ReadTypeInfo(t.kind, t)) return false;
                }
                if (!system && !LibraryName(cls->library)) return false;
                // Filed before the values are read, so an object nested in these values can
                // already name this class by id.
                if (!metadata_.emplace(id, cls).second)
                    return Fail("class metadata " + std::to_string(id) + " defined twice");
                return ReadClassValues(id, cls, depth, out);
            }
            case kObjectString: {
                int32_t id = 0;
                std::string text;
                if (!I32(id) || !String(text)) return false;
                out = g_.NewString(std::move(text));
                return Register(id, out);
            }
            case kBinaryArray: {
                int32_t id = 0, rank = 0, length = 0;
                uint8_t shape = 0;
                if (!I32(id) || !U8(shape) || !I32(rank)) return false;
                // Each accepted shape is read as a one-dimensional array, given the rank test
                // below.
                if (shape > 5) return Fail("bad array shape " + std::to_string(shape));
                if (rank != 1) return Fail("multi-dimensional arrays are not supported");
                if (!I32(length)) return false;
                // Not compared with the bytes left, because a null run covers many slots cheaply:
                // 1000 nulls take 5 bytes, a type byte and a 4-byte count.
                if (length < 0) return Fail("negative array length");
                // Shapes 3 to 5 carry a lower bound here. It must be consumed to keep the position
                // in step, but it is not stored, so indexes in the graph start at 0.
                if (shape >= 3) {
                    int32_t lowerBound = 0;
                    if (!I32(lowerBound)) return false;
                }
                TypeInfo element;
                if (!BinaryTypeCode(element.kind) || !ReadTypeInfo(element.kind, element)) return false;
                out = g_.NewArray(element, length);
                // Registering first makes a repeated id fail before any element is read.
                return Register(id, out) && ReadElements(out, depth);
            }
            case kArraySinglePrimitive: {
                int32_t id = 0, length = 0;
                PrimitiveType p{};
                // Count applies here because a primitive element takes at least one byte and has
                // no null runs.
                if (!I32(id) || !Count(length, "array length") || !PrimitiveCode(p)) return false;
                out = g_.NewArray(TypeInfo::Primitive(p), length);
                return Register(id, out) && ReadElements(out, depth);
            }
            case kArraySingleObject:
            case kArraySingleString: {
                int32_t id = 0, length = 0;
                if (!I32(id) || !I32(length)) return false;
                if (length < 0) return Fail("negative array length");
                TypeInfo element;
                element.kind = type == kArraySingleString ? BinaryType::String : BinaryType::Object;
                out = g_.NewArray(element, length);
                return Register(id, out) && ReadElements(out, depth);
            }
            default:
                return Fail("unexpected record type " + std::to_string(type));
        }
    }

    bool ReadClassValues(int32_t id, std::shared_ptr<const ClassInfo> cls, int depth, Object*& out) {
        // Every member value takes at least one byte.
        if (cls->memberTypes.size() > Left()) return Fail("truncated class members");
        out = g_.NewClass(cls);
        if (!Register(id, out)) return false;
        // Sized once up front, so the reference to members[i] passed below stays valid while
        // nested objects are read.
        out->members.resize(cls->memberTypes.size());
        for (size_t i = 0; i < cls->memberTypes.size(); ++i) {
            int64_t nullRun = 0;
            // The null pointer means that no slot count exists, so ReadValue refuses null runs
            // among members.
            if (!ReadValue(cls->memberTypes[i], depth, out->members[i], nullptr, &nullRun)) return false;
            // An Object kind with a null pointer marks an unresolved reference. It must be queued
            // now, as the next reference read overwrites pendingId_.
            if (out->members[i].kind == Value::Kind::Object && !out->members[i].object)
                pending_.push_back({out, false, i, pendingId_});
        }
        return true;
    }

    // Reads one member or element value. Null runs are accepted only where nullRun is given a slot count
    // (array elements); a reference is left pending in pendingId_ with object still null.
    bool ReadValue(const TypeInfo& t, int depth, Value& v, const int64_t* slotsLeft, int64_t* nullRun) {
        *nullRun = 0;
        // A slot declared as primitive has no record byte in front of it; the raw value follows
        // directly.
        if (t.kind == BinaryType::Primitive) {
            v.kind = Value::Kind::Primitive;
            return ReadPrimitive(t.primitive, v.primitive);
        }
        for (;;) {
            const size_t at = pos_;
            uint8_t type = 0;
            if (!U8(type)) return false;
            switch (type) {
                case kLibrary:
                    if (!ReadLibrary()) return false;
                    // A library record fills no slot, so the loop goes on to the record behind it.
                    continue;
                case kObjectNull:
                    v = Value::Null();
                    return true;
                case kMemberReference:
                    // Clears the value first, then sets the kind alone, which makes the unresolved
                    // mark that callers look for.
                    v = Value::Null();
                    v.kind = Value::Kind::Object;
                    return I32(pendingId_);
                // A primitive in a slot not declared as one, so it brings its own type code.
                case kMemberPrimitiveTyped: {
                    PrimitiveType p{};
                    v.kind = Value::Kind::Primitive;
                    return PrimitiveCode(p) && ReadPrimitive(p, v.primitive);
                }
                case kObjectNullMultiple256:
                case kObjectNullMultiple: {
                    // A run fills several slots, which only an array can skip over.
                    if (!slotsLeft) return FailAt(at, "null run outside an array");
                    int32_t n = 0;
                    if (type == kObjectNullMultiple256) {
                        uint8_t small = 0;
                        if (!U8(small)) return false;
                        n = small;
                    } else if (!I32(n)) {
                        return false;
                    }
                    // A run of 0 is refused too, so that ReadElements advances on every pass. With
                    // 4 slots left, a run of 5 is refused.
                    if (n < 1 || n > *slotsLeft) return FailAt(at, "null run beyond the array");
                    *nullRun = n;
                    v = Value::Null();
                    return true;
                }
                default:
                    if (!IsObjectRecord(type))
                        return FailAt(at, "unexpected record type " + std::to_string(type));
                    // Top-level objects have depth 0. One at depth 64 can still be read, but it
                    // may not hold another inline object.
                    if (depth >= kMaxNesting) return FailAt(at, "objects nested too deeply");
                    {
                        Object* o = nullptr;
                        if (!ReadObjectRecord(type, depth + 1, o)) return false;
                        v = Value::Ref(o);
                    }
                    return true;
            }
        }
    }

    // Fills elements in rising index order, which Element, SetElement and WriteArray depend on.
    bool ReadElements(Object* array, int depth) {
        const int32_t length = array->length;
        if (array->elementType.kind == BinaryType::Primitive) {
            // Checked again before reserve, since the length was first compared while the type
            // code was still unread.
            if (static_cast<size_t>(length) > Left()) return Fail("truncated array");
            array->elements.reserve(length);
            for (int32_t i = 0; i < length; ++i) {
                Value v;
                v.kind = Value::Kind::Primitive;
                if (!ReadPrimitive(array->elementType.primitive, v.primitive)) return false;
                array->elements.emplace_back(i, std::move(v));
            }
            return true;
        }
        for (int64_t i = 0; i < length;) {
            // For length 5, a run of 3 at the start moves i to 3; the next value is stored with
            // index 3, and one slot is left.
            const int64_t slotsLeft = length - i;
            int64_t nullRun = 0;
            Value v;
            if (!ReadValue(array->elementType, depth, v, &slotsLeft, &nullRun)) return false;
            if (nullRun > 0) {
                i += nullRun;
                continue;
            }
            if (v.kind != Value::Kind::Null) {
                // Worked out before v is moved from in the next statement.
                const bool unresolved = v.kind == Value::Kind::Object && !v.object;
                array->elements.emplace_back(static_cast<int32_t>(i), std::move(v));
                // size() - 1 is the position in the sparse vector, which differs from i as soon as
                // a null was skipped.
                if (unresolved) pending_.push_back({array, true, array->elements.size() - 1, pendingId_});
            }
            ++i;
        }
        return true;
    }

    std::span<const uint8_t> b_;
    size_t pos_ = 0;
    std::string error_;
    Graph g_;
    // Plain pointers into objects that g_ owns; they stay valid when the vector of owners grows.
    std::unordered_map<int32_t, Object*> ids_;
    std::unordered_map<int32_t, std::shared_ptr<const ClassInfo>> metadata_;
    std::unordered_map<int32_t, std::string> libraries_;
    std::vector<Pending> pending_;
    // Holds the id of the latest reference, and means something only right after ReadValue returns
    // an unresolved one.
    int32_t pendingId_ = 0;
};

// ---------------------------------------------------------------------------------------------------
// [SECTION] Writer

class Writer {
public:
    // Good for one call, as the numbering and the list of written classes are not reset. A graph
    // without a root gives no bytes at all, not even a header.
    std::vector<uint8_t> Run(const Graph& g) {
        if (!g.root) return {};
        bool isNew = false;
        // Numbered first, so the root gets id 1.
        const int32_t rootId = IdOf(g.root, isNew);
        U8(kHeader);
        I32(rootId);
        // Fills the header id, which Reader does not check; the 1 and 0 after it are the version
        // that Reader demands.
        I32(-1);
        I32(1);
        I32(0);
        queue_.push_back(g.root);
        // A queue in place of recursion keeps the stack flat for long chains of objects. Writing
        // an object may append more to the queue.
        while (!queue_.empty()) {
            const Object* o = queue_.front();
            queue_.pop_front();
            WriteObject(o);
        }
        U8(kMessageEnd);
        // out_ is a member, so without the move it would be copied.
        return std::move(out_);
    }

private:
    void U8(uint8_t v) { out_.push_back(v); }
    void Bits(int size, uint64_t v) {
        for (int i = 0; i < size; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void I32(int32_t v) { Bits(4, static_cast<uint32_t>(v)); }
    // Mirrors Reader's String: 300 becomes AC 02. The loop body runs at least once, so an empty
    // string still gets its single zero length byte.
    void String(std::string_view s) {
        uint32_t n = static_cast<uint32_t>(s.size());
        do {
            uint8_t byte = n & 0x7F;
            n >>= 7;
            if (n) byte |= 0x80;
            out_.push_back(byte);
        } while (n);
        out_.insert(out_.end(), s.begin(), s.end());
    }
    // The slot's type t decides the layout, not p.type, so the bytes match what was declared for
    // the slot.
    void WritePrimitive(PrimitiveType t, const Primitive& p) {
        if (int size = FixedSize(t)) {
            Bits(size, p.bits);
        } else if (t == PrimitiveType::Decimal) {
            String(p.text);
        } else if (p.text.empty()) {
            U8(0);  // a Char must take at least one byte
        } else {
            out_.insert(out_.end(), p.text.begin(), p.text.end());
        }
    }

    // Returns the object's id, giving it the next free one on first sight. isNew tells the caller
    // that the object still has to be written or queued.
    int32_t IdOf(const Object* o, bool& isNew) {
        auto [it, inserted] = ids_.emplace(o, next_);
        isNew = inserted;
        if (inserted) ++next_;
        return it->second;
    }

    // Writes the library record the first time a name is used. It must be called between records,
    // because the bytes go out at once. Library ids come from the same counter as object ids.
    int32_t Library(const std::string& name) {
        auto it = libraries_.find(name);
        if (it != libraries_.end()) return it->second;
        const int32_t id = next_++;
        libraries_.emplace(name, id);
        U8(kLibrary);
        I32(id);
        String(name);
        return id;
    }

    void WriteTypeInfo(const TypeInfo& t) {
        switch (t.kind) {
            case BinaryType::Primitive:
            case BinaryType::PrimitiveArray:
                U8(static_cast<uint8_t>(t.primitive));
                break;
            case BinaryType::SystemClass:
                String(t.className);
                break;
            case BinaryType::Class:
                String(t.className);
                // at() throws for an unknown name, so WriteClass and WriteArray call Library for
                // the type before they start their record.
                I32(libraries_.at(t.library));
                break;
            default:
                break;
        }
    }

    void WriteObject(const Object* o) {
        bool isNew = false;
        // The object got its id before it was queued, so this only looks it up.
        const int32_t id = IdOf(o, isNew);
        switch (o->kind) {
            case Object::Kind::String:
                U8(kObjectString);
                I32(id);
                String(o->text);
                break;
            case Object::Kind::Class:
                WriteClass(id, *o);
                break;
            case Object::Kind::Array:
                WriteArray(id, *o);
                break;
        }
    }

    void WriteClass(int32_t id, const Object& o) {
        const ClassInfo& cls = *o.cls;
        int32_t libraryId = 0;
        // All libraries go out before the type byte below; a library record in the middle of the
        // class record would break its layout.
        if (!cls.library.empty()) libraryId = Library(cls.library);
        for (const TypeInfo& t : cls.memberTypes)
            if (t.kind == BinaryType::Class) Library(t.library);

        // Classes are matched by the address of their ClassInfo and not by name. Objects meant to
        // share one definition must therefore share the pointer.
        auto known = metadata_.find(&cls);
        if (known != metadata_.end()) {
            U8(kClassWithId);
            I32(id);
            I32(known->second);
        } else {
            metadata_.emplace(&cls, id);
            U8(cls.library.empty() ? kSystemClassWithMembersAndTypes : kClassWithMembersAndTypes);
            I32(id);
            String(cls.name);
            I32(static_cast<int32_t>(cls.memberNames.size()));
            for (const auto& name : cls.memberNames) String(name);
            // All kind codes first, then the extra data, in the order in which Reader makes its
            // two passes.
            for (const auto& t : cls.memberTypes) U8(static_cast<uint8_t>(t.kind));
            for (const auto& t : cls.memberTypes) WriteTypeInfo(t);
            if (!cls.library.empty()) I32(libraryId);
        }
        for (size_t i = 0; i < cls.memberTypes.size(); ++i) {
            // Reader expects one value per declared member, so an object with too few members is
            // padded and surplus ones are not written.
            const Value v = i < o.members.size() ? o.members[i] : Value::Null();
            WriteValue(cls.memberTypes[i], v);
        }
    }

    void WriteArray(int32_t id, const Object& a) {
        const TypeInfo& element = a.elementType;
        if (element.kind == BinaryType::Primitive) {
            U8(kArraySinglePrimitive);
            I32(id);
            I32(a.length);
            U8(static_cast<uint8_t>(element.primitive));
            auto next = a.elements.begin();
            // Primitive arrays have no null runs, so every slot is written. With length 4 and only
            // index 1 stored, the output is a default, the value and two defaults.
            for (int32_t i = 0; i < a.length; ++i) {
                Primitive p{element.primitive, 0, {}};
                if (next != a.elements.end() && next->first == i) p = (next++)->second.primitive;
                WritePrimitive(element.primitive, p);
            }
            return;
        }
        if (element.kind == BinaryType::String || element.kind == BinaryType::Object) {
            U8(element.kind == BinaryType::String ? kArraySingleString : kArraySingleObject);
            I32(id);
            I32(a.length);
        } else {
            // Must come before the type byte, as WriteTypeInfo only looks the library id up.
            if (element.kind == BinaryType::Class) Library(element.library);
            U8(kBinaryArray);
            I32(id);
            U8(0);  // single-dimensional, zero-based
            I32(1);
            I32(a.length);
            U8(static_cast<uint8_t>(element.kind));
            WriteTypeInfo(element);
        }
        // The first slot not yet written; the slots from here up to the next stored value are
        // nulls.
        int32_t next = 0;
        // Picks the shortest record for the gap. With length 300 and values at 0 and 4, the gaps
        // are 3 nulls, packed with a one-byte count, and then 295, which need the 4-byte count. A
        // gap of 0 writes nothing.
        auto flushNulls = [&](int32_t upTo) {
            int32_t n = upTo - next;
            if (n == 1) {
                U8(kObjectNull);
            } else if (n > 1 && n < 256) {
                U8(kObjectNullMultiple256);
                U8(static_cast<uint8_t>(n));
            } else if (n >= 256) {
                U8(kObjectNullMultiple);
                I32(n);
            }
        };
        for (const auto& [index, v] : a.elements) {
            // Nulls that are stored explicitly leave next unchanged, so they merge into the
            // surrounding gap.
            if (v.kind == Value::Kind::Null || (v.kind == Value::Kind::Object && !v.object)) continue;
            flushNulls(index);
            WriteValue(element, v);
            next = index + 1;
        }
        // Covers the nulls after the last stored value, or the whole array if it has none.
        flushNulls(a.length);
    }

    // Writes one slot in the form that ReadValue expects for the same declared type.
    void WriteValue(const TypeInfo& t, const Value& v) {
        if (t.kind == BinaryType::Primitive) {
            WritePrimitive(t.primitive, v.primitive);
            return;
        }
        if (v.kind == Value::Kind::Null || (v.kind == Value::Kind::Object && !v.object)) {
            U8(kObjectNull);
            return;
        }
        if (v.kind == Value::Kind::Primitive) {
            U8(kMemberPrimitiveTyped);
            U8(static_cast<uint8_t>(v.primitive.type));
            WritePrimitive(v.primitive.type, v.primitive);
            return;
        }
        bool isNew = false;
        const int32_t id = IdOf(v.object, isNew);
        // A string is written in place at its first mention and referred to by id after that. It
        // holds no references, so this cannot recurse.
        if (isNew && v.object->kind == Object::Kind::String) {
            U8(kObjectString);
            I32(id);
            String(v.object->text);
            return;
        }
        // Queued only when new, so shared objects are written once and cycles come to an end. The
        // reference may precede the object's record, which Reader resolves at the end.
        if (isNew) queue_.push_back(v.object);
        U8(kMemberReference);
        I32(id);
    }

    std::vector<uint8_t> out_;
    std::unordered_map<const Object*, int32_t> ids_;
    std::unordered_map<const ClassInfo*, int32_t> metadata_;
    std::unordered_map<std::string, int32_t> libraries_;
    std::deque<const Object*> queue_;
    // The next free id, shared by objects and libraries.
    int32_t next_ = 1;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// [SECTION] Model

int ClassInfo::MemberIndex(std::string_view member) const {
    // The first match wins if a name occurs twice.
    for (size_t i = 0; i < memberNames.size(); ++i)
        if (memberNames[i] == member) return static_cast<int>(i);
    return -1;
}

Value Value::Bool(bool v) {
    Value r;
    r.kind = Kind::Primitive;
    r.primitive = {PrimitiveType::Boolean, v ? 1u : 0u, {}};
    return r;
}

Value Value::Int32(int32_t v) {
    Value r;
    r.kind = Kind::Primitive;
    // The uint32_t cast stops a negative number from filling the upper 32 bits: -1 is held as
    // 0xFFFFFFFF, just as Reader would store it.
    r.primitive = {PrimitiveType::Int32, static_cast<uint32_t>(v), {}};
    return r;
}

Value Value::Single(float v) {
    uint32_t bits = 0;
    // Copies the bit pattern; a cast would convert the number, turning 1.5 into 1.
    std::memcpy(&bits, &v, sizeof bits);
    Value r;
    r.kind = Kind::Primitive;
    r.primitive = {PrimitiveType::Single, bits, {}};
    return r;
}

Value Value::Ref(Object* o) {
    Value r;
    // A null pointer becomes a plain Null, so it cannot be mistaken for an unresolved reference.
    r.kind = o ? Kind::Object : Kind::Null;
    r.object = o;
    return r;
}

std::optional<bool> Value::AsBool() const {
    if (kind != Kind::Primitive || primitive.type != PrimitiveType::Boolean) return std::nullopt;
    return primitive.bits != 0;
}

std::optional<int32_t> Value::AsInt32() const {
    // The type must match exactly: an Int16 or a Boolean gives nullopt and is not converted.
    if (kind != Kind::Primitive || primitive.type != PrimitiveType::Int32) return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(primitive.bits));
}

std::optional<float> Value::AsSingle() const {
    if (kind != Kind::Primitive || primitive.type != PrimitiveType::Single) return std::nullopt;
    const uint32_t bits = static_cast<uint32_t>(primitive.bits);
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Gives null for strings, arrays and unknown names. The pointer leads into members, so it is valid
// only while that vector is not resized.
const Value* Object::Member(std::string_view name) const {
    if (kind != Kind::Class || !cls) return nullptr;
    const int i = cls->MemberIndex(name);
    if (i < 0 || static_cast<size_t>(i) >= members.size()) return nullptr;
    return &members[i];
}

// A binary search over the sorted pairs. An index that is not stored gives Null, whether it is a
// gap or lies outside the array.
Value Object::Element(int32_t index) const {
    auto it = std::lower_bound(elements.begin(), elements.end(), index,
                               [](const auto& e, int32_t i) { return e.first < i; });
    if (it == elements.end() || it->first != index) return Value::Null();
    return it->second;
}

void Object::SetElement(int32_t index, Value v) {
    auto it = std::lower_bound(elements.begin(), elements.end(), index,
                               [](const auto& e, int32_t i) { return e.first < i; });
    if (it != elements.end() && it->first == index) {
        it->second = std::move(v);
    } else {
        // Inserting at the found position keeps the indexes rising and unique, which the searches
        // and WriteArray need.
        elements.emplace(it, index, std::move(v));
    }
}

// The graph owns each object through its own allocation, so the returned pointer survives later
// additions. It must not be deleted by the caller.
Object* Graph::Add(std::unique_ptr<Object> o) {
    objects_.push_back(std::move(o));
    return objects_.back().get();
}

Object* Graph::NewString(std::string text) {
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::String;
    o->text = std::move(text);
    return Add(std::move(o));
}

Object* Graph::NewClass(std::shared_ptr<const ClassInfo> cls) {
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::Class;
    o->cls = std::move(cls);
    return Add(std::move(o));
}

Object* Graph::NewArray(TypeInfo elementType, int32_t length) {
    auto o = std::make_unique<Object>();
    o->kind = Object::Kind::Array;
    o->elementType = std::move(elementType);
    // A negative length is turned into an empty array.
    o->length = std::max<int32_t>(length, 0);
    return Add(std::move(o));
}

std::vector<uint8_t> Write(const Graph& graph) {
    // A fresh Writer for each call, so ids start at 1 every time.
    return Writer().Run(graph);
}

ReadResult Read(std::span<const uint8_t> bytes) {
    return Reader(bytes).Run();
}

}  // namespace eng::nrbf
