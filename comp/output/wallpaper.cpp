// Wallpapers on the outputs: the source of each output (a file or a slideshow folder),
// decode requests on worker threads, their results back through a pipe, and the
// slideshow timer.
#include "comp/output/wallpaper.hpp"

#include "comp/server/config.hpp"
#include "comp/output/draw.hpp"
#include "comp/server/server.hpp"

#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace comp {

namespace {

// One decode request and, later, its answer. set_wallpaper fills it on the event loop, worker adds
// result and error on its thread, and wp_done frees it after reading its pointer from the pipe. It
// carries the output's name instead of a pointer, since the output may be gone by the time the
// picture is ready.
struct Wp_Job {
    char name[64];
    int gen;
    std::string path;
    int w, h, mode;
    cairo_surface_t* result;
    Wp_Error error;
};

// Workers write job pointers into [1] and wp_done reads them from [0]. Both ends are -1 when there
// is no pipe; set_wallpaper then starts no decode and wallpaper_settled does not wait for one.
int g_wp_pipe[2] = {-1, -1};
wl_event_source* g_wp_source;
wl_event_source* g_wp_timer;

const wp_override* override_of(tanvo_output* o) {
    const char* name = o->wlr_output && o->wlr_output->name ? o->wlr_output->name : "";
    for (const wp_override& w : g_config.s.wallpaper_overrides)
        if (std::strcmp(w.name, name) == 0) return &w;
    return nullptr;
}

// An override with an empty path leaves the global wallpaper in force, so an output can override
// just its mode or interval.
std::string source_for(tanvo_output* o) {
    const wp_override* w = override_of(o);
    return w && w->path[0] ? std::string(w->path) : g_config.s.wallpaper;
}
// A negative mode means "not overridden". Zero cannot serve for that, because it is Wp_Fill.
int mode_for(tanvo_output* o) {
    const wp_override* w = override_of(o);
    return w && w->mode >= 0 ? w->mode : g_config.s.wallpaper_mode;
}
int interval_for(tanvo_output* o) {
    const wp_override* w = override_of(o);
    return w && w->interval > 0 ? w->interval : g_config.s.wallpaper_interval;
}

bool is_folder(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void worker(Wp_Job* job) {
    job->result = wp_render_file(job->path, job->mode, job->w, job->h, &job->error);
    // One pointer per write is atomic on a pipe; the loop owns the job once it reads it.
    for (;;) {
        // An interrupted write is retried with the same pointer. After a successful write the job
        // must not be touched here, as wp_done may already have deleted it.
        const ssize_t n = write(g_wp_pipe[1], &job, sizeof job);
        if (n == sizeof job || (n < 0 && errno != EINTR)) break;
    }
}

void drop_shown(tanvo_output* o) {
    if (!o->wp.shown) return;
    wlr_scene_node_destroy(&o->wp.shown->node);
    o->wp.shown = nullptr;
}

tanvo_output* output_named_exactly(tanvo_server* s, const char* name) {
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        const char* n = o->wlr_output && o->wlr_output->name ? o->wlr_output->name : "";
        if (std::strcmp(n, name) == 0) return o;
    }
    return nullptr;
}

// The new node is created and filled before the old one is dropped, so failing to get a buffer or
// a node leaves the old picture on screen.
void show_result(tanvo_output* o, cairo_surface_t* pic) {
    tanvo_server* s = o->server;
    auto* buf = cairo_buffer_adopt(pic);
    if (!buf) return;
    wlr_scene_buffer* node = wlr_scene_buffer_create(s->layers[0], nullptr);
    if (!node) {
        wlr_buffer_drop(&buf->base);
        return;
    }
    node->point_accepts_input = picture_no_input;
    scene_buffer_set_cairo_held(node, buf);
    drop_shown(o);
    o->wp.shown = node;
    wlr_box box;
    output_box(o, &box);
    wlr_scene_node_set_position(&node->node, box.x, box.y);
    wlr_scene_node_lower_to_bottom(&node->node);
    // Lowered after the picture, so the plain fill ends up beneath it and not in front.
    if (s->bg_fill) wlr_scene_node_lower_to_bottom(&s->bg_fill->node);
}

// Drains the pipe until the non-blocking read finds it empty. A result counts only if an output of
// that name is still listed and the generations match: with requests 4 and 5 under way, wp.gen is
// 5, so result 4 is freed unseen whichever finishes first.
int wp_done(int fd, std::uint32_t, void* data) {
    auto* s = static_cast<tanvo_server*>(data);
    Wp_Job* job;
    while (read(fd, &job, sizeof job) == sizeof job) {
        tanvo_output* o = output_named_exactly(s, job->name);
        if (o && job->gen != o->wp.gen)
            TLOG(WLR_INFO, "wallpaper for %s: a newer picture was asked for; dropping %s", job->name,
                 job->path.c_str());
        if (o && job->gen == o->wp.gen) {
            // Set for a failed decode too, so wallpaper_settled does not wait for a picture that
            // will not come.
            o->wp.settled_gen = job->gen;
            if (job->result) {
                show_result(o, job->result);
                // show_result has taken the surface over; clearing the pointer keeps the cleanup
                // below from destroying it again.
                job->result = nullptr;
            } else {
                TLOG(WLR_ERROR, "wallpaper %s: %s; the old picture stays", job->path.c_str(),
                     wp_error_name(job->error));
            }
        }
        if (job->result) cairo_surface_destroy(job->result);
        delete job;
    }
    return 0;
}

int wp_rand() {
    return std::rand();
}

}  // namespace

