// SHA-256 (FIPS 180-4): the server stores keys, codes and tokens only as these digests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gsrv {

using Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    void update(const void* data, std::size_t size);
    void update(std::string_view text) { update(text.data(), text.size()); }
    Digest finish();

    static Digest of(std::string_view text);

private:
    void block(const std::uint8_t* p);

    std::array<std::uint32_t, 8> h_;
    // SHA-256 consumes whole 64-byte blocks, so input that does not fill one has to wait between
    // calls to update().
    std::array<std::uint8_t, 64> buf_{};
    std::size_t bufLen_ = 0;
    // The padding that ends a SHA-256 message includes its length, so the byte count must outlast
    // the individual blocks.
    std::uint64_t totalBytes_ = 0;
};

std::string toHex(const std::uint8_t* data, std::size_t size);
inline std::string toHex(const Digest& d) {
    return toHex(d.data(), d.size());
}

}  // namespace gsrv
