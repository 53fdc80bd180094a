// Canonical normalisation: UTF-8 text to NFD and NFC, over tables built at first use from
// the Unicode data files the library carries. Only canonical mappings are applied.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>

namespace ostel::normalize {

// Full canonical decomposition, then canonical ordering. Malformed UTF-8 reads as U+FFFD,
// one per byte.
std::pmr::string nfd(std::string_view text, std::pmr::memory_resource* mem = std::pmr::get_default_resource());
// nfd, then canonical composition.
std::pmr::string nfc(std::string_view text, std::pmr::memory_resource* mem = std::pmr::get_default_resource());
// The primary composite of a starter and a following character; -1 when there is none.
std::int32_t compose_pair(std::int32_t starter, std::int32_t next);
// Whether the code point is the second of some primary composite (false: compose_pair
// finds none for any starter); true for a negative one.
bool may_compose_second(std::int32_t cp);
// The canonical combining class; 0 for code points without one.
std::uint8_t ccc_of(std::int32_t cp);

}  // namespace ostel::normalize
