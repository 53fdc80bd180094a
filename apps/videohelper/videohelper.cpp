/*
 * Runs one libmpv player under the orders of another process, with a main thread and a render
 * thread. The main thread sleeps in main_loop and turns socket requests into libmpv commands,
 * libmpv events into outgoing messages, and finished subtitle cleanings into new tracks. The
 * render thread creates the render context, draws when libmpv or a new size asks for it, and frees
 * the context before it ends. The two meet in the state guarded by g_mu, with g_cv waking the
 * renderer. The order in run matters: event descriptors and the signal mask come before libmpv,
 * and the render thread is joined before libmpv is destroyed.
 */
#include "apps/videohelper/videohelper.hpp"

#include <fcntl.h>
#include <mpv/client.h>
#include <mpv/render.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "apps/mpvtable/mpvtable.hpp"
#include "apps/videohelper/clean.hpp"
#include "apps/videohelper/gpu.hpp"
#include "apps/videohelper/preview.hpp"

namespace videohelper {

// ---- Framing ----

std::vector<std::string> words(std::string_view d) {
    // Starts with one empty field, so even an empty datagram gives one element and handle can read
    // f[0] without a check.
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < d.size(); ++i) {
        char c = d[i];
        if (c == '\t') {
            // A TAB after the eighth field ends the parse; the rest of the datagram is dropped
            // rather than joined to the last field.
            if (out.size() == max_fields) break;
            out.emplace_back();
        } else if (c == '\\' && i + 1 < d.size()) {
            // The index moves past the escaped character here, so an escaped backslash followed by
            // "t" reads as a backslash and a plain "t", not as a TAB.
            char e = d[++i];
            out.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e;
        } else {
            out.back() += c;
        }
    }
    return out;
}

// Undone by words for up to max_fields fields. Since TAB is escaped inside a field, a bare TAB in
// the result is always a separator.
std::string join_fields(std::span<const std::string_view> fields) {
    std::string s;
    for (std::size_t f = 0; f < fields.size(); ++f) {
        if (f) s += '\t';
        for (char c : fields[f]) {
            if (c == '\t')
                s += "\\t";
            else if (c == '\n')
                s += "\\n";
            else if (c == '\\')
                s += "\\\\";
            else
                s += c;
        }
    }
    return s;
}

namespace {

// Makes one send, retried when a signal interrupts it. On failure `err` holds errno, which
// send_message needs to tell a message that is too long from other failures; on success `err` is
// left as it was.
bool send_datagram(int sock, std::string_view text, int pass_fd, int& err) {
    iovec iov{const_cast<char*>(text.data()), text.size()};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    // The alignment is needed because CMSG_FIRSTHDR treats the start of this buffer as a cmsghdr.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (pass_fd >= 0) {
        std::memset(control, 0, sizeof control);
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        cmsghdr* cm = CMSG_FIRSTHDR(&m);
        cm->cmsg_level = SOL_SOCKET;
        cm->cmsg_type = SCM_RIGHTS;
        cm->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(cm), &pass_fd, sizeof(int));
    }
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it SIGPIPE would end the
        // process.
        if (::sendmsg(sock, &m, MSG_NOSIGNAL) >= 0) return true;
        if (errno == EINTR) continue;
        err = errno;
        return false;
    }
}

}  // namespace

