/*
 * Starts a compositor, runs a program inside it, feeds it input and measures the pictures it
 * draws, so that an end-to-end test can judge the program from outside. start_session fills a
 * Session that the later calls share: run_app puts the program in its compositor, and the window
 * waits, captures and seat commands all go over its one IPC connection. A window wait yields the
 * id that settle and the captures need, and the position that click_centre adds to a box. A wait
 * that runs out of time says so in its return value. The pixel functions at the end work on
 * pictures alone and need no session.
 */
#include "e2e/tests/drive.hpp"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>

#include "apps/json/json.hpp"
#include "comp/ipc/ipc.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/services.hpp"
#include "veska/picture/image.hpp"

namespace e2e {

namespace fs = std::filesystem;
using namespace comptest;
using compipc::Picture;

// Positions in the reply are nested: a row's y counts from its level's y. A level at x 100, y 40,
// width 200 with a row at y 30, height 24 gives the point (200, 82). A depth past the last level
// yields a null value, over which the loop runs zero times.
std::optional<Menu_Row> menu_row(Session& s, std::string_view label, std::size_t depth, bool* open) {
    const std::string text = compipc::request(s.ipc, comp::ZVO_MSG_MENU_STATE).value_or("");
    json::Doc doc(text);
    yyjson_val* root = doc.root();
    // On this path `open` is left untouched, so the caller must give it a value beforehand.
    if (!root) return std::nullopt;
    if (open) *open = yyjson_get_bool(yyjson_obj_get(root, "open"));
    yyjson_val* level = yyjson_arr_get(yyjson_obj_get(root, "levels"), depth);
    std::optional<Menu_Row> out;
    std::size_t i, n;
    yyjson_val* it;
    yyjson_arr_foreach(yyjson_obj_get(level, "items"), i, n, it) {
        const char* l = yyjson_get_str(yyjson_obj_get(it, "label"));
        // The null test comes first because comparing a string_view with a null pointer is
        // undefined. The loop does not stop at a match, so of two rows with the same label the
        // later one is returned.
        if (!l || label != l) continue;
        const int x = int(yyjson_get_int(yyjson_obj_get(level, "x"))),
                  w = int(yyjson_get_int(yyjson_obj_get(level, "w")));
        out = Menu_Row{x + w / 2,
                       int(yyjson_get_int(yyjson_obj_get(level, "y")) + yyjson_get_int(yyjson_obj_get(it, "y")) +
                           yyjson_get_int(yyjson_obj_get(it, "h")) / 2),
                       x, w};
    }
    return out;
}

fs::path bin_dir() {
    return testkit::program_dir();
}

fs::path artifact_dir() {
    fs::path dir = bin_dir().parent_path() / "artifacts";
    std::error_code ec;
    // The error_code overload keeps a failure from throwing; the path is returned either way, and
    // the trouble then shows when something is written there.
    fs::create_directories(dir, ec);
    return dir;
}

std::string file_text(const fs::path& p) {
    return files::read_small_file(p.string(), std::size_t(16) << 20);
}

void write_file(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text has been handed
    // to the system before the function returns.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

void write_icon_fixture(const fs::path& data_home) {
    fs::path theme = data_home / "icons" / "hicolor";
    fs::create_directories(theme / "scalable" / "apps");
    // The name under Directories must equal both the section's name and the folder made above, or
    // the icon is not looked up. The size range lets the single SVG answer requests from 8 to 512.
    std::ofstream(theme / "index.theme") << "[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n"
                                            "[scalable/apps]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n";
    std::ofstream(theme / "scalable" / "apps" / "e2e-greet.svg")
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\" viewBox=\"0 0 48 48\">"
           "<circle cx=\"24\" cy=\"24\" r=\"22\" fill=\"#e01b24\"/></svg>\n";
}

std::string Session::log() const {
    return file_text(app_log);
}

bool Session::log_has(std::string_view text) const {
    return log().find(text) != std::string::npos;
}

bool Session::wait_log(std::string_view text, std::chrono::milliseconds deadline) const {
    // Each try reads the whole log again, so text the program appended since the last look is
    // seen.
    return testkit::wait_for([&] { return log_has(text); }, deadline);
}

// Builds a shell script: one export per environment entry, then an exec that puts the locker in
// the shell's place under the same pid, with the script's own arguments passed on by "$@".
std::string locker_under_pam(const std::filesystem::path& pam_dir, const std::string& password) {
    std::string user = testkit::run({"id", "-un"}).output;
    while (!user.empty() && (user.back() == '\n' || user.back() == ' ')) user.pop_back();
    std::string wrapper;
    // Each entry is quoted as one word, which export accepts, so a space or quote in the password
    // cannot split the line.
    for (const std::string& e : testkit::pam_password_env(pam_dir, "tanvo-lock", user, password))
        wrapper += "export " + spawn::sh_quote(e) + "\n";
    return wrapper + "exec " + spawn::sh_quote((bin_dir() / "tanvo-locker").string()) + " \"$@\"";
}

std::optional<Session> start_session(std::string& error, const comptest::Comp_Options& options) {
    Session s;
    s.comp = start_comp(options);
    if (!s.comp) {
        error = "the compositor did not start";
        return std::nullopt;
    }
    auto ipc = compipc::connect(ipc_path(*s.comp).string());
    if (!ipc) {
        error = "no IPC socket (" + compipc::failure_text(ipc.error()) + "): " + s.comp->log();
        return std::nullopt;
    }
    s.ipc = std::move(*ipc);
    // Set after the move above, which would otherwise overwrite it with the new connection's own
    // value.
    s.ipc.deadline = std::chrono::seconds(10);  // a loaded machine
    Json outs(compipc::request(s.ipc, comp::ZVO_MSG_GET_OUTPUTS).value_or(""));
    yyjson_val* first = outs.doc ? yyjson_arr_get_first(outs.root()) : nullptr;
    yyjson_val* rect = first ? yyjson_obj_get(first, "rect") : nullptr;
    s.out_w = rect ? int(num(rect, "width")) : 0;
    s.out_h = rect ? int(num(rect, "height")) : 0;
    // Zero also stands for a failed request, an unreadable reply or a missing rect, so this one
    // test covers them all.
    if (s.out_w <= 0 || s.out_h <= 0) {
        error = "the compositor lists no output";
        return std::nullopt;
    }
    // A test's first capture is its picture of the bare screens: not before every output's
    // wallpaper is drawn (it is decoded on a worker thread, seconds late on a loaded machine).
    (void)wallpapers_settled(s);
    // The result of the wallpaper wait is dropped, so a session is handed out even when that wait
    // ran out.
    return s;
}

bool wallpapers_settled(Session& s, std::chrono::milliseconds deadline) {
    return testkit::wait_for(
        [&] {
            auto reply = compipc::request(s.ipc, comp::ZVO_MSG_GET_OUTPUTS);
            // A text search covers all outputs at once: one unsettled output among several is
            // enough to go on waiting. It relies on the reply having no space after the colon. No
            // reply counts as not settled.
            return reply && reply->find("\"wallpaper_settled\":false") == std::string::npos;
        },
        deadline);
}

bool run_app(Session& s, const std::vector<std::string>& argv, const std::vector<std::string>& env,
             std::string& error) {
    s.app_log = s.dir.path / "app.log";
    // DISPLAY is emptied so that the program cannot fall back to an X server named in the test's
    // own environment. The caller's entries are appended after these.
    std::vector<std::string> all = {"WAYLAND_DISPLAY=" + s.comp->display, "XDG_RUNTIME_DIR=" + s.comp->runtime.string(),
                                    "DISPLAY="};
    all.insert(all.end(), env.begin(), env.end());
    // Taken before the spawn, so a time measured from it includes creating the process.
    s.spawned = std::chrono::steady_clock::now();
    auto p = testkit::spawn(argv, {.env = all, .log = s.app_log});
    if (!p) {
        error = p.error();
        return false;
    }
    s.app = std::move(*p);
    return true;
}

// Returns the raw status from waitpid, to be read with WIFEXITED and the like: an exit code of 3
// arrives as 768. −1 also means that no program is running or that it was already reaped.
int wait_exit(Session& s, std::chrono::milliseconds deadline) {
    if (s.app.pid <= 0) return -1;
    int status = -1;
    auto reaped = [&] {
        if (waitpid(s.app.pid, &status, WNOHANG) != s.app.pid) return false;
        // Once reaped, the number may be given to another process, so it is forgotten here; a
        // second wait_exit then returns at once.
        s.app.pid = -1;
        return true;
    };
    // Woken by the end itself through a pidfd, so a benchmark timing the end sees it when it
    // comes rather than at its next look; polled where the kernel has none.
    int pidfd = spawn::pidfd_of(s.app.pid);
    if (pidfd < 0) return testkit::wait_for(reaped, deadline) ? status : -1;
    const auto until = std::chrono::steady_clock::now() + deadline;
    // Looked at once before the loop, so a program that has already ended is reported even with a
    // deadline of zero.
    bool ended = reaped();
    while (!ended) {
        // Rounded up: with 0.4 ms left, rounding down would give 0 and end the wait early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd fd{pidfd, POLLIN, 0};
        // The cap of 1000 ms keeps the value within int and makes the loop look again at least
        // about once a second. An interrupted poll is no failure and simply leads to another look.
        if (::poll(&fd, 1, int(std::min<std::int64_t>(left, 1000))) < 0 && errno != EINTR) break;
        ended = reaped();
    }
    ::close(pidfd);
    return ended ? status : -1;
}

namespace {

// Waits until `found` holds for one of the windows the compositor lists.
template <class Found>
bool wait_listed(Session& s, Found found, std::chrono::milliseconds deadline) {
    return testkit::wait_for(
        [&] {
            // The list is fetched and parsed anew for each try and freed at its end, so `found`
            // must copy what it wants to keep from a window's value.
            Json j(compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
            if (!j.doc) return false;
            std::size_t i, n;
            yyjson_val* w;
            yyjson_arr_foreach(j.root(), i, n, w) {
                if (found(w)) return true;
            }
            return false;
        },
        deadline);
}

}  // namespace

std::optional<Window> wait_window_titled(Session& s, std::string_view app_id, std::string_view title,
                                         std::uint64_t commits, std::chrono::milliseconds deadline) {
    // Assigned only just before the lambda accepts a window, so it is still empty when the
    // deadline passes. The rectangle is that of the moment and does not follow later moves.
    std::optional<Window> found;
    wait_listed(
        s,
        [&](yyjson_val* w) {
            auto c = std::uint64_t(num(w, "commits"));
            if (str(w, "app_id") != app_id || c < commits) return false;
            // An empty title matches any window of the application, which is how wait_window uses
            // this function.
            if (!title.empty() && str(w, "title") != title) return false;
            yyjson_val* r = yyjson_obj_get(w, "rect");
            found = Window{std::uint32_t(num(w, "id")), int(num(r, "x")),      int(num(r, "y")),
                           int(num(r, "width")),        int(num(r, "height")), c};
            return true;
        },
        deadline);
    return found;
}

std::optional<Window> wait_window(Session& s, std::string_view app_id, std::uint64_t commits,
                                  std::chrono::milliseconds deadline) {
    return wait_window_titled(s, app_id, {}, commits, deadline);
}

bool settle(Session& s, std::uint32_t id, std::chrono::milliseconds quiet, std::chrono::milliseconds deadline) {
    // The quiet time lies wholly after the call: a frame the program is still drawing for
    // what it just heard (its first commit comes with the picture) is waited for.
    auto start = std::chrono::steady_clock::now();
    // With `quiet` at 400 ms, a window already idle for 5000 ms still has to wait out 400 ms from
    // the call. A window that is not listed never matches, so a closed one costs the whole
    // deadline.
    return wait_listed(
        s,
        [&](yyjson_val* w) {
            return std::uint32_t(num(w, "id")) == id && num(w, "idle_ms") >= quiet.count() &&
                   std::chrono::steady_clock::now() - start >= quiet;
        },
        deadline);
}

std::optional<Picture> capture_window(Session& s, std::uint32_t id) {
    auto p = compipc::capture(s.ipc, "win " + std::to_string(id));
    return p ? std::optional<Picture>(std::move(*p)) : std::nullopt;
}

std::optional<Picture> capture_at_rest(Session& s, std::uint32_t id, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    std::optional<Picture> last;
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        // Each round gets only what is left of the one deadline. Two rounds are needed at least,
        // so a result takes 800 ms or more.
        if (!settle(s, id, std::chrono::milliseconds(400),
                    std::chrono::duration_cast<std::chrono::milliseconds>(end - now)))
            return std::nullopt;
        std::optional<Picture> p = capture_window(s, id);
        if (p && last && p->w == last->w && p->h == last->h && p->px == last->px) return p;
        // A failed capture empties `last`, so the two equal pictures must come from neighbouring
        // rounds.
        last = std::move(p);
    }
    return std::nullopt;
}

bool write_png(const Picture& p, const fs::path& path) {
    veska::Image img;
    img.width = p.w;
    img.height = p.h;
    img.pixels = p.px;
    auto bytes = veska::image_encode_png(img);
    return bytes && files::write_atomic(path.string(), std::span(*bytes));
}

std::string keep(const Picture& p, const char* name) {
    fs::path at = artifact_dir() / name;
    return write_png(p, at) ? " (capture in " + at.string() + ")" : " (no capture written)";
}

void click(comptest::Pointer& p, int x, int y) {
    p.move_to(x, y);
    p.button(BTN_LEFT, true);
    p.button(BTN_LEFT, false);
}

bool seat_type(Session& s, std::string_view text) {
    // Sent as hex because the command is split into words by spaces: a space or line break in the
    // text would otherwise change the command.
    return compipc::command(s.ipc, "seat type-in focused " + type_in_hex(text)).has_value();
}

bool seat_click(Session& s, int x, int y) {
    return compipc::command(s.ipc, "seat click left " + std::to_string(x) + " " + std::to_string(y)).has_value();
}

bool seat_move(Session& s, int x, int y) {
    return compipc::command(s.ipc, "seat move " + std::to_string(x) + " " + std::to_string(y)).has_value();
}

std::string type_in_hex(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned, since a negative char would index outside the digits. "hi"
    // becomes "6869", and the two UTF-8 bytes of "é" become "c3a9".
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool click_centre(Session& s, const Window& win, const std::array<int, 4>& box) {
    // A box {10, 20, 100, 30} in a window at (50, 60) is clicked at (110, 95). If the window has
    // moved since `win` was filled, fetch it again first.
    return seat_click(s, win.x + box[0] + box[2] / 2, win.y + box[1] + box[3] / 2);
}

// (200, 10, 10) and (190, 40, 10) are 30 apart: the channels' differences are not added up.
int distance(Rgba a, Rgba b) {
    int d = 0;
    for (int i = 0; i < 3; ++i) d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

namespace {

// Pixels (x, y) of the rectangle, clipped to the picture, for which keep(x, y) holds.
template <class Keep>
int count_where(const Picture& p, int x, int y, int w, int h, Keep keep) {
    // With x −5 and w 20 the columns 0 to 14 are looked at. A rectangle wholly outside the picture
    // leaves an empty range and counts 0.
    int x0 = std::max(x, 0), y0 = std::max(y, 0), x1 = std::min(x + w, p.w), y1 = std::min(y + h, p.h);
    int n = 0;
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx)
            if (keep(xx, yy)) ++n;
    return n;
}

// Comparing with the run's first pixel, not the previous one, splits a slow gradient: at tolerance
// 6, greys 0, 3, 6, 9 give a run of three and a new one at 9. The lengths add up to the whole
// range, which ink_across and lit_row rely on to track their position.
template <class At>
std::vector<Run> runs_of(int from, int to, int tolerance, At at) {
    std::vector<Run> out;
    for (int i = from; i < to; ++i) {
        Rgba c = at(i);
        if (!out.empty() && distance(out.back().color, c) <= tolerance)
            out.back().length++;
        else
            out.push_back({c, 1});
    }
    return out;
}

}  // namespace

int count_unlike(const Picture& p, int x, int y, int w, int h, Rgba from, int tolerance) {
    return count_where(p, x, y, w, h, [&](int xx, int yy) { return distance(p.at(xx, yy), from) > tolerance; });
}

int count_like(const Picture& p, int x, int y, int w, int h, Rgba like, int tolerance) {
    return count_where(p, x, y, w, h, [&](int xx, int yy) { return distance(p.at(xx, yy), like) <= tolerance; });
}

int count_changed(const Picture& a, const Picture& b, int x, int y, int w, int h, int tolerance) {
    // Pictures of different sizes count as changed throughout, by the rectangle's full area
    // without clipping, so a test expecting no change fails.
    if (a.w != b.w || a.h != b.h) return w * h;
    return count_where(a, x, y, w, h, [&](int xx, int yy) { return distance(a.at(xx, yy), b.at(xx, yy)) > tolerance; });
}

std::optional<std::pair<int, int>> middle_of_change(const Picture& a, const Picture& b, int y0, int tolerance) {
    if (a.w != b.w || a.h != b.h) return std::nullopt;
    // The bounds start inside out, so the first differing pixel sets all four, and x1 still at −1
    // means that none differed. The result is the middle of the bounding box, not an average:
    // columns 10 to 30 and rows 40 to 44 give (20, 42), and one stray pixel can shift it.
    int x0 = a.w, x1 = -1, top = a.h, bottom = -1;
    for (int y = std::max(y0, 0); y < a.h; ++y)
        for (int x = 0; x < a.w; ++x)
            if (distance(a.at(x, y), b.at(x, y)) > tolerance) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (x1 < 0) return std::nullopt;
    return std::pair{(x0 + x1) / 2, (top + bottom) / 2};
}

std::vector<Run> runs_down(const Picture& p, int x, int y0, int y1, int tolerance) {
    // Only the rows are clipped below, so a column outside the picture has to be turned away here.
    if (x < 0 || x >= p.w) return {};
    return runs_of(std::max(y0, 0), std::min(y1, p.h), tolerance, [&](int y) { return p.at(x, y); });
}

std::vector<Run> runs_across(const Picture& p, int y, int x0, int x1, int tolerance) {
    if (y < 0 || y >= p.h) return {};
    return runs_of(std::max(x0, 0), std::min(x1, p.w), tolerance, [&](int x) { return p.at(x, y); });
}

Ink_Across ink_across(const Picture& p, int y, int x0, int x1, Rgba fill, int tolerance) {
    Ink_Across out;
    // Starts where runs_across starts after its clipping, so that adding up the lengths gives true
    // columns.
    int x = std::max(x0, 0), ink_end = -1;
    for (const Run& r : runs_across(p, y, x0, x1, tolerance)) {
        if (distance(r.color, fill) <= tolerance) {
            // Ink is recorded only when fill follows it. From column 0, fill 10, ink 5, fill 20,
            // ink 5 gives last_ink 15 and fill_end 35; the trailing ink is left out.
            out.last_ink = ink_end;
            out.fill_end = x + r.length;
        } else {
            ink_end = x + r.length;
        }
        x += r.length;
    }
    return out;
}

// `y0` must not be negative: runs_down would begin at row 0 while the positions here count from
// `y0`. From 100, a background run of 30 and then a fill of 48 give the stretch [130, 178).
std::optional<Row_Span> lit_row(const Picture& p, int x, int y0, Rgba bg) {
    std::vector<std::pair<Row_Span, Rgba>> fills;
    int y = y0;
    for (const Run& r : runs_down(p, x, y0, p.h, 4)) {
        if (r.length >= 20 && distance(r.color, bg) > 4) fills.push_back({{y, y + r.length}, r.color});
        y += r.length;
    }
    for (std::size_t i = 0; i < fills.size(); ++i) {
        int same = 0;
        for (auto& f : fills) same += distance(f.second, fills[i].second) <= 4;
        // Each stretch also matches itself, so a count of 1 means its fill is unique. Fills A, B,
        // A yield B. With only two differing stretches both would be unique and nothing could tell
        // which is lit, hence the need for more than two.
        if (same == 1 && fills.size() > 2) return fills[i].first;
    }
    return std::nullopt;
}

std::vector<std::string> output_names(Session& s) {
    std::vector<std::string> names;
    json::Doc doc(compipc::request(s.ipc, comp::ZVO_MSG_GET_OUTPUTS).value_or(""));
    // A reply that parses but is not an array gives no names either.
    if (!doc.root() || !yyjson_is_arr(doc.root())) return names;
    std::size_t i, n;
    yyjson_val* o;
    yyjson_arr_foreach(doc.root(), i, n, o) names.push_back(json::str(o, "name"));
    return names;
}

}  // namespace e2e
