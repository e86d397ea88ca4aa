// Serialisation of the replies' JSON objects.
#include "Json.h"

#include <cstring>

namespace gsrv {

// Only the field that kind names is read by dump(), so a value can be set again with another type:
// the old text is cleared here, while a number left behind by an earlier Int is ignored.
JsonObject::Value& JsonObject::Value::operator=(std::int64_t v) {
    kind = Kind::Int;
    number = v;
    text.clear();
    return *this;
}

JsonObject::Value& JsonObject::Value::operator=(std::string_view v) {
    kind = Kind::Text;
    text.assign(v);
    return *this;
}

JsonObject::Value& JsonObject::Value::operator=(std::nullptr_t) {
    kind = Kind::Null;
    text.clear();
    return *this;
}

// Finds the key by a linear search, or appends it with a null value, so setting a key twice keeps
// its first position. The pointer is stored and not the characters, hence the literals. The
// reference holds only until another new key is added, which may move the entries.
JsonObject::Value& JsonObject::operator[](const char* key) {
    for (auto& [k, v] : entries_) {
        // Equal literals often share one address; otherwise the first characters are compared
        // before strcmp is called.
        if (k == key || (k[0] == key[0] && std::strcmp(k, key) == 0)) return v;
    }
    entries_.emplace_back(key, Value{});
    return entries_.back().second;
}

void appendJsonString(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    auto plain = [](unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; };
    std::size_t run = 0;
    while (run < text.size() && plain(static_cast<unsigned char>(text[run]))) ++run;
    // The leading run that needs no escape is copied in one go; for most keys that is the whole
    // text.
    out.append(text.data(), run);
    for (char ch : text.substr(run)) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else if (c >= 0x80) {
            out += '?';
        } else {
            out += ch;
        }
    }
}

std::string JsonObject::dump() const {
    std::string out;
    out.reserve(64 + 24 * entries_.size());
    out += '{';
    bool first = true;
    for (auto& [k, v] : entries_) {
        if (!first) out += ',';
        first = false;
        out += '"';
        appendJsonString(out, k);
        out += "\":";
        switch (v.kind) {
            case Value::Kind::Null:
                out += "null";
                break;
            case Value::Kind::Int:
                out += std::to_string(v.number);
                break;
            case Value::Kind::Text:
                out += '"';
                appendJsonString(out, v.text);
                out += '"';
                break;
        }
    }
    out += '}';
    return out;
}

}  // namespace gsrv
