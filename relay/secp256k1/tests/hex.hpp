// Hexadecimal test data to bytes and back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace secp256k1_test {

// Reads digits in pairs, high nibble first, and c | 0x20 folds upper case to lower: "4E" gives 4
// << 4 | 14 = 78. A last digit without a partner is dropped.
inline std::vector<std::uint8_t> bytes_of(std::string_view hex) {
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(std::uint8_t(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    return out;
}

// Shorter input leaves the tail zero and longer input is cut at N: "0102" with N = 4 gives 1, 2,
// 0, 0.
template <std::size_t N>
std::array<std::uint8_t, N> array_of(std::string_view hex) {
    std::array<std::uint8_t, N> out{};
    auto b = bytes_of(hex);
    for (std::size_t i = 0; i < N && i < b.size(); ++i) out[i] = b[i];
    return out;
}

// Digits come out in lower case, so literals compared with the result must be lower case too.
template <class Bytes>
std::string hex_of(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace secp256k1_test
