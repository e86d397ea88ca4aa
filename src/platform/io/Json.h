// Json: a read-only JSON tree for the game's code, which reads each value as text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

// One node of a parsed document; copies share the document. A node that does not exist (a missing
// key, an index out of range, a failed parse) is "absent": it has no kind and reads as "".
//
//   Json reply = Json::Parse(body);
//   if (reply.IsObject() && reply.Has("api")) version = reply["api"].Text();
class Json {
public:
    enum class Kind { Absent, Null, Bool, Number, String, Array, Object };

    Json() = default;

    // The document in `text`, or an absent node when it is not JSON. Bodies of the game's server are
    // small; nesting deeper than 64 levels is refused as not JSON.
    static Json Parse(std::string_view text);

    Kind kind() const { return kind_; }
    bool IsPresent() const { return kind_ != Kind::Absent; }
    bool IsObject() const { return kind_ == Kind::Object; }
    bool IsArray() const { return kind_ == Kind::Array; }
    bool IsNull() const { return kind_ == Kind::Null; }

    // Whether an object has `key` (whatever its value).
    bool Has(const std::string& key) const;
    // The member `key` of an object, else an absent node.
    Json operator[](const std::string& key) const;
    // Element count of an array, member count of an object, else 0.
    std::size_t Size() const;
    // Element `index` of an array, else an absent node.
    Json At(std::size_t index) const;
    // Member names of an object, in document order.
    std::vector<std::string> Keys() const;

    // The value as text: a string's characters, a number in decimal, "true"/"false",
    // "null" for null, compact JSON for arrays and objects, "" when absent.
    std::string Text() const;

private:
    struct Doc;
    Json(std::shared_ptr<const Doc> doc, const void* node);

    std::shared_ptr<const Doc> doc_;
    const void* node_ = nullptr;  // the nlohmann value inside doc_
    Kind kind_ = Kind::Absent;
};

}  // namespace eng
