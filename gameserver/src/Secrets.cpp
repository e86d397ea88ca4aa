// Random secrets from getrandom(); nothing here is seeded or predictable.
#include "Secrets.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace gsrv {

void randomBytes(void* buf, std::size_t size) {
    auto* p = static_cast<std::uint8_t*>(buf);
    while (size > 0) {
        ssize_t got = getrandom(p, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("getrandom failed");
        }
        p += got;
        size -= static_cast<std::size_t>(got);
    }
}

std::string newSecretHex() {
    std::uint8_t raw[16];
    randomBytes(raw, sizeof raw);
    return toHex(raw, sizeof raw);
}

std::string newConnectionCode() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string code;
    while (code.size() < 6) {
        std::uint8_t raw[16];
        randomBytes(raw, sizeof raw);
        for (std::uint8_t b : raw) {
            // 252 = 7 × 36: bytes above it would favour the first letters.
            if (b < 252 && code.size() < 6) code += alphabet[b % 36];
        }
    }
    return code;
}

bool looksLikeSecretHex(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace gsrv
