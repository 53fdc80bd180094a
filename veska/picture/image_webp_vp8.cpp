// Lossy WebP (VP8 key frames).
#include "veska/picture/image_webp.hpp"

namespace veska {

bool vp8_decode_frame(Webp_Bytes padded, Webp_Pixels* out) {
    (void)padded;
    *out = {};
    return false;
}

}  // namespace veska
