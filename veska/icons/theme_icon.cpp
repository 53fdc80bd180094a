/*
 * Turns queued icon requests into pixel squares on one worker thread. A request is stamped with
 * the current theme and generation, popped by the worker, resolved to a file, decoded by extension
 * and pushed as a result; the wake callback then tells the UI side to take it. The mutex is
 * released during lookup, decoding and the callback, so queueing and taking need not wait for
 * them. Raising the generation makes older results recognisable as stale. The worker also rechecks
 * the theme set, before each request and when idle, and reports a change through the same flag
 * that announces results.
 */
#include "veska/icons/theme_icon.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include <sys/stat.h>

#include "veska/picture/image.hpp"
#include "veska/picture/image_xpm.hpp"
#include "veska/picture/sized.hpp"
#include "sys/files/small_file.hpp"
#include "veska/picture/svg/svg.hpp"

namespace veska {

namespace {

// Judges the file name without its folder and last extension: "x-symbolic.svg" counts,
// "x-symbolic.old.svg" does not, since its stem ends in ".old".
bool symbolic_file(std::string_view path) {
    auto base = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    auto stem = base.substr(0, base.rfind('.'));
    return stem.size() >= 9 && stem.ends_with("-symbolic");
}

std::vector<std::uint8_t> alpha_of(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> out(rgba.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = rgba[i * 4 + 3];
    return out;
}

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The theme set, read on the loader's thread the first time it is needed.
void themes_ready(Icon_Loader& loader) {
    if (loader.has_themes) return;
    // The clock is handed over before the set is initialised. No lock is taken: these fields
    // belong to the loader's thread, and later calls return at the flag above.
    loader.themes.mono_ns = loader.mono_ns;
    icon_themes_init(loader.themes);
    loader.fallback = icon_theme_default();
    loader.has_themes = true;
}

// The file a lookup finds now, with its stamp.
Icon_Answer answer_now(Icon_Themes& set, std::string_view theme, std::string_view name, std::string_view dir, int size,
                       int scale) {
    Icon_Answer a{
        .theme = std::string(theme), .name = std::string(name), .dir = std::string(dir), .size = size, .scale = scale};
    icon_themes_use(set, theme);
    auto found = icon_theme_lookup(set, name, size, scale, dir);
    // A miss keeps the empty path and default stamp, so two misses compare equal and a miss
    // differs from any later find.
    if (!found.ok) return a;
    a.path = std::string(found.path);
    struct stat st{};
    if (stat(a.path.c_str(), &st) == 0) {
        // Widened to 64 bits before scaling to nanoseconds: 2 s and 5 ns become 2'000'000'005.
        a.mtime = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
        a.bytes = st.st_size;
        a.inode = st.st_ino;
    }
    return a;
}

// The NUL separators keep neighbouring parts apart, so theme "ab" with name "c" cannot collide
// with "a" and "bc". Size 16 at scale 2 ends the key as "16x2".
std::string answer_key(std::string_view theme, std::string_view name, std::string_view dir, int size, int scale) {
    std::string k;
    k.reserve(theme.size() + name.size() + dir.size() + 24);
    k.append(theme).append(1, '\0').append(name).append(1, '\0').append(dir).append(1, '\0');
    k += std::to_string(size);
    k += 'x';
    k += std::to_string(scale);
    return k;
}

// After the theme set was rebuilt: whether what the UI side holds may be wrong now. A
// change on disk always counts; a rebuild only for stamps taken too soon after a change
// counts when a lookup answered before now finds another file, or the file changed.
bool themes_changed(Icon_Loader& loader, Icon_Rebuild why) {
    if (why == Icon_Rebuild::None) return false;
    bool changed = why == Icon_Rebuild::Changed;
    if (!changed) {
        std::uint64_t generation = 0;
        {
            // Held just for the read, so the file lookups below do not block the UI thread.
            std::lock_guard lock(loader.mu);
            generation = loader.generation;
        }
        // Answers for requests the UI side has since forgotten are asked again anyway.
        std::erase_if(loader.answers, [&](const auto& kv) { return kv.second.generation != generation; });
        for (const auto& [key, was] : loader.answers) {
            const Icon_Answer now = answer_now(loader.themes, was.theme, was.name, was.dir, was.size, was.scale);
            // The inode also catches a file replaced by another with the same path, time and
            // length.
            if (now.path != was.path || now.mtime != was.mtime || now.bytes != was.bytes || now.inode != was.inode) {
                changed = true;
                break;
            }
        }
    }
    if (changed) loader.answers.clear();  // the UI side starts over and asks again
    return changed;
}

void icon_loader_main(Icon_Loader* loader) {
    // Read at once, while the first frame is still being made, not when the first icon is
    // asked for.
    themes_ready(*loader);
    std::unique_lock lock(loader->mu);
    while (true) {
        // The queue is tested again after each wait, because a wake-up may be spurious and a
        // request may arrive while the lock is released for the recheck.
        while (loader->requests.empty()) {
            if (loader->quit) return;
            // Two seconds without a notification make the idle thread look for theme changes.
            if (loader->cond.wait_for(lock, std::chrono::seconds(2)) == std::cv_status::timeout) {
                lock.unlock();
                if (loader->has_themes && themes_changed(*loader, icon_themes_recheck_why(loader->themes)) &&
                    loader->wake) {
                    {
                        std::lock_guard relock(loader->mu);
                        // Set before the wake, so that a take prompted by it finds the change.
                        loader->changed = true;
                        loader->news.store(true, std::memory_order_release);
                    }
                    loader->wake(loader->wake_user);
                }
                lock.lock();
            }
        }
        // Requests still queued at a stop are left unanswered; icon_loader_stop clears them.
        if (loader->quit) return;
        auto request = std::move(loader->requests.front());
        loader->requests.pop_front();
        // Covers the time when the request has left the queue but its result is not there yet;
        // without it icon_loader_wait could return too early.
        loader->working = true;
        lock.unlock();
        auto result = icon_loader_resolve(*loader, request);
        lock.lock();
        loader->results.push_back(std::move(result));
        loader->news.store(true, std::memory_order_release);
        loader->working = false;
        if (loader->requests.empty()) loader->idle.notify_all();
        if (loader->wake) {
            // The callback may call icon_loader_take, which locks the same non-recursive mutex.
            lock.unlock();
            loader->wake(loader->wake_user);
            lock.lock();
        }
    }
}

}  // namespace

void icon_loader_start(Icon_Loader& loader, void (*wake)(void*), void* wake_user) {
    if (loader.thread.joinable()) return;
    // Stored before the thread is created, so the thread sees both without a lock.
    loader.wake = wake;
    loader.wake_user = wake_user;
    loader.thread = std::thread(icon_loader_main, &loader);
}

void icon_loader_stop(Icon_Loader& loader) {
    if (loader.thread.joinable()) {
        {
            std::lock_guard lock(loader.mu);
            // Set under the lock so that it cannot slip between the worker's test of quit and its
            // wait, which would miss the notification. A request already being resolved is
            // finished before the join returns.
            loader.quit = true;
        }
        loader.cond.notify_one();
        loader.thread.join();
    }
    loader.requests.clear();
    loader.results.clear();
    loader.theme.clear();
    loader.fallback.clear();
    loader.answers.clear();
    if (loader.has_themes) icon_themes_destroy(loader.themes);
    loader.has_themes = false;
    // Reset so that a later start gets a thread that does not quit at once.
    loader.quit = false;
}

bool icon_loader_wait(Icon_Loader& loader, std::chrono::milliseconds deadline) {
    std::unique_lock lock(loader.mu);
    // True means the results are pushed, not that the last wake has run, since idle is notified
    // before it.
    auto done = [&] { return loader.requests.empty() && !loader.working; };
    if (!loader.thread.joinable()) return done();
    return loader.idle.wait_for(lock, deadline, done);
}

void icon_loader_queue(Icon_Loader& loader, Icon_Request request) {
    {
        std::lock_guard lock(loader.mu);
        // Overwrites whatever the caller put in these two fields.
        request.theme = loader.theme;
        request.generation = loader.generation;
        loader.requests.push_back(std::move(request));
    }
    loader.cond.notify_one();
}

Icon_Taken icon_loader_take(Icon_Loader& loader) {
    // Looked at every turn: nothing to take costs no lock.
    if (!loader.news.load(std::memory_order_acquire)) return {};
    std::lock_guard lock(loader.mu);
    // Relaxed is enough here: the flag is raised under the same mutex, so a later result sets it
    // again.
    loader.news.store(false, std::memory_order_relaxed);
    Icon_Taken out{
        .results = std::exchange(loader.results, {}), .changed = loader.changed, .generation = loader.generation};
    loader.changed = false;
    return out;
}

void icon_loader_forget(Icon_Loader& loader) {
    std::lock_guard lock(loader.mu);
    // Finished results stay and the request in progress runs on. Both keep the old number, say 4,
    // while the next take that finds news reports 5.
    ++loader.generation;
    loader.requests.clear();
}

bool icon_loader_use(Icon_Loader& loader, std::string_view theme) {
    {
        std::lock_guard lock(loader.mu);
        if (loader.theme == theme) return false;
        loader.theme = std::string(theme);
    }
    // Called after the block above has released the mutex, which icon_loader_forget locks itself.
    icon_loader_forget(loader);
    return true;
}

Icon_Result icon_loader_resolve(Icon_Loader& loader, const Icon_Request& request) {
    // Starts as not found, so each early return below still answers the request under its key.
    Icon_Result r{.key = request.key, .px = request.px, .rgb = request.rgb, .generation = request.generation};
    themes_ready(loader);
    const std::string_view theme = request.theme.empty() ? std::string_view(loader.fallback) : request.theme;
    // This request goes on with the rebuilt set. No wake is needed here, as icon_loader_main calls
    // it after the result.
    if (themes_changed(loader, icon_themes_recheck_why(loader.themes))) {
        std::lock_guard lock(loader.mu);
        loader.changed = true;
        loader.news.store(true, std::memory_order_release);
    }
    if (request.name.empty() || request.size < 1 || request.px < 1 || request.px > icon_px_max) return r;
    Icon_Answer answer = answer_now(loader.themes, theme, request.name, request.dir, request.size, request.scale);
    answer.generation = request.generation;
    const std::string path = answer.path;
    // Misses are recorded too, so an icon that appears later counts as a change. The path was
    // copied first because the answer is moved away here.
    loader.answers.insert_or_assign(answer_key(theme, request.name, request.dir, request.size, request.scale),
                                    std::move(answer));
    if (path.empty()) return r;
    auto data = files::read_small_file(path, icon_file_max);
    if (data.empty()) return r;
    auto base = std::string_view(path).substr(path.rfind('/') + 1);
    // Ensures that the last four characters lie within the file name. The comparison is
    // case-sensitive, so ".SVG" is not found.
    if (base.size() < 4) return r;
    auto ext = std::string_view(path).substr(path.size() - 4);
    bool symbolic = symbolic_file(path);
    if (ext == ".svg") {
        auto colors = request.colors;
        colors.symbolic = symbolic;
        Svg_Usage usage;
        auto img = svg_render(data, request.px, request.px, &colors, &usage);
        if (!img || img->width != request.px || img->height != request.px) return r;
        // For SVG the renderer's usage report decides on a mask; for PNG and XPM below the file
        // name does.
        r.mask = usage.text_only;
        r.pixels = r.mask ? alpha_of(img->pixels) : std::move(img->pixels);
        r.recolored = usage.themed;
        r.found = true;
        return r;
    }
    if (ext != ".png" && ext != ".xpm") return r;
    auto bytes = bytes_of(data);
    std::optional<Image> img;
    if (ext == ".png") {
        // Decoded no larger than the square asked: a large picture costs what the icon does.
        Image sized;
        if (picture_decode_sized(image_sniff(bytes), bytes, request.px, &sized, icon_pixels_max)) img = std::move(sized);
    } else {
        img = image_load_xpm(bytes);
    }
    if (!img) return r;
    auto fitted = icon_fit(*img, request.px);
    r.mask = r.recolored = symbolic;
    r.pixels = symbolic ? alpha_of(fitted) : std::move(fitted);
    r.found = true;
    return r;
}

std::vector<std::uint8_t> icon_fit(const Image& picture, int px) {
    if (px < 1) return {};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(px) * static_cast<std::size_t>(px) * 4);
    int w = picture.width, h = picture.height;
    // Dividing the buffer size avoids overflow in w * h * 4. A picture with too few pixels gives a
    // transparent square.
    if (w < 1 || h < 1 || picture.pixels.size() / 4 / static_cast<std::size_t>(w) < static_cast<std::size_t>(h))
        return out;
    // The tighter side sets the scale: 100 × 50 into 10 gives s = 0.1, ox = 0 and oy = 2.5.
    double s = std::min(static_cast<double>(px) / w, static_cast<double>(px) / h);
    double ox = (px - s * w) / 2, oy = (px - s * h) / 2;
    auto src = [&](int i, int j) {
        const std::uint8_t* p =
            &picture
                 .pixels[(static_cast<std::size_t>(j) * static_cast<std::size_t>(w) + static_cast<std::size_t>(i)) * 4];
        double a = p[3] / 255.0;
        // Colours are weighted by alpha so that transparent pixels do not tint the average.
        return std::array<double, 4>{p[0] / 255.0 * a, p[1] / 255.0 * a, p[2] / 255.0 * a, a};
    };
    for (int y = 0; y < px; ++y) {
        for (int x = 0; x < px; ++x) {
            std::array<double, 4> sum{};
            if (s < 1) {
                // Shrinking averages the source area under each target pixel. In the 100 × 50
                // example, row 2 spans source rows -5 to 5; half of that lies in the picture, so
                // an opaque edge gets about half alpha.
                double x0 = (x - ox) / s, x1 = (x + 1 - ox) / s, y0 = (y - oy) / s, y1 = (y + 1 - oy) / s;
                double area = (x1 - x0) * (y1 - y0);
                int i0 = std::max(0, static_cast<int>(std::floor(x0))),
                    i1 = std::min(w, static_cast<int>(std::ceil(x1)));
                int j0 = std::max(0, static_cast<int>(std::floor(y0))),
                    j1 = std::min(h, static_cast<int>(std::ceil(y1)));
                for (int j = j0; j < j1; ++j) {
                    double oy_len = std::min<double>(j + 1, y1) - std::max<double>(j, y0);
                    if (oy_len <= 0) continue;
                    for (int i = i0; i < i1; ++i) {
                        double ox_len = std::min<double>(i + 1, x1) - std::max<double>(i, x0);
                        if (ox_len <= 0) continue;
                        auto c = src(i, j);
                        double weight = ox_len * oy_len / area;
                        for (std::size_t k = 0; k < 4; ++k) sum[k] += weight * c[k];
                    }
                }
            } else {
                // Enlarging samples at the pixel's centre: 2 × 2 into 8 has s = 4, so x = 0 reads
                // at 0.125. Centres in the margins are skipped.
                double sx = (x + 0.5 - ox) / s, sy = (y + 0.5 - oy) / s;
                if (sx < 0 || sx >= w || sy < 0 || sy >= h) continue;
                auto c = svg_sample_image(picture, static_cast<float>(sx), static_cast<float>(sy));
                for (std::size_t k = 0; k < 4; ++k) sum[k] = c[k];
            }
            // Leaves the pixel transparent and keeps the division below away from zero.
            if (!(sum[3] > 0)) continue;
            double a = std::min(sum[3], 1.0);
            auto* o =
                &out[(static_cast<std::size_t>(y) * static_cast<std::size_t>(px) + static_cast<std::size_t>(x)) * 4];
            for (std::size_t k = 0; k < 3; ++k)
                o[k] = static_cast<std::uint8_t>(std::clamp(sum[k] / a, 0.0, 1.0) * 255 + 0.5);
            o[3] = static_cast<std::uint8_t>(a * 255 + 0.5);
        }
    }
    return out;
}

}  // namespace veska
