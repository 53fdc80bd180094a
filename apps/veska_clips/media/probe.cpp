// A probed file made into its media record: the picture stream (never cover art) and the
// sound stream chosen, a still told from a video, the rotation turning the size, the colour
// flags, the rate and the length; named by the file or a downloaded sound's cleaned title.
#include <cmath>
#include <cstdlib>

#include "apps/veska_clips/media/media.hpp"
#include "apps/videocore/media/proxy.hpp"

namespace veska_clips {

namespace {

double number(const std::string& s) {
    if (s.empty()) return 0;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    return end == s.c_str() || !std::isfinite(v) ? 0 : v;
}

// The last non-zero rotation of the side data, else the rotate tag.
double rotation_of(const videocore::Stream& s) {
    return s.rotation != 0 ? s.rotation : number(s.rotate);
}

}  // namespace

std::string media_name(const std::string& path, const std::optional<videocore::Sound_Credit>& credit) {
    if (credit && !credit->title.empty()) {
        std::string title = videocore::clean(credit->title);
        if (title != "." && title != "..") return title;
    }
    if (path.empty()) return ".";
    const std::size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return base.empty() ? "." : base;
}

std::optional<videocore::Media> media_of(const std::string& path, const videocore::Probed& probed,
                                         const File_Facts& file, const std::optional<videocore::Sound_Credit>& credit) {
    using videocore::Media_Kind;
    const videocore::Stream* picture = nullptr;
    const videocore::Stream* sound = nullptr;
    for (const videocore::Stream& s : probed.streams) {
        if (!picture && s.codec_type == "video" && s.width >= 1 && s.height >= 1 && !s.attached_pic) picture = &s;
        if (!sound && s.codec_type == "audio") sound = &s;
    }
    if (!picture && !sound) return std::nullopt;
    videocore::Media m;
    m.path = path;
    m.has_audio = sound != nullptr;
    const std::string& f = probed.format_name;
    const bool still = !sound && (f.ends_with("_pipe") || f == "image2" || f == "webp_pipe");
    m.kind = !picture ? Media_Kind::Audio : still ? Media_Kind::Image : Media_Kind::Video;
    if (picture) {
        const long turn = std::lround(std::abs(rotation_of(*picture)));
        m.width = picture->width;
        m.height = picture->height;
        if (turn % 180 == 90) std::swap(m.width, m.height);
        m.hdr = picture->color_transfer == "smpte2084" || picture->color_transfer == "arib-std-b67";
        m.hd_709 = m.kind != Media_Kind::Image &&
                   (picture->color_space.empty() || picture->color_space == "unknown") &&
                   std::max(m.width, m.height) >= 1280;
        m.fps = videocore::ratio(picture->avg_frame_rate);
        if (m.fps <= 0 || m.fps > 1000) m.fps = videocore::ratio(picture->r_frame_rate);
    }
    double seconds = number(probed.duration);
    if (seconds <= 0 && picture) seconds = number(picture->duration);
    if (seconds <= 0 && sound) seconds = number(sound->duration);
    if (m.kind != Media_Kind::Image) {
        m.duration = std::llround(seconds * 1e6);
        if (m.duration < 1) return std::nullopt;
    }
    m.name = media_name(path, credit);
    if (credit) {
        m.licence = credit->licence;
        m.credit = credit->attribution;
    }
    m.size = file.size;
    m.mtime = file.mtime;
    return m;
}

}  // namespace veska_clips
