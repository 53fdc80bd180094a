// The JPEG writer, on libturbojpeg (the hub decodes JPEG with the same library).
#include <turbojpeg.h>

#include <memory>

#include "veska/picture/image.hpp"

namespace veska {

std::optional<std::vector<std::uint8_t>> image_encode_jpeg(std::span<const std::uint8_t> rgba, int width, int height,
                                                           int quality) {
    if (width < 1 || height < 1 || width > image_side_max || height > image_side_max) return std::nullopt;
    if (std::int64_t(width) * height > image_pixels_max) return std::nullopt;
    if (rgba.size() / 4 / std::size_t(width) < std::size_t(height)) return std::nullopt;
    if (quality < 1 || quality > 100) return std::nullopt;
    std::unique_ptr<void, void (*)(void*)> tj(tj3Init(TJINIT_COMPRESS), tj3Destroy);
    if (!tj) return std::nullopt;
    tj3Set(tj.get(), TJPARAM_QUALITY, quality);
    // 4:2:0 below the high qualities, as photo cameras write; full colour at 95 and above.
    tj3Set(tj.get(), TJPARAM_SUBSAMP, quality >= 95 ? TJSAMP_444 : TJSAMP_420);
    unsigned char* out = nullptr;
    std::size_t size = 0;
    int r = tj3Compress8(tj.get(), rgba.data(), width, 0, height, TJPF_RGBA, &out, &size);
    std::unique_ptr<unsigned char, void (*)(void*)> owned(out, tj3Free);
    if (r != 0 || !out) return std::nullopt;
    return std::vector<std::uint8_t>(out, out + size);
}

}  // namespace veska
