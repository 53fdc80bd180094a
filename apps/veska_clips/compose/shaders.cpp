// The composer's shaders, compiled from shaders/ at build time.
#include "apps/veska_clips/compose/shaders.hpp"

namespace veska_clips {

namespace {
// The generated SPIR-V words are pulled into constant arrays when this is compiled, and each
// accessor returns a span over one of them. The arrays have static storage, so the spans stay
// valid for the whole run and own nothing.
constexpr std::uint32_t key_words[] = {
#include "veska_clips/shaders/key_frag.inc"
};
constexpr std::uint32_t film_words[] = {
#include "veska_clips/shaders/film_frag.inc"
};
constexpr std::uint32_t yuv_words[] = {
#include "veska_clips/shaders/yuv_frag.inc"
};
constexpr std::uint32_t i420_words[] = {
#include "veska_clips/shaders/i420_frag.inc"
};
}  // namespace

std::span<const std::uint32_t> key_spirv() {
    return key_words;
}
std::span<const std::uint32_t> film_spirv() {
    return film_words;
}
std::span<const std::uint32_t> yuv_spirv() {
    return yuv_words;
}
std::span<const std::uint32_t> i420_spirv() {
    return i420_words;
}

}  // namespace veska_clips
