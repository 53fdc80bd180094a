// Driving a program from outside: the software compositor started headless, the
// program run in it, its window found and captured through the compositor's IPC, and
// the program's standard output followed.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/compipc/compipc.hpp"
#include "comp/testing/harness.hpp"
#include "comp/testing/ipc_client.hpp"

namespace e2e {

// <build>/bin, where the programs are, from the running test or benchmark.
std::filesystem::path bin_dir();
// <build>/artifacts, made when missing.
std::filesystem::path artifact_dir();

// A file's whole text (up to 16 MiB); empty when it cannot be read.
std::string file_text(const std::filesystem::path& p);
// `text` as the whole of the file at `p`, its folders made first.
void write_file(const std::filesystem::path& p, std::string_view text);

// A small icon theme in `data_home`/icons: "e2e-greet", a red disc, in hicolor.
void write_icon_fixture(const std::filesystem::path& data_home);

struct Window {
    std::uint32_t id = 0;
    int x = 0, y = 0, w = 0, h = 0;
    std::uint64_t commits = 0;
};

// A compositor, an IPC connection to it and a program running in it.
struct Session {
    std::unique_ptr<comptest::Comp> comp;
    compipc::Connection ipc;
    testkit::Temp_Dir dir;
    testkit::Process app;
    std::filesystem::path app_log;
    std::chrono::steady_clock::time_point spawned;
    int out_w = 0, out_h = 0;  // the output's size, the layout the virtual pointer moves on