void wallpaper_init(tanvo_server* s) {
    if (pipe2(g_wp_pipe, O_CLOEXEC) != 0) {
        TLOG(WLR_ERROR, "wallpaper: no result pipe (%s); the outputs keep the plain background", std::strerror(errno));
        g_wp_pipe[0] = g_wp_pipe[1] = -1;
    } else {
        // Only the read end is non-blocking: the loop in wp_done would otherwise stall the event
        // loop once the pipe is empty. A worker may block in its write, which holds up nothing but
        // its own thread.
        fcntl(g_wp_pipe[0], F_SETFL, fcntl(g_wp_pipe[0], F_GETFL) | O_NONBLOCK);
        g_wp_source = wl_event_loop_add_fd(s->loop, g_wp_pipe[0], WL_EVENT_READABLE, wp_done, s);
    }
    g_wp_timer = wl_event_loop_add_timer(s->loop, wallpaper_tick, s);
    if (g_wp_timer) wl_event_source_timer_update(g_wp_timer, 5000);
}

void wallpaper_finish(tanvo_server*) {
    if (g_wp_timer) wl_event_source_remove(g_wp_timer);
    g_wp_timer = nullptr;
    if (g_wp_source) wl_event_source_remove(g_wp_source);
    g_wp_source = nullptr;
    // The pipe stays open: a worker still running writes into it before the process ends.
}

