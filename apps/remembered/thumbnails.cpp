// Thumbnails in the freedesktop cache: their names, and the thumbnailer that makes the
// missing and outdated ones.
#include <openssl/evp.h>
#include <sys/stat.h>

#include <charconv>
#include <cstdio>
#include <filesystem>

#include "apps/remembered/remembered.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/uri/uri.hpp"
#include "veska/picture/image.hpp"

namespace remembered {

namespace {

// Seconds decide first and nanoseconds only on a tie; equal times count as fresh, so 100 s 5 ns
// passes against 100 s 5 ns, while 100 s 4 ns doesn't.
bool newer_or_same(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec > b.st_mtim.tv_sec ||
           (a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec >= b.st_mtim.tv_nsec);
}

constexpr std::uint64_t thumb_file_max = 64 << 20;

// PNG lengths are stored high byte first: 00 00 01 02 gives 258. The caller must have checked that
// four bytes are there.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// A positive whole number, or 0 for everything else. The parse must use up the whole text, so
// "640" gives 640 and "0x1F" gives 31, while "12a", "-5", an empty text and a number too big for
// int all give 0.
int whole(std::string_view v) {
    int base = 10;
    if (v.starts_with("0x") || v.starts_with("0X")) {
        v.remove_prefix(2);
        base = 16;
    }
    int n = 0;
    auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n, base);
    return ec == std::errc() && ptr == v.data() + v.size() && n > 0 ? n : 0;
}

// Each folder of the path below the cache root made, and private.
bool private_folders(const std::string& dest) {
    const std::string root = thumbnails_root();
    std::filesystem::path folder = std::filesystem::path(dest).parent_path();
    std::error_code ec;
    // Folders that exist already are no error here, so a second thumbnail in the same folder
    // passes too.
    std::filesystem::create_directories(folder, ec);
    if (ec) return false;
    // Climbs from the file's folder up to the cache root, the root included: for root
    // /c/thumbnails and a file in /c/thumbnails/large, it sets large, then thumbnails, and stops.
    // The test against the parent ends the climb at "/", which is its own parent and would
    // otherwise loop forever.
    for (std::filesystem::path at = folder; !root.empty() && at.string().size() >= root.size(); at = at.parent_path()) {
        ::chmod(at.c_str(), 0700);
        if (at.string() == root || at == at.parent_path()) break;
    }
    return true;
}

}  // namespace

std::string thumb_uri(std::string_view picture) {
    return uri::file_uri(picture);
}

std::string fail_mark_path(std::string_view picture) {
    std::string root = thumbnails_root();
    // Without a cache root the path is empty, which thumb_store refuses as a destination.
    return root.empty() ? std::string() : root + "/fail/tanvo-files/" + thumb_name(picture);
}

// Walks the PNG's chunks without decoding pixels or checking their CRCs, and collects the text
// entries that say which picture the thumbnail was made from. If a key comes twice, the later one
// counts. The views point into `png`, so they hold only during the call.
std::optional<Thumb_Valid> thumb_matches_bytes(std::span<const std::uint8_t> png, std::string_view uri,
                                               std::int64_t mtime_s) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The smallest text worth walking is 20 bytes: the 8-byte signature and one empty chunk of 12
    // (length, type, CRC).
    if (png.size() <= 19 || !std::equal(signature, signature + 8, png.begin())) return std::nullopt;
    std::string_view got_uri, got_mtime, width, height;
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t len = be32(&png[at]);
        // The loop condition keeps this subtraction from going below zero, and comparing this way
        // avoids adding to a length taken from the file. A chunk cut short ends the walk, but
        // entries found before it still count.
        if (len > png.size() - at - 12) break;
        const std::string_view type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        const std::string_view data(reinterpret_cast<const char*>(&png[at + 8]), len);
        if (type == "IEND") break;
        if (type == "tEXt") {
            const std::size_t nul = data.find('\0');
            if (nul != std::string_view::npos) {
                const std::string_view key = data.substr(0, nul), value = data.substr(nul + 1);
                if (key == "Thumb::URI") got_uri = value;
                else if (key == "Thumb::MTime") got_mtime = value;
                else if (key == "Thumb::Image::Width") width = value;
                else if (key == "Thumb::Image::Height") height = value;
            }
        }
        at += 12 + std::size_t{len};
    }
    // A missing entry stays an empty view and so doesn't match. The time is compared as decimal
    // text: for 100, "100" passes, "0100" and "100.5" don't.
    if (got_uri != uri || got_mtime != std::to_string(mtime_s)) return std::nullopt;
    return Thumb_Valid{.full_width = whole(width), .full_height = whole(height)};
}

std::optional<Thumb_Valid> thumb_matches(const std::string& path, std::string_view uri, std::int64_t mtime_s) {
    auto bytes = files::read_file_bytes(path, thumb_file_max);
    if (!bytes) return std::nullopt;
    return thumb_matches_bytes(*bytes, uri, mtime_s);
}

