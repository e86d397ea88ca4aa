// Json: the read-only tree over nlohmann's parser (kept out of every header).
#include "platform/io/Json.h"

#include <nlohmann/json.hpp>

namespace eng {

using Value = nlohmann::ordered_json;

// Turns text into one parsed tree and hands out small read-only views into it. Parse checks
// nesting depth first, then parses into a Doc that a shared_ptr owns. A view holds that pointer
// plus the address of one value, so a child keeps the whole document alive after its parent is
// gone. Lookups that fail give an absent view rather than an error, so they can be chained.
struct Json::Doc {
    Value root;
};

namespace {

constexpr int kMaxDepth = 64;

// Brackets outside strings nest at most kMaxDepth deep.
bool DepthWithinLimit(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // Skips the character after a backslash, so an escaped quote does not end the string
            // early.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // 64 open brackets pass and the 65th is refused. Matching of brackets is left to the
            // parser.
            if (++depth > kMaxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

Json::Kind KindOf(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null:
            return Json::Kind::Null;
        case Value::value_t::boolean:
            return Json::Kind::Bool;
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
        case Value::value_t::number_float:
            return Json::Kind::Number;
        case Value::value_t::string:
            return Json::Kind::String;
        case Value::value_t::array:
            return Json::Kind::Array;
        case Value::value_t::object:
            return Json::Kind::Object;
        default:
            return Json::Kind::Absent;
    }
}

const Value& V(const void* node) {
    return *static_cast<const Value*>(node);
}

}  // namespace

Json::Json(std::shared_ptr<const Doc> doc, const void* node)
    : doc_(std::move(doc)), node_(node), kind_(node_ ? KindOf(V(node_)) : Kind::Absent) {}

Json Json::Parse(std::string_view text) {
    if (!DepthWithinLimit(text)) return Json();
    auto doc = std::make_shared<Doc>();
    doc->root = Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (doc->root.is_discarded()) return Json();
    // Taken before doc is moved from; in the call itself, the move could come first and leave doc
    // null.
    const void* node = &doc->root;
    return Json(std::move(doc), node);
}

bool Json::Has(const std::string& key) const {
    return IsObject() && V(node_).contains(key);
}

Json Json::operator[](const std::string& key) const {
    if (!IsObject()) return Json();
    auto it = V(node_).find(key);
    if (it == V(node_).end()) return Json();
    // The address stays valid because the tree is not changed after parsing.
    return Json(doc_, &*it);
}

std::size_t Json::Size() const {
    return (IsObject() || IsArray()) ? V(node_).size() : 0;
}

Json Json::At(std::size_t index) const {
    // The const operator[] of nlohmann does no bounds check, so the index is tested here.
    if (!IsArray() || index >= V(node_).size()) return Json();
    return Json(doc_, &V(node_)[index]);
}

std::vector<std::string> Json::Keys() const {
    std::vector<std::string> keys;
    if (!IsObject()) return keys;
    for (auto it = V(node_).begin(); it != V(node_).end(); ++it) keys.push_back(it.key());
    return keys;
}

std::string Json::Text() const {
    switch (kind_) {
        case Kind::Absent:
            return "";
        case Kind::String:
            // Gives the bare characters, whereas dump would add quotes and escapes.
            return V(node_).get<std::string>();
        default:
            // Invalid UTF-8 in a nested string is replaced rather than thrown.
            return V(node_).dump(-1, ' ', false, Value::error_handler_t::replace);
    }
}

}  // namespace eng
