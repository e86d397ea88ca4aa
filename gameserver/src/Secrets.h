// User keys, link tokens and connection codes drawn from the kernel's random source.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Sha256.h"

namespace gsrv {

// Fills buf from getrandom(); throws std::runtime_error if the kernel cannot give entropy.
void randomBytes(void* buf, std::size_t size);

// 128 random bits as 32 lowercase hex characters (user keys and link tokens).
std::string newSecretHex();
// Six characters among A-Z and 0-9, unbiased.
std::string newConnectionCode();
// Whether text has the form of a key or token this server hands out.
bool looksLikeSecretHex(std::string_view text);

// How a secret is looked up in the database: its SHA-256.
inline Digest secretHash(std::string_view secret) {
    return Sha256::of(secret);
}

}  // namespace gsrv
