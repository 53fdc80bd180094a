/*
 * Encodes captured pictures as PNG and delivers them to the clipboard, to a new dated file or to a
 * chosen path. png_of stands before each delivery and gives nothing when a picture's size and
 * bytes disagree. wl-copy and notify-send are run through run_quiet, which waits for them under a
 * deadline and throws their output away. copy_picture and save_picture return nothing, so a notice
 * is the only sign of their failure.
 */
#include "apps/veska_shot/output/output.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "veska/picture/image.hpp"

namespace veska_shot {

namespace {

constexpr auto helper_deadline = std::chrono::seconds(10);

// Lowers ASCII letters by hand, so the locale has no say: "a.PNG" and "Shot.Png" both pass. The
// copy leaves the caller's spelling alone.
bool lower_ends_png(std::string_view s) {
    if (s.size() < 4) return false;
    std::string tail(s.substr(s.size() - 4));
    for (char& c : tail) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return tail == ".png";
}

// `with_input` is separate from `input` so that an empty text is still sent as bytes rather than
// as the null input. Only a normal exit with code 0 counts as success; an end by a signal does
// not.
bool run_quiet(std::vector<std::string> argv, std::string input = {}, bool with_input = false) {
    spawn::Options o;
    o.argv = std::move(argv);
    o.input = with_input ? spawn::Input::Bytes : spawn::Input::Null;
    o.input_bytes = std::move(input);
    o.out = spawn::Output::Null;
    o.err = spawn::Output::Null;
    auto r = spawn::run(o, helper_deadline);
    return r && r->exit.exited && r->exit.code == 0;
}

}  // namespace

std::string runtime_folder(const std::string& tmp) {
    if (std::string r = xdg::runtime_dir(); !r.empty()) return r;
    const std::string dir = tmp + "/tanvo-shot-" + std::to_string(::getuid());
    // EEXIST is the normal case from the second run on, and mkdir's mode does not touch a folder
    // that is already there. The checks below therefore decide: a folder with mode 0755 leaves 055
    // after the mask and is refused.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st{};
    // lstat: a link planted at the name is not followed into someone else's folder.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return {};
    return dir;
}

std::string runtime_folder() {
    return runtime_folder("/tmp");
}

void notify(std::string_view title, std::string_view body) {
    run_quiet({"notify-send", "--app-name=Screenshot", "--icon=applets-screenshooter", std::string(title),
               std::string(body)});
}

bool picture_valid(const compipc::Picture& p) {
    // Multiplied in 64 bits because 40000 × 40000 × 4 is 6.4 billion, more than 32 bits hold.
    // Bytes beyond the picture are allowed.
    return p.w > 0 && p.h > 0 && std::uint64_t(p.w) * std::uint64_t(p.h) * 4 <= p.px.size();
}

std::optional<std::vector<std::uint8_t>> png_of(const compipc::Picture& p) {
    if (!picture_valid(p)) return std::nullopt;
    veska::Image img;
    img.width = p.w;
    img.height = p.h;
    // Copies exactly width × height × 4 bytes and drops what follows; picture_valid has made sure
    // that many exist.
    img.pixels.assign(p.px.begin(), p.px.begin() + std::ptrdiff_t(std::size_t(p.w) * std::size_t(p.h) * 4));
    return veska::image_encode_png(img);
}

bool clipboard_png(std::span<const std::uint8_t> png) {
    return run_quiet({"wl-copy", "--type", "image/png"}, std::string(png.begin(), png.end()), true);
}

void clipboard_text(std::string_view text) {
    run_quiet({"wl-copy"}, std::string(text), true);
}

std::string screenshots_dir() {
    std::string pictures = xdg::user_dir("PICTURES", "Pictures");
    // Without this return the path would become "/Screenshots"; save_new turns the empty folder
    // into an error.
    if (pictures.empty()) return {};
    std::string dir = pictures + "/Screenshots";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);  // a failure shows when the file is written
    return dir;
}

std::string screenshot_name(std::time_t when) {
    std::tm t{};
    ::localtime_r(&when, &t);
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0, so March 2026 arrives as 126 and 2. Padded
    // fields, largest first, make the names sort by time.
    std::snprintf(buf, sizeof buf, "Screenshot %04d-%02d-%02d %02d.%02d.%02d.png", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::string screenshot_name() {
    return screenshot_name(std::time(nullptr));
}

std::expected<std::string, files::Write_Error> save_new(const std::string& folder, std::string_view name,
                                                        std::span<const std::uint8_t> png) {
    if (folder.empty()) return std::unexpected(files::Write_Error{files::Write_Step::Open, ENOENT});
    std::string_view stem = name, ext;
    // The last dot splits the name, so the dots in "09.05.03.png" stay in the stem. A leading dot
    // alone starts no extension: ".png" is all stem and its second name is ".png 2".
    if (std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0)
        stem = name.substr(0, dot), ext = name.substr(dot);
    files::Write_Error last{files::Write_Step::Open, EEXIST};
    for (int n = 1; n <= 999; ++n) {
        std::string path =
            folder + "/" + std::string(stem) + (n == 1 ? "" : " " + std::to_string(n)) + std::string(ext);
        auto w = files::write_new(path, png);
        if (w) return path;
        last = w.error();
        // Only a taken name is worth another number. Other errors, such as a missing folder, would
        // come back for each name, so they end the loop at once.
        if (!(w.error().step == files::Write_Step::Open && w.error().code == EEXIST)) break;
    }
    return std::unexpected(last);
}

void copy_picture(const compipc::Picture& p) {
    auto png = png_of(p);
    if (!png) {
        notify("The screenshot couldn't be copied", "It couldn't be written for the clipboard.");
        return;
    }
    if (!clipboard_png(*png)) notify("The screenshot couldn't be copied", "wl-copy didn't take it.");
}

std::string png_path(std::string_view chosen) {
    return lower_ends_png(chosen) ? std::string(chosen) : std::string(chosen) + ".png";
}

void save_picture(const compipc::Picture& p, const std::string& chosen) {
    const std::string path = png_path(chosen);
    auto png = png_of(p);
    bool written = false;
    if (png) {
        // An unchanged path is the name the user confirmed and may be replaced. With an added
        // ending, "shot" becomes "shot.png", and write_new fails if that file exists.
        if (path == chosen)
            written = files::write_atomic(path, std::span<const std::uint8_t>(*png)).has_value();
        else
            written = files::write_new(path, *png).has_value();
    }
    if (!written) notify("The screenshot couldn't be saved", path + " couldn't be written.");
}

}  // namespace veska_shot
