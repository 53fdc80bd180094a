// Pictures converted to sRGB from their embedded colour profile with Little CMS.
#include <lcms2.h>

#include <array>
#include <cstring>

#include "apps/imagecore/files/file_doc.hpp"

namespace imagecore {

namespace {

// Profiles that describe sRGB itself: the picture keeps its numbers.
constexpr std::array<std::string_view, 7> srgb_names = {"sRGB",
                                                        "sRGB2014",
                                                        "sRGB built-in",
                                                        "sRGB IEC61966-2.1",
                                                        "sRGB IEC61966-2-1 black scaled",
                                                        "sRGB IEC61966-2-1 no black scaling",
                                                        "sRGB v4 ICC preference perceptual intent beta"};

}  // namespace

// Works in place and reports nothing: on each early return the pixels keep their values.
void to_srgb(std::span<std::uint8_t> pixels, std::int64_t width, std::int64_t height, int depth,
             std::span<const std::uint8_t> profile) {
    const std::size_t bpp = depth == 16 ? 8 : 4;
    // An ICC header alone takes 128 bytes. The upper bound keeps the size within the library's
    // 32-bit count, and the buffer must hold every pixel, so 10 by 10 at 8 bits needs 400 bytes.
    if (width < 1 || height < 1 || profile.size() < 128 || profile.size() > (std::size_t{1} << 30) ||
        pixels.size() / bpp < std::size_t(width) * std::size_t(height))
        return;
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    if (!in) return;
    // The transform below reads its input as RGBA, which only an RGB profile can describe.
    if (cmsGetColorSpace(in) != cmsSigRgbData) {
        cmsCloseProfile(in);
        return;
    }
    char name[128] = {};
    const cmsUInt32Number n = cmsGetProfileInfoASCII(in, cmsInfoDescription, "en", "US", name, sizeof name);
    if (n > 0) {
        name[sizeof name - 1] = 0;
        for (std::string_view s : srgb_names)
            if (s == name) {
                cmsCloseProfile(in);
                return;
            }
    }
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    const cmsUInt32Number type = depth == 16 ? TYPE_RGBA_16 : TYPE_RGBA_8;
    // Alpha is carried over without colour conversion, and black point compensation maps the
    // source's black to that of sRGB.
    cmsHTRANSFORM t = out ? cmsCreateTransform(in, type, out, type, INTENT_RELATIVE_COLORIMETRIC,
                                               cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_COPY_ALPHA)
                          : nullptr;
    if (t) {
        // Row by row, so that no count passes the library's 32-bit sizes.
        const std::size_t row = std::size_t(width) * bpp;
        for (std::int64_t y = 0; y < height; ++y) {
            std::uint8_t* r = pixels.data() + std::size_t(y) * row;
            // The count is in pixels, not bytes. Source and destination may be one row because
            // both have the same layout.
            cmsDoTransform(t, r, r, cmsUInt32Number(width));
        }
        cmsDeleteTransform(t);
    }
    // Reached with or without a transform, so both profiles are closed either way.
    if (out) cmsCloseProfile(out);
    cmsCloseProfile(in);
}

}  // namespace imagecore
