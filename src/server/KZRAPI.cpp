// The request queue (the pump and the transfers come with the server link).
#include "server/KZRAPI.h"

#include "platform/Application.h"

void KZRAPI::Awake() { srvurl = eng::Settings::Get().serverBaseUrl; }

void KZRAPI::AddRequest(const std::string& reqUrl) { wReqs.push_back(reqUrl); }

std::string KZRAPI::Segment(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_' || c == '~' || c == '.';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (out == "." ) return "%2E";
    if (out == "..") return "%2E%2E";
    return out;
}