// The first folder in THUMB_READ_DIRS order with a matching file wins. Outdated or foreign files
// are passed over and left where they are.
std::string thumb_cached(std::string_view picture, std::int64_t mtime_s) {
    const std::string root = thumbnails_root();
    if (root.empty()) return {};
    const std::string name = thumb_name(picture), u = thumb_uri(picture);
    for (std::string_view dir : THUMB_READ_DIRS) {
        std::string path = root + "/" + std::string(dir) + "/" + name;
        if (thumb_matches(path, u, mtime_s)) return path;
    }
    return {};
}

bool thumb_store(const std::string& dest, std::string_view uri, std::int64_t mtime_s,
                 std::span<const std::uint8_t> pixels, int width, int height, int full_width, int full_height) {
    static constexpr std::uint8_t clear[4] = {0, 0, 0, 0};
    // No pixels still gives a valid PNG: one all-zero pixel with the URI and time stamp. The
    // zeroed full size keeps the width and height entries out, so thumb_matches_bytes later
    // reports 0 for both.
    if (pixels.empty()) {
        pixels = clear;
        width = height = 1;
        full_width = full_height = 0;
    }
    if (dest.empty() || width < 1 || height < 1) return false;
    const std::string stamp = std::to_string(mtime_s), fw = std::to_string(full_width),
                      fh = std::to_string(full_height);
    std::vector<veska::Png_Text> text{{"Thumb::URI", uri}, {"Thumb::MTime", stamp}, {"Software", "Tanvo Files"}};
    if (full_width >= 1 && full_height >= 1) {
        text.push_back({"Thumb::Image::Width", fw});
        text.push_back({"Thumb::Image::Height", fh});
    }
    auto png = veska::png_encode_samples({.pixels = pixels, .width = width, .height = height, .channels = 4,
                                          .text = text});
    // Encoding comes first, so a picture that can't be encoded leaves no new folders behind.
    if (!png || !private_folders(dest)) return false;
    return bool(files::write_atomic(dest, std::span<const std::uint8_t>(*png), {.mode = 0600, .follow_link = false}));
}

// The cache names files by the MD5 of the picture's URI, so other programs that follow the same
// standard find them. Sixteen digest bytes give 32 hex digits, 36 characters with ".png"; the
// digits must be lower-case to match.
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

// The two programs differ in what they take: the first gets the picture as a path, the second as a
// file URI. The second is returned without a look at PATH; if it can't run, thumb_ensure ends in
// Failed.
std::vector<std::string> thumbnailer_argv(const std::string& picture, const std::string& thumb, int px) {
    const std::string size = std::to_string(px);
    if (!spawn::find_in_path("gdk-pixbuf-thumbnailer").empty())
        return {"gdk-pixbuf-thumbnailer", "-s", size, picture, thumb};
    return {"glycin-thumbnailer", "--input", uri::file_uri(picture), "--output", thumb, "--size", size};
}

std::uint64_t thumbnailer_memory(int px) {
    // `px` is widened before it is multiplied, since 65536 squared would overflow a 32-bit int.
    return spawn::picture_memory(std::uint64_t{512} << 20, std::int64_t{px} * px, 48);
}

// The picture is looked at first, so a missing one is No_Picture even when an old thumbnail
// exists.
Thumb_Got thumb_ensure(const std::string& picture, const std::string& thumb, int px, const Thumb_Limits& limits) {
    struct stat pic{}, th{};
    if (picture.empty() || ::stat(picture.c_str(), &pic) != 0) return Thumb_Got::No_Picture;
    if (thumb.empty()) return Thumb_Got::Failed;
    // Freshness here goes by the two files' times, not by the stamps inside the PNG that
    // thumb_matches reads. A fresh file returns before a process is started.
    if (::stat(thumb.c_str(), &th) == 0 && newer_or_same(th, pic)) return Thumb_Got::Fresh;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(thumb).parent_path(), ec);
    spawn::Options o;
    o.argv = thumbnailer_argv(picture, thumb, px);
    o.env = spawn::env_with(spawn::bounded_env());
    o.address_space = thumbnailer_memory(px);
    o.out = o.err = spawn::Output::Null;
    o.new_group = true;  // a thumbnailer's own helpers go with it at the deadline
    o.cancel = limits.cancel;
    auto r = spawn::run(o, limits.deadline);
    // Exit code 0 alone isn't enough: a thumbnailer that reports success but leaves no file counts
    // as Failed.
    if (r && r->exit.exited && r->exit.code == 0 && ::stat(thumb.c_str(), &th) == 0) return Thumb_Got::Made;
    return Thumb_Got::Failed;
}

}  // namespace remembered
