// The theme icon loader: a thread of its own that resolves icon names through an icon
// theme set, decodes PNG, SVG and XPM files and fits them into squares of device pixels.
// The UI thread queues requests and takes results; both sides meet under one mutex.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "veska/icons/icon_theme.hpp"
#include "veska/picture/image.hpp"
#include "veska/picture/svg/svg_values.hpp"

namespace veska {

struct Icon_Request {
    std::string key;    // the cache key, echoed into the result
    std::string name;   // an icon name or an absolute file path
    std::string dir;    // extra folder searched first; usually empty
    std::string theme;  // the wanted theme when queued; empty means the desktop's
    int size = 0;       // logical pixels, for the lookup
    int scale = 1;
    int px = 0;         // side of the square produced, device pixels
    Svg_Colors colors;  // what SVG icons are recoloured with
    std::array<std::uint8_t, 3> rgb{};
    std::uint64_t generation = 0;
};

struct Icon_Result {
    std::string key;
    std::vector<std::uint8_t> pixels;  // px × px: coverage bytes when `mask`, else RGBA8 straight alpha
    int px = 0;
    std::array<std::uint8_t, 3> rgb{};
    bool found = false;
    bool mask = false;       // a single-colour shape, tinted when drawn
    bool recolored = false;  // depends on the request's colours
    std::uint64_t generation = 0;
};

// What one lookup of the loader answered: the file found (empty when none) and its stamp,
// with what was looked up, so that it can be looked up again after the set is rebuilt.
struct Icon_Answer {
    std::string theme, name, dir;
    int size = 0, scale = 1;
    std::string path;
    std::int64_t mtime = 0, bytes = -1;
    std::uint64_t inode = 0;
    std::uint64_t generation = 0;  // of the request that asked
};

struct Icon_Loader {
    std::mutex mu;  // guards requests, results, theme, generation, changed, quit
    std::condition_variable cond;
    std::deque<Icon_Request> requests;
    std::vector<Icon_Result> results;
    std::string theme;
    std::uint64_t generation = 0;
    bool changed = false;
    // Set with a result or a change, under the lock; the UI thread looks at it alone first.
    std::atomic<bool> news{false};
    bool quit = false;
    bool working = false;          // a request is being resolved
    std::condition_variable idle;  // told when the last queued request is answered
    std::thread thread;
    void (*wake)(void*) = nullptr;  // called without the lock after a result or a change
    void* wake_user = nullptr;
    // Owned by the loader thread alone.
    Icon_Themes themes;
    bool has_themes = false;
    std::string fallback;
    // Every lookup answered since the UI side last forgot, by theme, name, folder, size and
    // scale: a rebuild for stamps taken too early is a change only when one answers otherwise.
    std::unordered_map<std::string, Icon_Answer> answers;
    std::int64_t (*mono_ns)() = nullptr;  // clock of the theme set's recheck; for tests
};

// Starts the thread when it is not running.
void icon_loader_start(Icon_Loader& loader, void (*wake)(void*), void* wake_user);
// Stops and joins the thread, then frees queued requests, results and the theme set.
void icon_loader_stop(Icon_Loader& loader);
// Waits until every queued request is answered, for at most `deadline` (UI thread); false
// when some are still waiting then, or no thread runs to answer them.
bool icon_loader_wait(Icon_Loader& loader, std::chrono::milliseconds deadline);
// Queues a request (UI thread): takes the loader's theme and generation under the lock.
void icon_loader_queue(Icon_Loader& loader, Icon_Request request);
// Takes every result and the changed flag (UI thread), with the current generation.
struct Icon_Taken {
    std::vector<Icon_Result> results;
    bool changed = false;
    std::uint64_t generation = 0;  // results of an older generation are stale
};
Icon_Taken icon_loader_take(Icon_Loader& loader);
// Makes everything loaded so far stale: bumps the generation and drops queued requests.
void icon_loader_forget(Icon_Loader& loader);
// Switches the wanted icon theme; true when it changed (everything is then forgotten).
bool icon_loader_use(Icon_Loader& loader, std::string_view theme);
// One request's work, on the thread that owns the loader's theme set.
Icon_Result icon_loader_resolve(Icon_Loader& loader, const Icon_Request& request);
// A picture fitted, centred and aspect-kept, into a px × px RGBA8 square.
std::vector<std::uint8_t> icon_fit(const Image& picture, int px);

// Icon files larger than this are not read, pictures declaring more pixels not decoded,
// and squares larger than this side not made.
inline constexpr std::int64_t icon_file_max = 16 << 20;
inline constexpr std::int64_t icon_pixels_max = 4096 * 4096;
inline constexpr int icon_px_max = 2048;

}  // namespace veska