// Goes from the cheapest check to the dearest: move the node, compare size and source, choose a
// file, compare the file, and only then start a decode. The result arrives later through wp_done,
// and until then the old picture stays.
void set_wallpaper(tanvo_output* o, bool force, bool repick) {
    if (o->mirroring) return;
    Wallpaper_State& wp = o->wp;
    const std::string src = source_for(o);
    wlr_box box;
    output_box(o, &box);
    // Done before the early returns, because an output can move in the layout without needing a
    // new decode.
    if (wp.shown) wlr_scene_node_set_position(&wp.shown->node, box.x, box.y);
    if (box.width == wp.box_w && box.height == wp.box_h) {
        if (!force && src == wp.last_src) return;
    } else {
        // Pictures are rendered at exactly the box size, so a new size needs a new decode even for
        // the same file.
        force = true;
    }
    copy_cut(wp.last_src, sizeof wp.last_src, src);
    std::string out;
    if (is_folder(src)) {
        if (repick || !wp.last_wp[0]) {
            // Only a repick names the current picture as one to avoid; the first pick from a
            // folder has none.
            const std::string_view avoid = repick && wp.last_wp[0] ? wp_base_name(wp.last_wp) : std::string_view();
            out = wp_pick_next(src, wp.recent, avoid, wp_rand);
        } else {
            out = wp.last_wp;
        }
    } else {
        out = src == "none" ? std::string() : src;
    }
    if (!force && out == wp.last_wp) return;
    wp.box_w = box.width;
    wp.box_h = box.height;
    copy_cut(wp.last_wp, sizeof wp.last_wp, out);
    // Nothing to draw: the source is "none" or empty, the folder gave no picture, or the box has
    // no area.
    if (out.empty() || box.width <= 0 || box.height <= 0) {
        drop_shown(o);
        return;
    }
    if (g_wp_pipe[1] < 0) return;
    auto* job = new (std::nothrow) Wp_Job{};
    if (!job) return;
    copy_cut(job->name, sizeof job->name, o->wlr_output && o->wlr_output->name ? o->wlr_output->name : "");
    // Raising the generation makes every earlier request for this output stale in wp_done.
    job->gen = ++wp.gen;
    job->path = out;
    job->w = box.width;
    job->h = box.height;
    job->mode = mode_for(o);
    TLOG(WLR_INFO, "wallpaper for %s: decoding %s", job->name, job->path.c_str());
    try {
        std::thread(worker, job).detach();
    } catch (...) {
        // std::thread throws when no thread can be started. The job was not handed over then, so
        // it is freed here.
        delete job;
    }
}

void wallpaper_all(tanvo_server* s, bool force) {
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) set_wallpaper(o, force, false);
}

void wallpaper_output_gone(tanvo_output* o) {
    // At shutdown the scene, and the picture's node with it, went before the outputs.
    if (o->server->shutting_down) o->wp.shown = nullptr;
    drop_shown(o);
    // A decode still running for this output now fails the generation check if its result arrives
    // while the output is still listed.
    o->wp.gen++;
}

const char* wallpaper_of(tanvo_output* o) {
    return o->wp.last_wp;
}

bool wallpaper_settled(tanvo_output* o) {
    return !o->wp.last_wp[0] || o->wp.settled_gen == o->wp.gen || g_wp_pipe[1] < 0;
}

// Slideshow timer: gives each output with a folder source its next picture when due, then rearms
// itself for the nearest due time.
int wallpaper_tick(void* data) {
    auto* s = static_cast<tanvo_server*>(data);
    const std::int64_t now = std::time(nullptr);
    std::int64_t soonest = 3600;
    tanvo_output* o;
    wl_list_for_each(o, &s->outputs, link) {
        const std::string src = source_for(o);
        if (!is_folder(src)) continue;
        Wallpaper_State& wp = o->wp;
        const int iv = interval_for(o);
        // First sight of a folder, or a changed interval or source, starts a full interval instead
        // of switching at once: with now = 1000 and an interval of 600, the next pick is due at
        // 1600.
        if (!wp.next || wp.armed_iv != iv || src != wp.armed_src) {
            wp.armed_iv = iv;
            wp.next = now + iv;
            copy_cut(wp.armed_src, sizeof wp.armed_src, src);
        }
        if (now >= wp.next) {
            set_wallpaper(o, true, true);
            wp.next = now + iv;
        }
        soonest = std::min(soonest, wp.next - now);
    }
    // Event loop timers fire once, so each tick must arm the next. The wait lies between 5 seconds
    // and an hour, whatever the intervals are; without any folder source it is the full hour.
    if (g_wp_timer)
        wl_event_source_timer_update(g_wp_timer, static_cast<int>(std::max<std::int64_t>(5, soonest) * 1000));
    return 0;
}

}  // namespace comp
