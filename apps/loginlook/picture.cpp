/*
 * Turns a picture file into a shared image, with null for a failed decode, an empty side or pixels
 * that make no image.
 */
#include "apps/loginlook/loginlook.hpp"

#include "apps/picdecode/picdecode.hpp"

namespace loginlook {

std::shared_ptr<veska::Image> picture(const std::string& path, int max_side) {
    auto pic = picdecode::decode(path, max_side);
    if (!pic || pic->width < 1 || pic->height < 1) return nullptr;
    auto img = veska::image_from_rgba(pic->width, pic->height, pic->pixels);
    if (!img) return nullptr;
    return std::make_shared<veska::Image>(std::move(*img));
}

}  // namespace loginlook
