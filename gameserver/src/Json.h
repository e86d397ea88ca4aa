// The replies' JSON objects: keys kept in the order first set, values integers, texts or null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gsrv {

class JsonObject {
public:
    struct Value {
        enum class Kind { Null, Int, Text };
        Kind kind = Kind::Null;
        std::int64_t number = 0;
        std::string text;

        Value& operator=(std::int64_t v);
        Value& operator=(int v) { return *this = std::int64_t(v); }
        Value& operator=(std::string_view v);
        Value& operator=(const std::string& v) { return *this = std::string_view(v); }
        Value& operator=(const char* v) { return *this = std::string_view(v); }
        Value& operator=(std::nullptr_t);
    };

    JsonObject() { entries_.reserve(24); }

    // Keys are string literals.
    Value& operator[](const char* key);
    std::string dump() const;

private:
    std::vector<std::pair<const char*, Value>> entries_;
};

// Appends text as the body of a JSON string: quotes, backslashes and control bytes escaped; bytes
// outside ASCII (which no checked input lets through) become "?", so the output is always valid.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace gsrv
