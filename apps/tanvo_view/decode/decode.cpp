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
#include "sys/spawn/spawn.hpp"
#include "veska/picture/svg/svg.hpp"

namespace tanvo_view {

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's shadow needs far more address space than any limit leaves, and the
// test build measures with its own sanitized program.
constexpr std::uint64_t svg_size_memory = 0;
#else
// The measuring child reads at most 16 MiB of the document's text.
constexpr std::uint64_t svg_size_memory = std::uint64_t{512} << 20;
#endif

bool ends_with_any(const std::string& lower, std::initializer_list<std::string_view> endings) {
    return std::ranges::any_of(endings, [&](std::string_view e) { return lower.ends_with(e); });
}

// What a converter's run came to.
enum class Converted : std::uint8_t { Done, Failed, Too_Large, Stopped };

// Runs a converter to its end under its bounds (killed when told to stop or at 20 s), once its
// limit fits in the converters' shared budget: the decodes of a folder run theirs in turn.
Converted convert(std::vector<std::string> argv, const std::string& picture, const std::string& dir,
                  std::uint64_t memory, const std::atomic<bool>* stop) {
    spawn::Options o = picdecode::outside_program(std::move(argv), picture, dir, memory);
    o.cancel = stop;
    if (!picdecode::memory_share_take(memory, stop)) return Converted::Stopped;
    auto r = spawn::run(o, std::chrono::seconds(20));
    picdecode::memory_share_give(memory);
    if (!r) return Converted::Failed;
    if (r->exit.cancelled) return Converted::Stopped;
    if (r->exit.exited && r->exit.code == 0) return Converted::Done;
    return spawn::said_out_of_memory(r->err) ? Converted::Too_Large : Converted::Failed;
}

// The size an SVG declares, measured by this program's own "--svg-size" child.
std::optional<std::array<int, 2>> svg_declared(const std::string& path, const std::string& dir) {
    const std::string own = picdecode::own_exe();
    if (own.empty()) return std::nullopt;
    auto argv = picdecode::sandboxed({own, "--svg-size", path}, path, dir, own);
    auto c = picdecode::child_start(argv, std::chrono::seconds(10), svg_size_memory);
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
    constexpr std::int64_t decode_bytes = std::int64_t{decode_side} * decode_side * 4;
    const std::string current = s.files.empty() ? std::string() : current_path(s);
    std::int64_t held = 0;
    for (const auto& [path, pic] : s.pics)
        if (path != current && pic) held += std::int64_t{pic->img.width} * pic->img.height * 4;
    for (const auto& entry : s.decoding)
        if (entry.first != current) held += decode_bytes;
    bool first = true;
    for (const std::string& p : prefetch_order(s)) {
        if (!first && s.decoding.size() > 1) break;  // two decoders at once at most
        const bool neighbour = !first;
        first = false;
        if (s.pics.contains(p) || s.decoding.contains(p) || s.failed.contains(p)) continue;
        if (neighbour) {
            if (held + decode_bytes > neighbour_bytes_most) break;
            held += decode_bytes;
        }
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
        return {"rsvg-convert",
                "--width",
                std::to_string(svg_side),
                "--height",
                std::to_string(svg_side),
                "--keep-aspect-ratio",
                "-o",
                out,
                path};
    }
    return picdecode::converter_argv(path, out, decode_side, sandbox);
}

bool special_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

std::uint64_t converter_memory(const std::vector<std::string>& argv) {
    // rsvg-convert draws the picture asked, and its filters hold a dozen of that size (256 MiB).
    // ffmpeg's libraries take 224 MiB, and it holds the picture it reads whole beside the one it
    // scales it to and the encoder's packet of that: its reader, scaler and encoder run in
    // threads of their own, and when they overlap all three are held at once (a GIF of 8200²:
    // 578 MiB when the reader lets go first, 655 MiB when it does not, as under load). Room for
    // a picture a little past the decoder's 64 Mi pixels as RGBA (768 MiB), which one of 600 MB
    // a frame or more does not get.
    if (!argv.empty() && argv[0] == "rsvg-convert")
        return spawn::picture_memory(std::uint64_t{64} << 20, std::int64_t{svg_side} * svg_side, 48);
    return spawn::picture_memory(std::uint64_t{256} << 20, std::int64_t{decode_side} * decode_side, 32);
}

bool converter_could(const std::vector<std::string>& argv, std::int64_t pixels) {
    if (argv.empty() || argv[0] != "ffmpeg") return true;
    // Its libraries, and the picture it reads whole beside the one it scales it to, at 4 bytes a
    // pixel at the least.
    const std::int64_t out = std::min<std::int64_t>(pixels, std::int64_t{decode_side} * decode_side);
    return spawn::picture_memory(std::uint64_t{224} << 20, pixels + out, 4) <= converter_memory(argv);
}

std::shared_ptr<Pic> decode_picture(const std::string& path, const std::atomic<bool>* stop, bool* too_large) {
    if (too_large) *too_large = false;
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
        auto argv = converter(picture, out, picdecode::sandbox_available());
        // The size the decoder measures (it reads the headers of pictures past its limit too):
        // one the converter could not hold either is refused before it runs.
        std::optional<picdecode::Picture> measured;
        if (!pic->vector && !argv.empty()) measured = picdecode::decode(path, 0, stop);
        const bool beyond =
            measured && !converter_could(argv, std::int64_t{measured->full_width} * measured->full_height);
        const Converted done = argv.empty() ? Converted::Failed
                               : beyond     ? Converted::Too_Large
                                            : convert(argv, picture, dir, converter_memory(argv), stop);
        if (done == Converted::Done && std::filesystem::exists(out)) {
            got = picdecode::decode(out, decode_side, stop);
            if (got && pic->vector) declared = svg_declared(picture, dir);
        }
        picdecode::work_done(dir);
        if (stop && stop->load()) return nullptr;
        // A picture too large for the decoder came scaled down: its size is the file's. One the
        // converter could not make either is too large to show when the converter ran out of
        // memory, could not have held it, or the decoder measured it past its limit.
        if (!pic->vector && !measured && done != Converted::Stopped && (got || done != Converted::Done))
            measured = picdecode::decode(path, 0, stop);
        if (got && measured) declared = std::array<int, 2>{measured->full_width, measured->full_height};
        if (!got) {
            const bool past_limit =
                measured && std::int64_t{measured->full_width} * measured->full_height > picdecode::pixels_max;
            if (too_large) *too_large = done == Converted::Too_Large || past_limit;
            return nullptr;
        }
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
    bool too_large = false;
    auto pic = decode_picture(in->path, &job.stop, &too_large);
    if (veska::job_stopped(job)) return;
    const bool special = !pic && special_file(in->path);
    veska::job_post(job, Msg{msg::Decoded{std::move(in->path), std::move(pic), too_large, special}});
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
