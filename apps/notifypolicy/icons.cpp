// Icon files named by other programs, read only when an icon may safely come of them.
#include <cerrno>

#include "apps/notifypolicy/policy.hpp"
#include "sys/files/small_file.hpp"
#include "veska/picture/image.hpp"

namespace notifypolicy {

std::optional<Icon_Refusal> icon_file_refusal(const std::string& path) {
    auto bytes = files::read_file_bytes(path, max_icon_file);
    if (!bytes) {
        if (bytes.error().code == ENOTSUP) return Icon_Refusal::Not_Regular;
        if (bytes.error().code == EFBIG) return Icon_Refusal::Too_Large;
        return Icon_Refusal::Unreadable;
    }
    std::string_view mime = veska::image_sniff(*bytes);
    if (mime.empty() || mime == "image/svg+xml") return std::nullopt;
    auto size = veska::image_declared_size(mime, *bytes);
    if (size && (size->width > max_icon_side || size->height > max_icon_side)) return Icon_Refusal::Too_Many_Pixels;
    return std::nullopt;
}

}  // namespace notifypolicy
