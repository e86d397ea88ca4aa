// Random secrets from getrandom(); nothing here is seeded or predictable.
#include "Secrets.h"

#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace gsrv {

void randomBytes(void* buf, std::size_t size) {
    auto* p = static_cast<std::uint8_t*>(buf);
    // getrandom may return fewer bytes than asked, so the loop goes on from where it stopped; a
    // call interrupted by a signal is simply repeated.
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
    // Byte 251 gives index 35, the last character; 252 would wrap round to A again. Skipped bytes
    // can leave the code short, and then this loop draws 16 more.
    while (code.size() < kCodeLength) {
        std::uint8_t raw[16];
        randomBytes(raw, sizeof raw);
        for (std::uint8_t b : raw) {
            // 252 = 7 × 36: bytes above it would favour the first letters.
            if (b < 252 && code.size() < kCodeLength) code += alphabet[b % 36];
        }
    }
    return code;
}

// Only the joined bytes count, not where the pieces meet: "ab" with "c" hashes like "a" with "bc".
Digest sha256(std::string_view a, std::string_view b, std::string_view c) {
    // Fetched once and a context per thread: OpenSSL would otherwise look the algorithm up under a lock
    // on every hash, several times per request.
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    // EVP_DigestInit_ex starts the context afresh, so a thread can reuse it from one hash to the
    // next.
    thread_local std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    Digest out{};
    bool ok = md && ctx && EVP_DigestInit_ex(ctx.get(), md, nullptr) == 1 &&
              EVP_DigestUpdate(ctx.get(), a.data(), a.size()) == 1 &&
              EVP_DigestUpdate(ctx.get(), b.data(), b.size()) == 1 &&
              EVP_DigestUpdate(ctx.get(), c.data(), c.size()) == 1 &&
              EVP_DigestFinal_ex(ctx.get(), out.data(), nullptr) == 1;
    // md is fetched once, so if that fetch fails, this throws on every later call too.
    if (!ok) throw std::runtime_error("SHA-256 failed");
    return out;
}

std::string toHex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = digits[data[i] >> 4];
        out[2 * i + 1] = digits[data[i] & 15];
    }
    return out;
}

// Tests the form only. Uppercase digits are refused because toHex writes lowercase ones.
bool looksLikeSecretHex(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace gsrv
