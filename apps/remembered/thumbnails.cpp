// Thumbnails in the freedesktop cache: their names, and the thumbnailer that makes the
// missing and outdated ones.
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "apps/remembered/remembered.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/uri/uri.hpp"

namespace remembered {

namespace {

bool newer_or_same(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec > b.st_mtim.tv_sec ||
           (a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec >= b.st_mtim.tv_nsec);
}

}  // namespace

std::string thumb_name(std::string_view picture) {
    const std::string u = uri::file_uri(picture);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(u.data(), u.size(), md, &len, EVP_md5(), nullptr);
    std::string name;
    name.reserve(2 * len + 4);
    static constexpr char hex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < len; ++i) {
        name += hex[md[i] >> 4];
        name += hex[md[i] & 15];
    }
    return name + ".png";
}

std::string large_thumb_path(std::string_view picture) {
    std::string root = thumbnails_root();
    return root.empty() ? std::string() : root + "/large/" + thumb_name(picture);
}

std::vector<std::string> thumbnailer_argv(const std::string& picture, const std::string& thumb, int px) {
    const std::string size = std::to_string(px);
    if (!spawn::find_in_path("gdk-pixbuf-thumbnailer").empty())
        return {"gdk-pixbuf-thumbnailer", "-s", size, picture, thumb};
    return {"glycin-thumbnailer", "--input", uri::file_uri(picture), "--output", thumb, "--size", size};
}

Thumb_Got thumb_ensure(const std::string& picture, const std::string& thumb, int px, const Thumb_Limits& limits) {
    struct stat pic{}, th{};
    if (picture.empty() || ::stat(picture.c_str(), &pic) != 0) return Thumb_Got::No_Picture;
    if (thumb.empty()) return Thumb_Got::Failed;
    if (::stat(thumb.c_str(), &th) == 0 && newer_or_same(th, pic)) return Thumb_Got::Fresh;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(thumb).parent_path(), ec);
    spawn::Options o;
    o.argv = thumbnailer_argv(picture, thumb, px);
    o.out = o.err = spawn::Output::Null;
    o.new_group = true;  // a thumbnailer's own helpers go with it at the deadline
    o.cancel = limits.cancel;
    auto r = spawn::run(o, limits.deadline);
    if (r && r->exit.exited && r->exit.code == 0 && ::stat(thumb.c_str(), &th) == 0) return Thumb_Got::Made;
    return Thumb_Got::Failed;
}

}  // namespace remembered
