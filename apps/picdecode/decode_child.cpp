// Decoding in a sandboxed child: the parent starts this program again with
// "--decode-picture" and reads the decode stream (four little-endian 32-bit words: width,
// height, full width, full height; then the pixels); the child writes it, within an address
// space sized for the file and its work (`child_memory`).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "apps/picdecode/picdecode.hpp"
#include "apps/picdecode/stream.hpp"

namespace picdecode {

std::optional<Picture> read_picture(Child& c, int max_side, const std::atomic<bool>* stop) {
    std::uint8_t header[20];
    auto fail = [&]() -> std::optional<Picture> {
        child_end(c, true);
        return std::nullopt;
    };
    if (!child_read(c, header, stop)) return fail();
    const std::uint32_t w = u32_at(header, 0), h = u32_at(header, 4), fw = u32_at(header, 8), fh = u32_at(header, 12);
    if (fw < 1 || fh < 1 || fw > full_side_max || fh > full_side_max) return fail();
    Picture p;
    p.full_width = static_cast<int>(fw);
    p.full_height = static_cast<int>(fh);
    p.damaged = (u32_at(header, 16) & 1) != 0;
    if (max_side <= 0) {
        child_end(c, false);
        return p;
    }
    const std::uint32_t side = static_cast<std::uint32_t>(std::min(max_side, side_max));
    if (w < 1 || h < 1 || w > side || h > side) return fail();
    p.width = static_cast<int>(w);
    p.height = static_cast<int>(h);
    p.pixels.resize(std::size_t{w} * h * 4);
    if (!child_read(c, p.pixels, stop)) return fail();
    child_end(c, false);
    return p;
}

std::optional<Picture> decode(const std::string& path, int max_side, const std::atomic<bool>* stop) {
    const std::string own = own_exe();
    if (own.empty() || !sandbox_available()) return decode_here(path, max_side);
    const std::string picture = absolute(path);
    if (picture.empty()) return std::nullopt;
    const std::string dir = work_dir();
    if (dir.empty()) return std::nullopt;
    std::optional<Picture> p;
    auto argv = sandboxed({own, "--decode-picture", picture, "-", std::to_string(max_side)}, picture, dir, own);
    struct stat st{};
    const std::uint64_t file =
        ::stat(picture.c_str(), &st) == 0 ? static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)) : file_max;
    if (auto c = child_start(argv, std::chrono::seconds(20), child_memory(file, decode_work)))
        p = read_picture(*c, max_side, stop);
    work_done(dir);
    return p;
}

int helper_main(const std::string& path, const std::string& out, const std::string& max_side_text) {
    const long long side = std::strtoll(max_side_text.c_str(), nullptr, 0);
    const int max_side = static_cast<int>(std::clamp<long long>(side, INT32_MIN, INT32_MAX));
    auto p = decode_here(path, max_side);
    if (!p) return 1;
    std::uint8_t header[20];
    put_u32(header, 0, static_cast<std::uint32_t>(p->width));
    put_u32(header, 4, static_cast<std::uint32_t>(p->height));
    put_u32(header, 8, static_cast<std::uint32_t>(p->full_width));
    put_u32(header, 12, static_cast<std::uint32_t>(p->full_height));
    put_u32(header, 16, p->damaged ? 1u : 0u);
    // The pixels go out as they are: a copy beside them would double the child's peak.
    auto send = [&](int fd) { return write_all(fd, header) && write_all(fd, p->pixels); };
    if (out == "-") return send(STDOUT_FILENO) ? 0 : 1;
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    const bool ok = send(fd);
    return ::close(fd) == 0 && ok ? 0 : 1;
}

}  // namespace picdecode
