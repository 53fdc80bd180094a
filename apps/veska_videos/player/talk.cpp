// Talking to the helper: commands out, the reader's messages in, and what they report.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <format>

#include "apps/json/json.hpp"
#include "apps/veska_videos/player/player.hpp"
#include "apps/veska_videos/store/store.hpp"
#include "sys/files/small_file.hpp"
#include "veska/surface/surface.hpp"

namespace veska_videos {

namespace {

// Size of the buffer receive() reads into; a datagram with more bytes arrives flagged MSG_TRUNC
// and is dropped.
constexpr std::size_t datagram_max = 65'536;
// A "long" message's memory file is read up to this (a track list of thousands of tracks).
constexpr std::size_t long_max = 16u << 20;

// Unset and set-but-empty both count as off.
bool debug() {
    const char* v = std::getenv("TANVO_VIDEOS_DEBUG");
    return v && *v;
}

// The whole text must be one finite number: "12.5" gives 12.5, while "", "12.5s" and "inf" give
// nothing, so a caller can keep its old value.
std::optional<double> as_number(std::string_view t) {
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The result of send is not looked at: with the socket full the message is dropped instead of
// holding up the caller, and MSG_NOSIGNAL keeps a helper that has ended from raising SIGPIPE here.
void send_datagram(State& s, std::span<const std::string_view> fields) {
    const std::string d = join_fields(fields);
    if (s.player) ::send(s.player->sock, d.data(), d.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

// A moved-from Reader holds -1, so only the last owner closes the descriptor.
Reader::~Reader() {
    if (sock >= 0) ::close(sock);
}

// TAB separates fields, so a TAB, newline or backslash inside one is written as two characters;
// said_words undoes exactly this. The fields "load" and "a<TAB>b" become "load", a real TAB, then
// a, backslash, t, b.
std::string join_fields(std::span<const std::string_view> fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += '\t';
        for (char c : fields[i]) {
            if (c == '\t')
                out += "\\t";
            else if (c == '\n')
                out += "\\n";
            else if (c == '\\')
                out += "\\\\";
            else
                out += c;
        }
    }
    return out;
}

// Starts with one empty field, so empty text gives one field, not none, and two TABs in a row give
// an empty field between them. An unknown escape stands for its second character, and a lone
// backslash at the very end is kept.
std::vector<std::string> said_words(std::string_view d) {
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (d[i] == '\t') {
            out.emplace_back();
        } else if (d[i] == '\\' && i + 1 < d.size()) {
            // Stepping over the escaped character here keeps it from being read again: two
            // backslashes followed by t give a backslash and a t, not a TAB.
            const char e = d[++i];
            out.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e;
        } else {
            out.back() += d[i];
        }
    }
    return out;
}

void player_send(State& s, std::initializer_list<std::string_view> fields) {
    send_datagram(s, std::span(fields.begin(), fields.size()));
}

void player_send(State& s, std::span<const std::string> fields) {
    std::vector<std::string_view> v(fields.begin(), fields.end());
    send_datagram(s, v);
}

// Without a player or a path it returns before load_sent is set, so a later call can still send
// the pair.
void play_send(State& s) {
    if (!s.player || s.load_sent || s.path.empty()) return;
    s.load_sent = true;
    // GPU buffers need a renderer that imports them; this player asks for them only where
    // its canvases can take them (see buffer_in), so copied frames here. Whatever the device,
    // then: the file is loaded as the helper starts, while the window's device is still being
    // made, not after it.
    player_send(s, {"frames", "copy"});
    player_send(s, {"load", s.path});
}

// The window's size in real pixels, shrunk by one factor for both sides so the shape stays. A 1920
// × 1080 window at scale 2 is 3840 × 2160; copied frames are held to 1920 × 1080, so the factor is
// 0.5, while GPU frames keep the full size.
std::array<std::int64_t, 2> frame_size_for(const State& s) {
    const std::array<float, 2> size = s.pip ? pip_size(s) : s.window_size;
    const float w = size[0], h = size[1];
    const float sc = std::max(s.window_scale, 1.0f);
    const float W = w * sc, H = h * sc;
    const float lw = s.frames_gpu ? 8192 : 1920, lh = s.frames_gpu ? 8192 : 1080;
    // The factor starts at no more than 1, so a small window is never scaled up; the inner max
    // avoids dividing by zero for an empty one.
    float f = std::min(lw / std::max(W, 1.0f), 1.0f);
    f = std::min(lh / std::max(H, 1.0f), f);
    // At least 16 on each side, even for a window with no size yet.
    return {std::max<std::int64_t>(16, std::int64_t(W * f)), std::max<std::int64_t>(16, std::int64_t(H * f))};
}

// Can be called as often as wanted: only a size different from the last one sent goes out.
void size_send(State& s) {
    if (!s.player) return;
    const auto size = frame_size_for(s);
    if (size == s.size_sent) return;
    s.size_sent = size;
    player_send(s, {"size", std::to_string(size[0]), std::to_string(size[1])});
}

long receive(int sock, std::string& line, int& fd) {
    line.resize(datagram_max);
    iovec iov{line.data(), line.size()};
    // Room for eight descriptors; if more come, the kernel sets MSG_CTRUNC and the message is
    // dropped below. The alignment is needed because cmsghdr structures are read in place.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)];
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    fd = -1;
    // MSG_CMSG_CLOEXEC marks the passed descriptors at once, so a program started from another
    // thread can't inherit them.
    const ssize_t n = ::recvmsg(sock, &m, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    if (n < 0) {
        line.clear();
        // Nothing to read yet, or an interrupted call, is no failure: -2 tells the reader to go on
        // polling.
        return errno == EAGAIN || errno == EINTR ? -2 : -1;
    }
    // Every descriptor that came is taken, so none stays open here: the first is kept, the
    // others closed; a message whose descriptors or bytes were cut is dropped whole.
    const bool cut = (m.msg_flags & (MSG_CTRUNC | MSG_TRUNC)) != 0;
    for (cmsghdr* cm = CMSG_FIRSTHDR(&m); cm; cm = CMSG_NXTHDR(&m, cm)) {
        if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) continue;
        // cmsg_len counts the header too. With a 16-byte header, a length of 24 leaves 8 bytes,
        // which is two descriptors.
        const std::size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int passed;
            std::memcpy(&passed, CMSG_DATA(cm) + i * sizeof(int), sizeof passed);
            if (fd < 0 && !cut)
                fd = passed;
            else
                ::close(passed);
        }
    }
    line.resize(std::size_t(n));
    if (cut && n > 0) {
        if (fd >= 0) ::close(fd);
        fd = -1;
        line.clear();
        return -2;
    }
    // A message too long for a datagram comes whole in a memory file.
    if (line == "long" && fd >= 0) {
        ::lseek(fd, 0, SEEK_SET);
        std::string whole;
        char buf[65536];
        for (ssize_t r; whole.size() < long_max && (r = ::read(fd, buf, sizeof buf)) > 0;)
            whole.append(buf, std::size_t(r));
        ::close(fd);
        // Already closed, so the caller must not see the number: closing it again could hit an
        // unrelated file that has since been given it.
        fd = -1;
        line = whole.size() <= long_max ? std::move(whole) : std::string();
    }
    // The datagram's own count, not the line's length: a "long" message returns 4 whatever its
    // memory file held.
    return n;
}

// Runs on the job's thread and touches no State: what it reads is posted as messages. The Reader
// taken from the job lives as long as the loop, and its socket closes on return.
void player_reader(veska::Job& job) {
    const auto r = veska::job_take<Reader>(job);
    if (!r) return;
    std::string line;
    while (!veska::job_stopped(job)) {
        // The 250 ms limit is there so that a stop is noticed while the helper is silent.
        pollfd p{r->sock, POLLIN, 0};
        if (::poll(&p, 1, 250) <= 0) continue;
        int fd = -1;
        const long n = receive(r->sock, line, fd);
        if (n == -2) continue;
        // The socket's end or an error ends the loop. A reader that was told to stop says nothing,
        // since its helper's end is then expected.
        if (n <= 0) {
            if (!veska::job_stopped(job)) veska::job_post(job, Msg{msg::Helper_Gone{r->gen}});
            return;
        }
        if (line.empty()) continue;
        // The descriptor travels as a bare number in the message; from here the receiving side
        // must close it, which said() does or passes on.
        veska::job_post(job, Msg{msg::Said{r->gen, std::move(line), fd}});
        line = std::string();
    }
}

// "42px" gives 42, "-7" gives -7 and "0x1F" gives 31. A minus sign is understood only in decimal.
std::int64_t field_number(std::string_view t) {
    int base = 10;
    if (t.starts_with("0x") || t.starts_with("0X")) {
        t.remove_prefix(2);
        base = 16;
    }
    const bool neg = base == 10 && t.starts_with('-');
    if (neg) t.remove_prefix(1);
    // from_chars leaves this at 0 when there are no digits or the number doesn't fit 64 bits.
    std::uint64_t v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v, base);
    // Values past the signed range are held at INT64_MAX instead of turning negative, as
    // 0xFFFFFFFFFFFFFFFF would.
    const auto out = static_cast<std::int64_t>(std::min<std::uint64_t>(v, INT64_MAX));
    return neg ? -out : out;
}

// Cover pictures never enter the list (tracks_parse skips them), so a song with a cover counts as
// having no picture.
bool has_picture(const State& s) {
    return std::ranges::any_of(s.tracks, [](const Track& t) { return t.kind == Track_Kind::Video; });
}

// Replaces the whole list. It is emptied first, so text that is nested too deeply or isn't an
// array leaves no tracks instead of old ones.
void tracks_parse(State& s, std::string_view text) {
    s.tracks.clear();
    if (!json::nesting_within(text, 8)) return;
    json::Doc doc(text);
    yyjson_val* root = doc.root();
    if (!yyjson_is_arr(root)) return;
    std::size_t i, n;
    yyjson_val* t;
    yyjson_arr_foreach(root, i, n, t) {
        const std::string type = json::str(t, "type");
        Track k;
        if (type == "video")
            k.kind = Track_Kind::Video;
        else if (type == "audio")
            k.kind = Track_Kind::Audio;
        else if (type == "sub")
            k.kind = Track_Kind::Sub;
        else
            continue;
        // A cover picture is not a picture to show.
        if (k.kind == Track_Kind::Video && json::boolean(t, "albumart")) continue;
        k.id = json::integer(t, "id");
        k.title = json::str(t, "title");
        k.lang = json::str(t, "lang");
        k.selected = json::boolean(t, "selected");
        k.codec = json::str(t, "codec");
        k.external_filename = json::str(t, "external-filename");
        k.external = json::boolean(t, "external");
        k.forced = json::boolean(t, "forced");
        k.is_default = json::boolean(t, "default");
        k.hearing_impaired = json::boolean(t, "hearing-impaired");
        k.channels = json::integer(t, "demux-channel-count");
        // Both sides must be known; size_check relies on this to tell a picture track that can't
        // be shown.
        k.sized = json::integer(t, "demux-w") > 0 && json::integer(t, "demux-h") > 0;
        s.tracks.push_back(std::move(k));
    }
}

void chapters_parse(State& s, std::string_view text) {
    s.chapters.clear();
    if (!json::nesting_within(text, 8)) return;
    json::Doc doc(text);
    yyjson_val* root = doc.root();
    if (!yyjson_is_arr(root)) return;
    std::size_t i, n;
    yyjson_val* c;
    yyjson_arr_foreach(root, i, n, c) {
        // A chapter without a numeric time is kept at 0 instead of skipped, so the ones after it
        // keep their places in the list.
        yyjson_val* time = yyjson_obj_get(c, "time");
        s.chapters.push_back({json::str(c, "title"), yyjson_is_num(time) ? yyjson_get_num(time) : 0});
    }
}

namespace {

// Also serves as a mark: size_check compares the current error with it, so it takes back only its
// own message.
constexpr std::string_view sizeless_text = "This video's picture has no size, so it can't be shown.";

// A file whose chosen picture track gives no size shows nothing but black: it is said
// once the file has loaded, and unsaid if a picture with a size comes after all.
void size_check(State& s) {
    if (s.video_w > 0 && s.video_h > 0) {
        if (s.error == sizeless_text) clear_err(s);
        return;
    }
    // Only the selected picture track matters; another one without a size is no reason to
    // complain.
    const bool sizeless = std::ranges::any_of(
        s.tracks, [](const Track& t) { return t.kind == Track_Kind::Video && t.selected && !t.sized; });
    // Called whenever the load state, the tracks or the size change, as these come in separate
    // messages. An error already showing is not replaced.
    if (s.loaded && sizeless && s.error.empty()) set_err(s, sizeless_text);
}

// Playback that stops well before the length the file claims: the file ends early, and
// its real length is the one shown from then on.
Cmd end_check(State& s) {
    // The allowed gap is 2 % of the length but at least 2 seconds. For 600 s it is 12 s, so
    // stopping at 580 is early and at 590 is not; for 60 s it is 2 s. An unknown length (0) is
    // never judged.
    if (!(s.duration > 0) || s.pos >= s.duration - std::max(2.0, s.duration * 0.02)) return {};
    const double claimed = s.duration;
    // With the length now equal to the position, a second check finds no gap and stays quiet.
    s.duration = s.pos;
    return toast(s,
                 std::format("\u201c{}\u201d ends early: it stops at {}, not at the {} it claims.", file_name(s.path),
                             clock(s.pos), clock(claimed)),
                 false);
}

}  // namespace

// Takes one property change into the state. Numbers that can't be read leave most values as they
// were, but an unreadable duration becomes 0, meaning unknown. The command returned is empty
// unless the file turned out to end early.
Cmd prop(State& s, std::string_view name, std::string_view value) {
    Cmd told;
    if (name == "time-pos") {
        if (const auto v = as_number(value)) s.pos = *v;
    } else if (name == "duration") {
        s.duration = as_number(value).value_or(0);
    } else if (name == "pause") {
        const bool was = s.paused;
        s.paused = value == "yes";
        // Saved only on the change into pause, not on each repeated "yes".
        if (s.paused && !was) place_save(s);
    } else if (name == "eof-reached") {
        if (value == "yes") {
            // Checked before ended is set, so a repeated report doesn't judge the end again, and
            // before place_save, so the place is saved with the corrected length.
            if (!s.ended) told = end_check(s);
            s.ended = true;
            place_save(s);
            // A countdown already running, or an offer already held, is left alone; otherwise a
            // repeated "yes" would start the 8 seconds anew.
            if (!s.next_path.empty() && !s.up_next_dismissed && s.up_next_at == 0 && !s.up_next_held) {
                if (s.play_next)
                    s.up_next_at = now_ms() + 8000;
                else
                    s.up_next_held = true;
            }
        } else {
            // Playback has left the end, for example by seeking back, so the countdown or held
            // offer is withdrawn. A dismissal stays in force.
            s.ended = false;
            s.up_next_at = 0;
            s.up_next_held = false;
        }
    } else if (name == "speed") {
        if (const auto v = as_number(value)) s.speed = *v;
    } else if (name == "sid" || name == "aid") {
        (name == "sid" ? s.sid : s.aid) = value == "no" ? 0 : field_number(value);
    } else if (name == "sub-delay") {
        if (const auto v = as_number(value)) s.subtitle_delay = *v;
    } else if (name == "track-list") {
        // The list must be parsed first, since size_check looks at the new tracks.
        tracks_parse(s, value);
        default_sub(s);
        size_check(s);
    } else if (name == "chapter-list") {
        chapters_parse(s, value);
    } else if (name == "chapter") {
        // -1 stands for no current chapter, as 0 is the first one.
        s.chapter = value.empty() ? -1 : field_number(value);
    } else if (name == "media-title") {
        s.media_title = std::string(value);
    } else if (name == "dwidth" || name == "dheight") {
        (name == "dwidth" ? s.video_w : s.video_h) = field_number(value);
        // Width and height come as separate properties, so this also runs while only one of them
        // is new.
        fit_window(s);
        size_check(s);
    } else if (name == "paused-for-cache") {
        s.buffering = value == "yes";
    } else if (name == "hwdec-current") {
        if (!value.empty() && debug())
            std::fprintf(stderr, "tanvo-videos: decoded with %.*s\n", int(value.size()), value.data());
    }
    return told;
}

namespace {

// Each verb is taken only with enough fields, so the indexing below stays in range; others fall
// through without effect. The descriptor has one owner: buffer_in and gpu_frame_in take it over
// and return early, and every other path reaches the close at the end.
Cmd said_one(State& s, std::span<const std::string> f, int fd) {
    Cmd out;
    const std::string_view verb = f.empty() ? std::string_view() : std::string_view(f[0]);
    const std::size_t n = f.size();
    if (verb == "buffer" && n >= 8 && fd >= 0) return buffer_in(s, f, fd);
    if (verb == "gpu-frame" && n >= 2) {
        gpu_frame_in(s, f, fd);
        return {};
    }
    if (verb == "prop" && n >= 3) {
        out = prop(s, f[1], f[2]);
    } else if (verb == "loaded") {
        // Set before size_check, which speaks only about a loaded file; the old error is cleared
        // first because size_check won't replace one.
        s.loaded = true;
        clear_err(s);
        size_check(s);
    } else if (verb == "end" && n >= 2) {
        if (f[1] == "error") {
            set_err(s, "This video can't be played. It may be damaged, or of a kind that can't be read.");
            s.loaded = false;
        }
    } else if (verb == "sound-failed" && n >= 2) {
        // The picture plays on in silence: said once, so that the silence isn't taken for
        // the volume or the speakers.
        out = toast(s,
                    std::format("The sound of \u201c{}\u201d couldn't be played: its sound track is damaged{}.",
                                file_name(s.path), f[1] == "unreadable" ? ", or of a kind that can't be read" : ""),
                    false);
    } else if (verb == "sub-too-long" && n >= 2) {
        out = toast(s, std::format("\u201c{}\u201d is too long to show as subtitles.", f[1]), false);
    } else if (verb == "log" && n >= 3) {
        if (debug()) std::fprintf(stderr, "tanvo-videos: helper %s: %s\n", f[1].c_str(), f[2].c_str());
    } else if (verb == "replaced" && n >= 3) {
        s.replaced[field_number(f[1])] = field_number(f[2]);
    } else if (verb == "frames") {
        frames_said(s, f);
    } else if (verb == "frame" && n >= 5) {
        frame_in(s, f[1], field_number(f[2]), field_number(f[3]), field_number(f[4]));
    } else if (verb == "preview" && n >= 5) {
        // The slot in f[1] is not passed on: previews are read from slot 3 whatever it says.
        preview_in(s, field_number(f[2]), field_number(f[3]), field_number(f[4]));
    } else if (verb == "thumb" && n >= 5) {
        thumb_in(s, field_number(f[1]), field_number(f[2]), field_number(f[3]), field_number(f[4]));
    } else if (verb == "forget" && n >= 2) {
        forget_in(s, field_number(f[1]));
    }
    if (fd >= 0) ::close(fd);
    return out;
}

}  // namespace

// The carry-on test runs after every message, because the load and the first picture are reported
// separately and either may complete the condition.
Cmd said(State& s, std::span<const std::string> f, int fd) {
    Cmd out = said_one(s, f, fd);
    // A resumed file tells where it carries on from once its first picture shows (a file of
    // sound alone once it is loaded).
    if (s.carry_on_from && s.loaded && (s.has_frame || !has_picture(s))) {
        Cmd told = toast(s, "Carrying on from " + clock(*s.carry_on_from), true);
        // Emptied so the toast is shown once; the text above has already used the value.
        s.carry_on_from.reset();
        return out.core.kind == veska::Cmd_Kind::None ? told : veska::batch(std::move(out), std::move(told));
    }
    return out;
}

}  // namespace veska_videos