bool send_message(int sock, std::span<const std::string_view> fields, int pass_fd) {
    std::string text = join_fields(fields);
    int err = 0;
    if (send_datagram(sock, text, pass_fd, err)) return true;
    // A message that already carries a descriptor doesn't take the detour, because "long" uses the
    // attached descriptor for the memory file.
    if (err != EMSGSIZE || pass_fd >= 0) return false;
    // Without MFD_ALLOW_SEALING the seals added below would be refused.
    int mem = ::memfd_create("tanvo-videos-message", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (mem < 0) return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        // A write may take only part of the text, so the loop goes on from `done` until all of it
        // is in.
        ssize_t w = ::write(mem, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
            ok = false;
        else
            done += std::size_t(w);
    }
    if (ok) {
        ::fcntl(mem, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
        // The receiver shares this file offset, which now stands at the end of the text, so it has
        // to map the file or read from position 0. Our descriptor can be closed straight after,
        // since the datagram in flight holds its own reference.
        ok = send_datagram(sock, "long", mem, err);
    }
    ::close(mem);
    return ok;
}

namespace {

// Held for a whole message, including the second attempt through a memory file, so messages from
// different threads don't mix.
std::mutex g_send_mu;

}  // namespace

// The result of the send is dropped: a lost message is not reported here, and a closed socket is
// noticed by main_loop's receive.
void say(std::initializer_list<std::string_view> fields) {
    std::lock_guard lock(g_send_mu);
    send_message(socket_fd, std::span(fields.begin(), fields.size()));
}

// Takes ownership of `fd`, which is closed whether or not the send worked, so the caller must not
// use it afterwards. A negative `fd` sends the fields alone.
void say_fd(int fd, std::initializer_list<std::string_view> fields) {
    {
        std::lock_guard lock(g_send_mu);
        send_message(socket_fd, std::span(fields.begin(), fields.size()), fd);
    }
    if (fd >= 0) ::close(fd);
}

std::string num(long long v) {
    return std::to_string(v);
}

namespace {

// ---- Shared state ----

enum Frames : std::uint8_t { FRAMES_UNSAID, FRAMES_COPY, FRAMES_GPU };

// Guards the state from g_frames to g_busy, which the main thread, the render thread and libmpv's
// update callback share. Changes that the renderer waits for are followed by a notify on g_cv.
std::mutex g_mu;
std::condition_variable g_cv;
// Leaves FRAMES_UNSAID once, through "frames" or an early "load". After that the one change left
// is from GPU to copy, when the GPU renderer doesn't start.
Frames g_frames = FRAMES_UNSAID;
Gpu_Params g_gpu;
// g_path is the file last asked for. g_pending holds it only while the renderer isn't ready, and
// renderer_make then loads it.
std::string g_path, g_pending;
// Set once renderer_make has finished its attempt, even if that attempt gave no context; from then
// on "load" goes to libmpv directly.
bool g_renderer = false;
int g_w = 0, g_h = 0;
// g_update comes from libmpv's callback, g_redraw from a "size" request and g_thumb from a "thumb"
// request; the render thread takes them. g_quit is never cleared.
bool g_update = false, g_redraw = false, g_thumb = false, g_quit = false;
// A slot is busy from the moment draw_copied picks it until the player answers "done" with its
// number, so a picture still being read isn't drawn over.
bool g_busy[3] = {};
// Starts far from any real position, so the first time-pos passes the 0.1 second filter in
// property_changed.
double g_last_pos = -1e9;   // main thread only
int g_sound_errors = 0;     // main thread only: sound packets that failed since playback (re)started
bool g_sound_said = false;  // main thread only

mpv_handle* g_mpv = nullptr;
mpv_render_context* g_rc = nullptr;  // render thread only
int g_wake = -1, g_cleaned_fd = -1;
// Four slots of g_slot_bytes each: 0 to 2 carry frames in copy mode, and the one at 3 *
// g_slot_bytes is given to the previews.
std::uint8_t* g_mem = nullptr;
std::size_t g_slot_bytes = 0;
// Takes the pictures drawn while no slot can be used.
std::uint8_t* g_scratch = nullptr;

constexpr const char* OBSERVED[] = {
    "time-pos",      "duration",    "pause",       "eof-reached", "volume",  "mute",        "speed",
    "sid",           "aid",         "sub-delay",   "sub-scale",   "sub-pos", "audio-delay", "track-list",
    "chapter-list",  "chapter",     "media-title", "dwidth",      "dheight", "seeking",     "paused-for-cache",
    "hwdec-current", "idle-active", "seekable"};
// The whole list of properties that a "set" request may change; handle drops other names without a
// message.
constexpr const char* SETTABLE[] = {
    "pause",        "volume",      "mute",    "speed",          "sid",          "aid",          "secondary-sid",
    "sub-delay",    "sub-scale",   "sub-pos", "sub-visibility", "audio-delay",  "chapter",      "loop-file",
    "start",        "slang",       "alang",   "sub-auto",       "sub-codepage", "sub-margin-y", "sub-border-style",
    "video-rotate", "deinterlace", "hwdec"};

constexpr const char* slot_message =
    "tanvo-video-helper: --slot-bytes=N is needed (the app says how its memory is laid out)\n";

// Runs on a libmpv thread, where calling back into libmpv is not allowed, so it only makes g_wake
// readable for main_loop. A write that fails because the counter is full loses nothing: the
// descriptor is readable already.
void on_wake(void*) {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(g_wake, &one, sizeof one);
}

// Calling libmpv's render functions from this callback is not allowed. It leaves a flag, and
// render_thread then asks mpv_render_context_update what has changed.
void on_render_update(void*) {
    std::lock_guard lock(g_mu);
    g_update = true;
    g_cv.notify_all();
}

bool is_settable(std::string_view name) {
    for (const char* s : SETTABLE)
        if (name == s) return true;
    return false;
}

// ---- Render thread ----

// Copy mode: libmpv's software renderer straight into a free slot.
void draw_copied(int w, int h) {
    std::size_t n = g_slot_bytes;
    // The 64-bit product can't wrap: the largest case, (2^31 - 1)^2 * 4, is just below 2^64. A
    // 1920 by 1080 picture needs 8294400 bytes of the slot.
    bool fits = w > 0 && h > 0 && std::uint64_t(w) * std::uint64_t(h) * 4 <= n;
    int slot = -1;
    if (fits) {
        std::lock_guard lock(g_mu);
        for (int i = 0; i < 3; ++i)
            if (!g_busy[i]) {
                slot = i;
                g_busy[i] = true;
                break;
            }
    }
    // A size that doesn't fit, such as 0 by 0 before the first "size", becomes 64 by 36. That
    // takes 9216 bytes, which is min_slot_bytes, so it fits in g_scratch too.
    int size[2] = {fits ? w : 64, fits ? h : 36};
    std::size_t stride = std::size_t(size[0]) * 4;
    // With no usable slot the picture is still rendered, into g_scratch, so libmpv's playback goes
    // on while the player holds all three slots.
    void* target = slot >= 0 ? g_mem + std::size_t(slot) * n : g_scratch;
    char format[] = "rgba";
    mpv_render_param p[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                            {MPV_RENDER_PARAM_SW_FORMAT, format},
                            {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                            {MPV_RENDER_PARAM_SW_POINTER, target},
                            {MPV_RENDER_PARAM_INVALID, nullptr}};
    // Done without g_mu, so the main thread can go on handling requests during a slow render.
    int r = mpv_render_context_render(g_rc, p);
    if (slot < 0) return;
    // The player never hears of a failed picture and so would never send "done" for it; the slot
    // has to be freed here.
    if (r < 0) {
        std::lock_guard lock(g_mu);
        g_busy[slot] = false;
        return;
    }
    // From here the slot belongs to the player until its "done" comes back.
    say({"frame", num(slot), num(w), num(h), num(static_cast<long long>(stride))});
}

// Waits for the choice of mode, builds the renderer for it and starts a load that came in early.
// Returns true for GPU mode, which tells render_thread how to draw and how to clean up. A quit
// during the wait returns false with no context made.
bool renderer_make() {
    Frames mode;
    Gpu_Params gpu;
    {
        std::unique_lock lock(g_mu);
        g_cv.wait(lock, [] { return g_frames != FRAMES_UNSAID || g_quit; });
        if (g_quit) return false;
        mode = g_frames;
        gpu = g_gpu;
    }
    std::string reason;
    if (mode == FRAMES_GPU) {
        auto rc = gpu_start(g_mpv, gpu);
        if (rc) {
            g_rc = *rc;
            const char* hw = std::getenv("TANVO_VIDEOS_HWDEC");
            // mpv_setup chose decoding that copies frames back to main memory. With the GPU
            // renderer running, frames may stay on the GPU, unless the environment variable names
            // a method.
            mpv_set_property_string(g_mpv, "hwdec", hw && *hw ? hw : "auto-safe");
            say({"frames", "gpu"});
        } else {
            reason = rc.error();
            std::lock_guard lock(g_mu);
            // The shared mode changes too, so that handle treats later "done" and "thumb" requests
            // as copy mode does.
            g_frames = mode = FRAMES_COPY;
        }
    }
    if (mode == FRAMES_COPY) {
        if (reason.empty())
            say({"frames", "copy"});
        else
            say({"frames", "copy", reason});
        char sw[] = "sw";
        mpv_render_param p[] = {{MPV_RENDER_PARAM_API_TYPE, sw}, {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&g_rc, g_mpv, p) < 0) {
            // A null context keeps render_thread waiting until it is told to quit, and the pending
            // file is still loaded.
            g_rc = nullptr;
            say({"log", "error", "mpv's renderer won't start"});
        }
    }
    if (g_rc) mpv_render_context_set_update_callback(g_rc, on_render_update, nullptr);
    std::string pending;
    {
        // Setting g_renderer and taking g_pending under one lock means that a "load" on the main
        // thread is either found here or sent to libmpv by handle, never lost and never started
        // twice.
        std::lock_guard lock(g_mu);
        g_renderer = true;
        pending.swap(g_pending);
    }
    if (!pending.empty()) {
        // The load has to come after the render context: with "vo" set to libmpv, a file started
        // without one gets no video output.
        const char* cmd[] = {"loadfile", pending.c_str(), nullptr};
        mpv_command(g_mpv, cmd);
    }
    return mode == FRAMES_GPU;
}

void render_thread() {
    bool gpu = renderer_make();
    for (;;) {
        int w, h;
        bool thumb = false, draw = true;
        {
            std::unique_lock lock(g_mu);
            g_cv.wait(lock, [] { return g_quit || (g_rc && (g_update || g_redraw)); });
            if (g_quit) break;
            if (g_update) {
                // Both flags are cleared before drawing, so an update that arrives during the draw
                // sets g_update again and brings another round. The redraw is remembered, because
                // a new size must be drawn even when libmpv has no new frame.
                bool redraw = g_redraw;
                g_update = g_redraw = false;
                w = g_w, h = g_h;
                if (gpu) thumb = std::exchange(g_thumb, false);
                // libmpv is called without the lock because on_render_update takes the same mutex.
                lock.unlock();
                draw = (mpv_render_context_update(g_rc) & MPV_RENDER_UPDATE_FRAME) || redraw;
            } else {
                g_redraw = false;
                w = g_w, h = g_h;
                if (gpu) thumb = std::exchange(g_thumb, false);
            }
        }
        if (!draw) {
            // Nothing is drawn this time, so the thumbnail request is put back for the next
            // picture that is.
            if (thumb) {
                std::lock_guard lock(g_mu);
                g_thumb = true;
            }
            continue;
        }
        if (gpu)
            gpu_draw(g_rc, w, h, thumb, g_mem, g_slot_bytes);
        else
            draw_copied(w, h);
        // Tells libmpv that the picture is out, which it can use for its timing.
        mpv_render_context_report_swap(g_rc);
    }
    // The context is freed on the thread that used it, and before run destroys the player, as
    // libmpv requires.
    if (gpu)
        gpu_stop(g_rc);
    else if (g_rc)
        mpv_render_context_free(g_rc);
    g_rc = nullptr;
}

// ---- Subtitles ----

enum Clean_State : std::uint8_t { CLEAN_NONE, CLEAN_BUSY, CLEAN_DONE, CLEAN_FAILED };
// Indexed by libmpv's track id and used by the main thread alone. A track leaves CLEAN_NONE when
// its cleaning starts or can't start, and sub_text_changed then doesn't start a second one.
Clean_State g_clean[256] = {};
// Marks the tracks that are clean copies added by cleanings_done, so that a copy isn't cleaned
// again.
bool g_ours[256] = {};
// Guards g_results, which the cleaning threads fill and the main thread empties. A job's ownership
// moves with its pointer.
std::mutex g_results_mu;
std::vector<Clean_Job*> g_results;

// A property that is unavailable reads as empty text, the same as one with an empty value.
std::string prop_text(const char* name) {
    char* v = mpv_get_property_string(g_mpv, name);
    std::string s = v ? v : "";
    mpv_free(v);
    return s;
}

// Gives -1 when no subtitle track is shown or the id isn't a plain number. Real ids start at 1, so
// callers test for less than 1.
int current_sub() {
    std::string id = prop_text("current-tracks/sub/id");
    if (id.empty()) return -1;
    char* end = nullptr;
    long v = std::strtol(id.c_str(), &end, 10);
    return *end ? -1 : int(v);
}

void clean_thread(Clean_Job* job) {
    clean_track(*job);
    {
        std::lock_guard lock(g_results_mu);
        // The job is in the list before the eventfd is written, so the main thread finds it when
        // it wakes.
        g_results.push_back(job);
    }
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(g_cleaned_fd, &one, sizeof one);
}

// Gets each new subtitle text and starts a cleaning for the shown track the first time markup
// turns up in it. The track is hidden while the work goes on in another thread, and cleanings_done
// brings the subtitles back.
void sub_text_changed(const char* text) {
    if (!text || !has_markup(text)) return;
    int track = current_sub();
    if (track < 1 || track > 255 || g_ours[track]) return;
    // Still being cleaned, so the markup is hidden again in case the visibility was changed in the
    // meantime.
    if (g_clean[track] == CLEAN_BUSY) {
        mpv_set_property_string(g_mpv, "sub-visibility", "no");
        return;
    }
    if (g_clean[track] != CLEAN_NONE) return;
    auto* job = new Clean_Job;
    job->track = track;
    // A subtitle file of its own is read directly; a track inside the video is read from the video
    // file, with the stream index saying which one.
    if (prop_text("current-tracks/sub/external") == "yes") {
        job->in = prop_text("current-tracks/sub/external-filename");
    } else {
        job->in = prop_text("path");
        std::string index = prop_text("current-tracks/sub/ff-index");
        job->stream = index.empty() ? -1 : std::atoi(index.c_str());
    }
    job->title = prop_text("current-tracks/sub/title");
    job->lang = prop_text("current-tracks/sub/lang");
    // On failure the track stays visible with its markup, and CLEAN_FAILED stops a new try at
    // every following line of text.
    if (!clean_copy_create(*job)) {
        g_clean[track] = CLEAN_FAILED;
        say({"log", "warn", "subtitles: can't write the clean copy"});
        delete job;
        return;
    }
    g_clean[track] = CLEAN_BUSY;
    mpv_set_property_string(g_mpv, "sub-visibility", "no");
    try {
        // Once the thread has started, the job is its own until it comes back through g_results.
        // If the start throws, the job is still ours: the subtitles are shown again and its
        // descriptor and memory are released here.
        std::thread(clean_thread, job).detach();
    } catch (...) {
        g_clean[track] = CLEAN_FAILED;
        mpv_set_property_string(g_mpv, "sub-visibility", "yes");
        if (job->out_fd >= 0) ::close(job->out_fd);
        delete job;
    }
}

// Adds a subtitle file. One in UTF-16 without a byte-order mark, which libmpv takes for
// UTF-8 and drops, goes in as a UTF-8 copy under its own name. A file beside the video
// (`flag` "auto") is shown as libmpv shows one it found itself: when no subtitle track is
// shown and none was chosen. One too long to hold is left out, and said.
bool sub_add(const std::string& path, const char* flag) {
    const std::size_t slash = path.rfind('/');
    const std::string title = slash == std::string::npos ? path : path.substr(slash + 1);
    if (subtitle_too_long(path)) {
        say({"sub-too-long", title});
        // Counts as handled: the player has its own message for this, and false would make handle
        // add "sub-add failed".
        return true;
    }
    const std::string copy = utf16_subtitle_copy(path);
    if (std::strcmp(flag, "auto") == 0 && current_sub() < 1 && prop_text("options/sid") == "auto") flag = "select";
    // Without a copy the title is null, which ends the argument list early, and libmpv names the
    // track itself.
    const char* cmd[] = {"sub-add", copy.empty() ? path.c_str() : copy.c_str(), flag,
                         copy.empty() ? nullptr : title.c_str(), nullptr};
    return mpv_command(g_mpv, cmd) >= 0;
}

void cleanings_done() {
    std::vector<Clean_Job*> done;
    {
        std::lock_guard lock(g_results_mu);
        // Swapped out so that the lock isn't held during the libmpv commands below, and a cleaning
        // thread that finishes meanwhile doesn't have to wait.
        done.swap(g_results);
    }
    for (Clean_Job* job : done) {
        bool replaced = false;
        std::string error = job->error;
        if (job->ok) {
            // Keeps the track's own title. One with only a language gets an empty title, and one
            // with neither is called "Subtitles".
            std::string title = !job->title.empty() ? job->title : !job->lang.empty() ? "" : "Subtitles";
            const char* cmd[] = {"sub-add", job->out.c_str(), "select", title.c_str(), job->lang.c_str(), nullptr};
            int r = mpv_command(g_mpv, cmd);
            if (r < 0) {
                error = std::string("subtitles: the clean copy wasn't taken: ") + mpv_error_string(r);
            } else {
                int now = current_sub();
                // The copy was added with "select", so the shown track should now be the new one.
                // An id that is missing, out of the tables' range or still the old one counts as a
                // failure.
                if (now >= 1 && now <= 255 && now != job->track) {
                    g_ours[now] = true;
                    g_clean[job->track] = CLEAN_DONE;
                    say({"replaced", num(job->track), num(now)});
                    replaced = true;
                }
            }
        }
        if (!replaced) {
            g_clean[job->track] = CLEAN_FAILED;
            say({"log", "warn", error.empty() ? "subtitles: couldn't be cleaned" : error});
        }
        // Done after success and failure alike, since sub_text_changed hid the subtitles when the
        // job began.
        mpv_set_property_string(g_mpv, "sub-visibility", "yes");
        delete job;
    }
}

// ---- Requests ----

std::vector<std::uint64_t> parse_mods(const std::string& list) {
    std::vector<std::uint64_t> mods;
    std::size_t at = 0;
    // Takes at most 64 numbers, decimal or with 0x, and skips items that don't read whole:
    // "0x10,7,,-3" gives 16 and 7.
    while (at <= list.size() && mods.size() < 64) {
        std::size_t comma = list.find(',', at);
        std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!item.empty()) {
            bool hex = item.size() > 2 && item[0] == '0' && (item[1] == 'x' || item[1] == 'X');
            const char* digits = item.c_str() + (hex ? 2 : 0);
            char* end = nullptr;
            errno = 0;
            unsigned long long v = std::strtoull(digits, &end, hex ? 16 : 10);
            // strtoull would accept a minus sign and wrap the value around, so the sign is refused
            // by hand; errno catches numbers over 64 bits.
            if (*digits && *digits != '-' && *end == 0 && errno == 0) mods.push_back(v);
        }
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return mods;
}

// A decimal field, held to the int range (0 when it does not read).
int to_int(const std::string& s) {
    // strtoll stops at its own limits and the clamp then narrows the value: "3000000000" becomes
    // 2147483647 instead of wrapping to a negative number.
    long long v = std::strtoll(s.c_str(), nullptr, 10);
    return int(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// Passes lower-case words joined by plus or minus signs, as in "absolute+exact". An empty text
// passes too, and handle then leaves the argument out.
bool seek_flags_ok(std::string_view f) {
    for (char c : f)
        if (!((c >= 'a' && c <= 'z') || c == '+' || c == '-')) return false;
    return true;
}

// `n` is the least number of fields a request needs, its name included; handle relies on it before
// indexing. Fields beyond that are optional or ignored.
struct Verb {
    const char* name;
    std::size_t n;
};
constexpr Verb VERBS[] = {{"quit", 1}, {"frames", 2},  {"load", 2},  {"size", 3},    {"set", 3}, {"seek", 3},
                          {"step", 2}, {"sub-add", 2}, {"thumb", 1}, {"preview", 3}, {"done", 2}};

// Carries out one request on the main thread. An unknown name or too few fields drops the request
// without an answer.
void handle(const std::vector<std::string>& f) {
    const Verb* verb = nullptr;
    for (const Verb& v : VERBS)
        if (f[0] == v.name) verb = &v;
    if (!verb || f.size() < verb->n) return;
    const std::string& v = f[0];
    if (v == "quit") {
        std::lock_guard lock(g_mu);
        g_quit = true;
        g_cv.notify_all();
    } else if (v == "frames") {
        std::lock_guard lock(g_mu);
        // The first choice stands, because the render thread may already have built its renderer
        // from it.
        if (g_frames != FRAMES_UNSAID) return;
        // Copy mode is the fallback: GPU mode needs a render node, a format and at least one
        // modifier that reads as a number.
        g_frames = FRAMES_COPY;
        if (f[1] == "gpu" && f.size() >= 5 && f[2].starts_with("/dev/dri/renderD")) {
            auto mods = parse_mods(f[4]);
            if (!mods.empty()) {
                g_frames = FRAMES_GPU;
                g_gpu.node = f[2].substr(0, 63);
                g_gpu.fourcc = std::uint32_t(std::strtoul(f[3].c_str(), nullptr, 10));
                g_gpu.mods = std::move(mods);
            }
        }
        g_cv.notify_all();
    } else if (v == "load") {
        bool now;
        {
            std::lock_guard lock(g_mu);
            g_path = f[1].substr(0, 4095);
            // A "load" before any "frames" settles on copy mode; otherwise the render thread would
            // wait on and the file would never start.
            if (g_frames == FRAMES_UNSAID) {
                g_frames = FRAMES_COPY;
                g_cv.notify_all();
            }
            now = g_renderer;
            // A second early "load" replaces the first, so only the last one is played.
            if (!now) g_pending = g_path;
        }
        if (now) {
            const char* cmd[] = {"loadfile", f[1].c_str(), nullptr};
            mpv_command(g_mpv, cmd);
        }
    } else if (v == "size") {
        std::lock_guard lock(g_mu);
        g_w = to_int(f[1]);
        g_h = to_int(f[2]);
        // Makes the renderer draw at the new size even while paused, when libmpv sends no update
        // of its own.
        g_redraw = true;
        g_cv.notify_all();
    } else if (v == "set") {
        if (!is_settable(f[1])) return;
        if (mpv_set_property_string(g_mpv, f[1].c_str(), f[2].c_str()) < 0) say({"log", "warn", "set refused"});
    } else if (v == "seek") {
        if (!seek_flags_ok(f[2])) return;
        const char* cmd[] = {"seek", f[1].c_str(), f[2].empty() ? nullptr : f[2].c_str(), nullptr};
        mpv_command(g_mpv, cmd);
    } else if (v == "step") {
        const char* cmd[] = {to_int(f[1]) < 0 ? "frame-back-step" : "frame-step", nullptr};
        mpv_command(g_mpv, cmd);
    } else if (v == "sub-add") {
        if (!sub_add(f[1], "select")) say({"log", "error", "sub-add failed"});
    } else if (v == "thumb") {
        std::lock_guard lock(g_mu);
        // No notify is needed: the request goes along with the next round of the render thread.
        if (g_frames == FRAMES_GPU) g_thumb = true;
    } else if (v == "preview") {
        std::string path;
        {
            std::lock_guard lock(g_mu);
            path = g_path;
        }
        if (!path.empty()) preview_ask(path, f[1], to_int(f[2]));
    } else if (v == "done") {
        int id = to_int(f[1]);
        std::unique_lock lock(g_mu);
        if (g_frames == FRAMES_GPU) {
            // gpu_done is called without g_mu, which guards only the state in this file.
            lock.unlock();
            gpu_done(id);
        } else if (id >= 0 && id <= 2) {
            g_busy[id] = false;
        }
    }
}

// ---- libmpv events ----

void property_changed(const mpv_event_property* p) {
    // A property without a value, such as the position when no file is loaded, is sent as an empty
    // field so that the player can clear it.
    if (p->format == MPV_FORMAT_NONE) {
        say({"prop", p->name, ""});
        return;
    }
    if (p->format != MPV_FORMAT_STRING) return;
    const char* value = *static_cast<char**>(p->data);
    if (std::strcmp(p->name, "time-pos") == 0) {
        double t = std::strtod(value, nullptr);
        // Thins out the position: after 10.00 is sent, 10.04 is dropped and 10.12 goes out. The
        // distance counts both ways, so a jump backwards is sent too.
        if (std::fabs(t - g_last_pos) < 0.1) return;
        g_last_pos = t;
    }
    say({"prop", p->name, value});
}

// A seek into the middle of a sound frame may fail a packet or two; more since playback
// last (re)started means the track itself is damaged.
constexpr int sound_errors_max = 5;

// The chosen sound track can't be decoded: its decoder didn't start ("unreadable": damaged,
// or of a kind there is no decoder for), or its packets keep failing ("damaged"). libmpv's
// sound decoder logs "Failed to initialize a decoder …" for the one and "Error decoding
// audio." for each failed packet. Said once; the picture plays on either way.
void sound_check(const mpv_event_log_message* m) {
    if (g_sound_said || std::strcmp(m->prefix, "ad") != 0) return;
    if (std::strcmp(m->level, "error") != 0 && std::strcmp(m->level, "fatal") != 0) return;
    const std::string_view text = m->text;
    const bool unstarted = text.starts_with("Failed to initialize");
    // The count goes up only for "Error decoding" lines, and the fifth one reports. Four of them
    // followed by a seek report nothing, since the restart sets the count back to 0.
    if (!unstarted && !(text.starts_with("Error decoding") && ++g_sound_errors >= sound_errors_max)) return;
    g_sound_said = true;
    say({"sound-failed", unstarted ? "unreadable" : "damaged"});
}

const char* end_reason(int reason) {
    switch (reason) {
        case MPV_END_FILE_REASON_EOF:
            return "eof";
        case MPV_END_FILE_REASON_ERROR:
            return "error";
        case MPV_END_FILE_REASON_QUIT:
            return "quit";
        default:
            return "stop";
    }
}

// Runs until the queue is empty, because one wake-up can stand for many events. The timeout of 0
// keeps it from blocking, and an event's data is valid only until the next mpv_wait_event.
void drain_events() {
    for (;;) {
        mpv_event* e = mpv_wait_event(g_mpv, 0);
        if (e->event_id == MPV_EVENT_NONE) return;
        switch (e->event_id) {
            case MPV_EVENT_SHUTDOWN: {
                std::lock_guard lock(g_mu);
                g_quit = true;
                g_cv.notify_all();
                break;
            }
            case MPV_EVENT_LOG_MESSAGE: {
                auto* m = static_cast<mpv_event_log_message*>(e->data);
                char text[1024];
                std::snprintf(text, sizeof text, "%s: %s", m->prefix, m->text);
                std::size_t n = std::strlen(text);
                // libmpv ends its log lines with a newline, which would otherwise go out as an
                // escape. Lines over 1023 bytes are cut by the buffer.
                if (n && text[n - 1] == '\n') text[n - 1] = 0;
                say({"log", m->level, text});
                sound_check(m);
                break;
            }
            case MPV_EVENT_END_FILE: {
                auto* m = static_cast<mpv_event_end_file*>(e->data);
                bool error = m->reason == MPV_END_FILE_REASON_ERROR;
                say({"end", end_reason(m->reason), error ? mpv_error_string(m->error) : ""});
                break;
            }
            case MPV_EVENT_FILE_LOADED: {
                std::string path;
                {
                    std::lock_guard lock(g_mu);
                    path = g_path;
                }
                for (const std::string& sub : subtitles_beside(path)) sub_add(sub, "auto");
                say({"loaded"});
                break;
            }
            case MPV_EVENT_PLAYBACK_RESTART:
                // After a start or a seek the next position is sent however close it is to the
                // last one.
                g_last_pos = -1e9;
                g_sound_errors = 0;
                say({"restart"});
                break;
            case MPV_EVENT_PROPERTY_CHANGE: {
                auto* p = static_cast<mpv_event_property*>(e->data);
                // The id 1 was given to "sub-text" alone in mpv_setup. Its text serves to spot
                // markup and isn't sent to the player.
                if (e->reply_userdata == 1)
                    sub_text_changed(p->format == MPV_FORMAT_STRING ? *static_cast<char**>(p->data) : nullptr);
                else
                    property_changed(p);
                break;
            }
            default:
                break;
        }
    }
}

// One read sets an eventfd back to zero however many writes it had. It has to come before the work
// it announces, so that a wake-up during that work makes the descriptor readable again.
void drain_counter(int fd) {
    std::uint64_t v;
    [[maybe_unused]] ssize_t r = ::read(fd, &v, sizeof v);
}

// ---- Start-up ----

bool read_size(const char* text, std::size_t& out) {
    if (!*text) return false;
    // Digits only: strtoull by itself would also take leading spaces and a sign.
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    errno = 0;
    unsigned long long v = std::strtoull(text, nullptr, 10);
    // The cap of 2^40 keeps the product of four slots in run far from overflowing.
    if (errno || v > (1ull << 40)) return false;
    out = std::size_t(v);
    return true;
}

void opt(const char* name, const char* value) {
    mpv_set_option_string(g_mpv, name, value);
}

bool mpv_setup() {
    mpvtable::stream_identity("Videos", "tanvo-videos", "Movie");
    g_mpv = mpv_create();
    if (!g_mpv) return false;
    const char* hwdec = std::getenv("TANVO_VIDEOS_HWDEC");
    const char* ao = std::getenv("TANVO_VIDEOS_AO");
    opt("vo", "libmpv");
    opt("config", "no");
    opt("terminal", "no");
    opt("load-scripts", "no");
    opt("ytdl", "no");
    opt("input-default-bindings", "no");
    opt("input-vo-keyboard", "no");
    opt("osd-level", "0");
    // With "idle" below, this keeps the player alive at the end of a file, so seeking back or
    // loading again still works.
    opt("keep-open", "yes");
    opt("idle", "yes");
    opt("audio-client-name", "Tanvo Videos");
    opt("title", "${media-title}");
    // The files beside the video are added once it has loaded (subtitles_beside), each
    // looked at first: libmpv would read a FIFO or a file of a million cues whole.
    opt("sub-auto", "no");
    opt("subs-with-matching-audio", "forced");
    opt("audio-file-auto", "no");
    opt("hwdec", hwdec && *hwdec ? hwdec : "auto-copy-safe");
    opt("gpu-hwdec-interop", "vaapi");
    if (ao) opt("ao", ao);
    // Level "warn" includes the errors that sound_check looks for; a stricter level could hide
    // them.
    mpv_request_log_messages(g_mpv, "warn");
    if (mpv_initialize(g_mpv) < 0) return false;
    // Set before the properties are observed, so their first values already wake main_loop.
    mpv_set_wakeup_callback(g_mpv, on_wake, nullptr);
    for (const char* name : OBSERVED) mpv_observe_property(g_mpv, 0, name, MPV_FORMAT_STRING);
    mpv_observe_property(g_mpv, 1, "sub-text", MPV_FORMAT_STRING);
    return true;
}

// SIGTERM, SIGINT and SIGHUP end the helper as "quit" does; blocked in every thread and
// read from `signals`.
sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, sig);
    return set;
}

void main_loop(int signals) {
    std::vector<char> buf(max_request);
    for (;;) {
        // Wake-ups from libmpv, finished cleanings, requests and ending signals. The loop has no
        // timeout, so whatever needs the main thread must make one of these readable.
        pollfd p[4] = {{g_wake, POLLIN, 0}, {g_cleaned_fd, POLLIN, 0}, {socket_fd, POLLIN, 0}, {signals, POLLIN, 0}};
        int r = ::poll(p, 4, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[0].revents & POLLIN) {
            drain_counter(g_wake);
            drain_events();
        }
        if (p[1].revents & POLLIN) {
            drain_counter(g_cleaned_fd);
            cleanings_done();
        }
        // Tests for any event, not just POLLIN, so that a hang-up also reaches the receive, which
        // then ends the loop.
        if (p[2].revents) {
            ssize_t n = ::recv(socket_fd, buf.data(), buf.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            // Zero means that the player has closed its end, or has sent an empty datagram; either
            // ends the helper.
            if (n <= 0) return;
            handle(words(std::string_view(buf.data(), std::size_t(n))));
        }
        if (p[3].revents & POLLIN) return;
        // g_quit can have been set in this round by a "quit" request or by libmpv's shutdown
        // event.
        std::lock_guard lock(g_mu);
        if (g_quit) return;
    }
}

}  // namespace

// Returns 0 after a normal end, 2 when the slot size or the frame memory is wrong, and 3 when
// libmpv doesn't start. With a still time and a path it makes one picture and returns
// preview_still's result, without touching the socket or the frame memory.
int run(int argc, char** argv) {
    // Numbers go out with a full stop, and libmpv refuses to start under another
    // LC_NUMERIC, whatever a library may have set.
    std::setlocale(LC_NUMERIC, "C");
    const char* slot_arg = nullptr;
    const char* still = nullptr;
    const char* width = nullptr;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a.starts_with("--slot-bytes="))
            slot_arg = argv[i] + 13;
        else if (a.starts_with("--still="))
            still = argv[i] + 8;
        else if (a.starts_with("--width="))
            width = argv[i] + 8;
        else if (!a.starts_with("-"))
            path = argv[i];
    }
    if (still && path) {
        double t = std::strtod(still, nullptr);
        if (t >= 0) return preview_still(path, t, width ? std::atoi(width) : 320);
    }
    std::size_t n = 0;
    if (!slot_arg || !read_size(slot_arg, n) || n < min_slot_bytes) {
        std::fputs(slot_message, stderr);
        return 2;
    }
    struct stat st{};
    // Checked before mapping, because touching mapped pages beyond the end of the file would raise
    // SIGBUS.
    if (::fstat(memory_fd, &st) != 0 || std::uint64_t(st.st_size) < 4 * std::uint64_t(n)) {
        std::fprintf(stderr, "tanvo-video-helper: the frame memory on fd 4 is smaller than %d slots of %zu\n", 4, n);
        return 2;
    }
    void* mem = ::mmap(nullptr, 4 * n, PROT_READ | PROT_WRITE, MAP_SHARED, memory_fd, 0);
    if (mem == MAP_FAILED) {
        std::fprintf(stderr, "tanvo-video-helper: mmap: %s\n", std::strerror(errno));
        return 2;
    }
    g_mem = static_cast<std::uint8_t*>(mem);
    g_slot_bytes = n;
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 9216
    // stays as it is and 9217 becomes 9280.
    g_scratch = static_cast<std::uint8_t*>(std::aligned_alloc(64, (n + 63) / 64 * 64));
    preview_init(g_mem + 3 * n, n);
    // Long values (a track list, two thousand chapters) go in one datagram where the
    // socket allows it; `send_message` hands over what still doesn't fit.
    int sndbuf = 8 << 20;
    ::setsockopt(socket_fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    // Both must exist before libmpv and the cleaning threads start, since those write to them.
    g_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    g_cleaned_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Before libmpv's and the render threads start, so that they inherit the mask.
    const sigset_t ending = ending_signals();
    ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    const int signals = ::signalfd(-1, &ending, SFD_CLOEXEC | SFD_NONBLOCK);
    clean_remove_leftovers();
    if (!mpv_setup()) return 3;
    // Started after mpv_setup because it uses g_mpv as soon as a mode is chosen.
    std::thread render(render_thread);
    say({"ready"});
    main_loop(signals);
    // However it ends, the copies go first (libmpv may hold them open); the closed socket
    // then tells the player they are gone.
    clean_remove_copies();
    ::shutdown(socket_fd, SHUT_RDWR);
    {
        // The loop can end without g_quit, by a signal or a closed socket. The render thread may
        // be waiting for a mode or a picture, and this wakes it in either case.
        std::lock_guard lock(g_mu);
        g_quit = true;
        g_cv.notify_all();
    }
    // Must finish first: the render thread frees its context on the way out, and libmpv can't be
    // destroyed while one exists.
    render.join();
    mpv_terminate_destroy(g_mpv);
    return 0;
}

}  // namespace videohelper
