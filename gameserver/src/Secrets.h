// User keys, link tokens and connection codes drawn from the kernel's random source, and the SHA-256
// under which the database keeps them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gsrv {

using Digest = std::array<std::uint8_t, 32>;

// Fills buf from getrandom(); throws std::runtime_error if the kernel cannot give entropy.
void randomBytes(void* buf, std::size_t size);

// 128 random bits as 32 lowercase hex characters (user keys and link tokens).
std::string newSecretHex();
// Six characters among A-Z and 0-9, unbiased.
constexpr std::size_t kCodeLength = 6;
std::string newConnectionCode();
// Whether text has the form of a key or token this server hands out.
bool looksLikeSecretHex(std::string_view text);

// SHA-256 of the pieces, one after the other (OpenSSL).
Digest sha256(std::string_view a, std::string_view b = {}, std::string_view c = {});

std::string toHex(const std::uint8_t* data, std::size_t size);
inline std::string toHex(const Digest& d) {
    return toHex(d.data(), d.size());
}

// How a secret is looked up in the database.
inline Digest secretHash(std::string_view secret) {
    return sha256(secret);
}

}  // namespace gsrv
