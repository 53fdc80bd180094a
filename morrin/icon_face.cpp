// The icon face, compiled in: Font Awesome 6 Free Solid (fa-solid-900.ttf of the npm
// package @fortawesome/fontawesome-free 6.7.2, tarball integrity
// sha512-JUOtgFW6k9u4Y+xeIaEiLr3+cjoUPiAuLXoyKOJSia6Duzb7pq+A76P9ZdPDoAoxHdHzq6gE9/jKBGXlZT8FbA==,
// the face's SHA-256 d2f0593540b0e33ba6de255a54f272d466e31144806956bea8cfdbf7edffc9bd); its
// licence is beside it in fonts/.
#include "morrin/text.hpp"

namespace morrin {

namespace {

const unsigned char icon_face_bytes[] = {
#embed "fonts/fa-solid-900.ttf"
};

}  // namespace

std::span<const std::uint8_t> icon_face() {
    return {icon_face_bytes, sizeof icon_face_bytes};
}

}  // namespace morrin