    std::string log() const;
    bool log_has(std::string_view text) const;
    // Waits for a line of the program's output holding `text`.
    bool wait_log(std::string_view text, std::chrono::milliseconds deadline = std::chrono::seconds(60)) const;
};

// A row of the compositor's open desktop menu: the middle of the row labelled `label` on
// the menu's level `depth` (0 the first); `open` tells whether the menu is open at all.
struct Menu_Row {
    int x = 0, y = 0;
    int left = 0, w = 0;  // the level's left edge and width
};
std::optional<Menu_Row> menu_row(Session& s, std::string_view label, std::size_t depth = 0, bool* open = nullptr);

// The desktop's screen locker as the compositor starts it (a script for `Comp_Options::programs`
// under the name "tanvo-locker"), under pam_wrapper whose one password for this user is
// `password`, with its service files in `pam_dir`.
std::string locker_under_pam(const std::filesystem::path& pam_dir, const std::string& password);

// Starts the compositor (no failure leaves a half-made session: the error says why).
std::optional<Session> start_session(std::string& error, const comptest::Comp_Options& options = {});
// Waits until every output shows its wallpaper (a new or resized output decodes its own);
// false when one still doesn't after `deadline`. `start_session` has waited once.
bool wallpapers_settled(Session& s, std::chrono::milliseconds deadline = std::chrono::seconds(60));
// The names of the compositor's outputs, in its order; empty when it does not answer.
std::vector<std::string> output_names(Session& s);
// Runs `argv` in the session's compositor with `env` over the test's own environment.
bool run_app(Session& s, const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string& error);

// The program's wait status once it has ended by itself; −1 when it still runs after `deadline`.
int wait_exit(Session& s, std::chrono::milliseconds deadline = std::chrono::seconds(30));

// The window with this application id once it has committed at least `commits` times.
std::optional<Window> wait_window(Session& s, std::string_view app_id, std::uint64_t commits = 1,
                                  std::chrono::milliseconds deadline = std::chrono::seconds(60));
// The window of this application id and title (a program with several windows).
std::optional<Window> wait_window_titled(Session& s, std::string_view app_id, std::string_view title,
                                         std::uint64_t commits = 1,
                                         std::chrono::milliseconds deadline = std::chrono::seconds(60));
// Waits until the window has not committed for `quiet`, all of it after the call (its
// drawing has settled, also of a frame still on its way for what it just heard).
bool settle(Session& s, std::uint32_t id, std::chrono::milliseconds quiet = std::chrono::milliseconds(400),
            std::chrono::milliseconds deadline = std::chrono::seconds(30));
// The window's own buffer.
std::optional<compipc::Picture> capture_window(Session& s, std::uint32_t id);
// The window's picture once it is at rest: a capture after each quiet time (`settle`) until
// two in a row are the same, so that a program that stalled in the middle of a motion (a
// loaded machine) is not judged there; none when it has not come to rest by `deadline`.
std::optional<compipc::Picture> capture_at_rest(Session& s, std::uint32_t id,
                                                std::chrono::milliseconds deadline = std::chrono::seconds(60));
// Captures until `ok` holds for the picture, for at most `deadline`: that picture, or none
// when `ok` never held (a failure message takes a capture of its own).
template <class Pred>
std::optional<compipc::Picture> capture_until(Session& s, std::uint32_t id, Pred ok,
                                              std::chrono::milliseconds deadline = std::chrono::seconds(60));

// Writes a capture as an RGBA PNG; false when it could not.
bool write_png(const compipc::Picture& p, const std::filesystem::path& path);
// Writes a capture into the artifacts folder as `name`, for a failure message: says where
// it is, or that none was written.
std::string keep(const compipc::Picture& p, const char* name);
// A left click at (x, y) of the output.
void click(comptest::Pointer& p, int x, int y);
// A left click through the compositor's seat at (x, y) of the output; false when it refuses it.
bool seat_click(Session& s, int x, int y);
// The pointer moved through the compositor's seat to (x, y) of the output; false when it refuses it.
bool seat_move(Session& s, int x, int y);
// A text's bytes in hex, as the seat's "type-in" word takes them.
std::string type_in_hex(std::string_view text);
// Text typed through the compositor's seat into the focused window; false when it refuses it.
bool seat_type(Session& s, std::string_view text);
// A seat click at the centre of `box` (x, y, width, height in the window `win`).
bool click_centre(Session& s, const Window& win, const std::array<int, 4>& box);

// ---- reading pixels ----

using Rgba = std::array<int, 4>;
// The largest difference of one channel (alpha left out).
int distance(Rgba a, Rgba b);
// Pixels of the rectangle (clipped to the picture) further than `tolerance` from `from`.
int count_unlike(const compipc::Picture& p, int x, int y, int w, int h, Rgba from, int tolerance = 40);
// Pixels of the rectangle within `tolerance` of `like`.
int count_like(const compipc::Picture& p, int x, int y, int w, int h, Rgba like, int tolerance = 40);
// Pixels of the rectangle that differ between two pictures of one size by more than `tolerance`.
int count_changed(const compipc::Picture& a, const compipc::Picture& b, int x, int y, int w, int h, int tolerance = 40);
// The middle of the pixels that differ between two pictures of one size by more than
// `tolerance` below the row y0 (a focus ring that came, say); none when none differ.
std::optional<std::pair<int, int>> middle_of_change(const compipc::Picture& a, const compipc::Picture& b, int y0,
                                                    int tolerance = 24);
// Runs of one colour met going down the column x over [y0, y1): each a colour and a length,
// neighbours within `tolerance` of the run's first pixel counted in it.
struct Run {
    Rgba color{};
    int length = 0;
};
std::vector<Run> runs_down(const compipc::Picture& p, int x, int y0, int y1, int tolerance = 6);
std::vector<Run> runs_across(const compipc::Picture& p, int y, int x0, int x1, int tolerance = 6);
// Going across the row y from x0 to x1 in runs of `tolerance`: where the last ink that the
// row's `fill` follows ends (the row's last control), and where that fill ends; −1 for none.
struct Ink_Across {
    int last_ink = -1, fill_end = -1;
};
Ink_Across ink_across(const compipc::Picture& p, int y, int x0, int x1, Rgba fill, int tolerance = 12);

// The settings window's highlighted row: going down the column x from y0, the stretch (at
// least 20 rows) whose fill is unlike `bg` and unlike every other such stretch, while more
// than two are met (the cards share one fill, the lit row has its own); [y0, y1).
struct Row_Span {
    int y0 = 0, y1 = 0;
    int mid() const { return (y0 + y1) / 2; }
};
std::optional<Row_Span> lit_row(const compipc::Picture& p, int x, int y0, Rgba bg);

template <class Pred>
std::optional<compipc::Picture> capture_until(Session& s, std::uint32_t id, Pred ok,
                                              std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (true) {
        if (auto p = capture_window(s, id); p && ok(*p)) return p;
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        struct timespec ts{0, 50'000'000};
        nanosleep(&ts, nullptr);
    }
}

}  // namespace e2e
