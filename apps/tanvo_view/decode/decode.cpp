#include "apps/tanvo_view/decode/decode.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "apps/picdecode/picdecode.hpp"
#include "apps/tanvo_view/handoff/shell.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/small_file.hpp"
#include "veska/picture/svg/svg.hpp"

namespace tanvo_view {

namespace {

bool ends_with_any(const std::string& lower, std::initializer_list<std::string_view> endings) {
    return std::ranges::any_of(endings, [&](std::string_view e) { return lower.ends_with(e); });
}

// Runs a converter to its end (or kills it when told to stop); false when it could not run.
bool convert(const std::vector<std::string>& argv, const std::atomic<bool>* stop) {
    auto c = picdecode::child_start(argv, std::chrono::seconds(20));
    if (!c) return false;
    std::uint8_t sink[4096];
    for (;;) {
        if (stop && stop->load(std::memory_order_acquire)) {
            picdecode::child_end(*c, true);
            return false;
        }
        pollfd p{c->fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 50);
        if (r < 0 && errno != EINTR) {
            picdecode::child_end(*c, true);
            return false;
        }
        if (std::chrono::steady_clock::now() >= c->deadline) {
            picdecode::child_end(*c, true);
            return false;
        }
        if (r <= 0) continue;
        const ssize_t n = ::read(c->fd, sink, sizeof sink);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
    }
    picdecode::child_end(*c, false);
    return true;
}

// The size an SVG declares, measured by this program's own "--svg-size" child.
std::optional<std::array<int, 2>> svg_declared(const std::string& path, const std::string& dir) {
    const std::string own = picdecode::own_exe();
    if (own.empty()) return std::nullopt;
    auto argv = picdecode::sandboxed({own, "--svg-size", path}, path, dir, own);
    auto c = picdecode::child_start(argv, std::chrono::seconds(10));
    if (!c) return std::nullopt;
    std::string out;
    std::uint8_t buf[256];
    for (;;) {
        std::span<std::uint8_t> one(buf, 1);
        if (!picdecode::child_read(*c, one, nullptr)) break;
        out.push_back(static_cast<char>(buf[0]));
        if (out.size() > 64) break;
    }
    picdecode::child_end(*c, true);
    int w = 0, h = 0;
    char extra = 0;
    if (std::sscanf(out.c_str(), "%d %d %c", &w, &h, &extra) != 2 || w < 1 || h < 1 || w > 1048576 || h > 1048576)
        return std::nullopt;
    return std::array<int, 2>{w, h};
}

}  // namespace

std::vector<std::string> prefetch_order(const State& s) {
    std::vector<std::string> order;
    const auto m = static_cast<std::int64_t>(s.files.size());
    if (m == 0) return order;
    for (std::int64_t k : {0, 1, -1, 2, -2}) {
        const std::string& p = s.files[static_cast<std::size_t>(((s.index + k) % m + m) % m)];
        if (std::ranges::find(order, p) == order.end()) order.push_back(p);
    }
    return order;
}

Cmd want_decodes(State& s) {
    Cmd out{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    bool first = true;
    for (const std::string& p : prefetch_order(s)) {
        if (!first && s.decoding.size() > 2) break;
        first = false;
        if (s.pics.contains(p) || s.decoding.contains(p) || s.failed.contains(p)) continue;
        const std::uint64_t tag = decode_tag_base | ++s.decode_seq;
        s.decoding[p] = tag;
        out.core.cmds.push_back(std::move(veska::job<Msg>(decode_work, Decode_Job{p}, {}, tag).core));
    }
    return out;
}

std::vector<std::string> converter(const std::string& path, const std::string& out, bool sandbox) {
    const std::string lower = ostel::ucd::lower_case(path);
    if (ends_with_any(lower, {".svg", ".svgz"})) {
        if (!tool_exists("rsvg-convert")) return {};
        return {"rsvg-convert", "--width", std::to_string(svg_side), "--height", std::to_string(svg_side),
                "--keep-aspect-ratio", "-o", out, path};
    }
    if (!tool_exists("ffmpeg")) return {};
    std::vector<std::string> argv{"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-protocol_whitelist", "file"};
    // Outside a sandbox the input is one picture file: no playlist or concatenation that
    // would open other files.
    if (!sandbox) argv.insert(argv.end(), {"-f", "image2", "-pattern_type", "none"});
    const std::string side = std::to_string(decode_side);
    argv.insert(argv.end(), {"-i", path, "-frames:v", "1", "-vf",
                             "scale='min(" + side + ",iw)':'min(" + side + ",ih)':force_original_aspect_ratio=decrease",
                             out});
    return argv;
}

bool special_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

std::shared_ptr<Pic> decode_picture(const std::string& path, const std::atomic<bool>* stop) {
    if (special_file(path)) return nullptr;
    auto pic = std::make_shared<Pic>();
    const std::string lower = ostel::ucd::lower_case(path);
    pic->vector = ends_with_any(lower, {".svg", ".svgz"});
    std::optional<picdecode::Picture> got = picdecode::decode(path, decode_side, stop);
    std::optional<std::array<int, 2>> declared;
    if (!got) {
        if (stop && stop->load()) return nullptr;
        const std::string picture = picdecode::absolute(path);
        const std::string dir = picture.empty() ? std::string() : picdecode::work_dir();
        if (dir.empty()) return nullptr;
        const std::string out = dir + "/picture.png";
        const bool sandbox = picdecode::sandbox_available();
        auto argv = converter(picture, out, sandbox);
        if (!argv.empty() && convert(picdecode::sandboxed(argv, picture, dir, ""), stop) &&
            std::filesystem::exists(out)) {
            got = picdecode::decode(out, decode_side, stop);
            if (got && pic->vector) declared = svg_declared(picture, dir);
            // A picture too large for the decoder came scaled down: its size is the file's.
            if (got && !pic->vector)
                if (auto m = picdecode::decode(path, 0, stop))
                    declared = std::array<int, 2>{m->full_width, m->full_height};
        }
        picdecode::work_done(dir);
        if (!got) return nullptr;
    }
    int fw = got->full_width, fh = got->full_height;
    if (declared) fw = (*declared)[0], fh = (*declared)[1];
    if (ends_with_any(lower, {".jpg", ".jpeg", ".jpe", ".jfif"})) {
        const int o = picdecode::read_orientation(path);
        picdecode::orient(&*got, o);
        if (o >= 5) std::swap(fw, fh);
    }
    pic->img.width = got->width;
    pic->img.height = got->height;
    pic->img.pixels = std::move(got->pixels);
    pic->img.version = 1;
    pic->own = {fw, fh};
    pic->damaged = got->damaged;
    return pic;
}

void decode_work(veska::Job& job) {
    std::unique_ptr<Decode_Job> in = veska::job_take<Decode_Job>(job);
    if (!in) return;
    auto pic = decode_picture(in->path, &job.stop);
    if (veska::job_stopped(job)) return;
    const bool special = !pic && special_file(in->path);
    veska::job_post(job, Msg{msg::Decoded{std::move(in->path), std::move(pic), special}});
}

int svg_size_main(const std::string& path) {
    auto bytes = files::read_file_bytes(path, std::uint64_t{16} << 20);
    if (!bytes) return 1;
    auto size = veska::svg_size(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!size || (*size)[0] <= 0 || (*size)[1] <= 0) return 1;
    auto side = [](float v) { return std::max(1, static_cast<int>(std::min(v + 0.5f, 1e9f))); };
    std::printf("%d %d\n", side((*size)[0]), side((*size)[1]));
    std::fflush(stdout);
    return 0;
}

void svg_size_mode(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--svg-size") == 0) ::_exit(svg_size_main(argv[2]));
}

}  // namespace tanvo_view
