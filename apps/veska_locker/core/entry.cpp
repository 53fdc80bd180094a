// The program: its command line, the state it starts with, the lock it asks for, its
// surfaces (one lock surface a screen, or the preview's window) and its timer.
#include <pwd.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <ctime>

#include "apps/veska_locker/core/ending.hpp"
#include "apps/veska_locker/core/say.hpp"
#include "apps/veska_locker/core/state.hpp"
#include "apps/veska_locker/status/status.hpp"
#include "apps/veska_locker/sys/pictures.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/surface/surface.hpp"

namespace veska_locker {

Args g_args;
Outcome g_outcome;

namespace {

// Read from the raw monotonic clock, so neither setting the wall clock nor time-sync slewing can
// shorten a wait measured with it.
std::int64_t raw_monotonic_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Cuts spaces and tabs at both ends: "  Ann " has b = 2 and its last kept character at 4, so three
// characters stay. Blank text gives an empty string, which init() relies on for its fallback.
std::string trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == s.npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

}  // namespace

std::int64_t (*clock_ns)() = raw_monotonic_ns;

Args parse_args(std::span<const std::string> args) {
    Args a;
    for (std::size_t i = 1; i < args.size(); ++i) {
        // Moves `i` past the value, so the loop never reads it as an option: in "--demo --preview"
        // the second word is taken as the demo's name.
        const std::string& w = args[i];
        // An option that takes a value takes the next argument, or nothing at the end.
        auto value = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
        if (w == "--preview") {
            a.preview = true;
        } else if (w == "--secondary") {
            a.secondary = true;
        } else if (w == "--demo") {
            const std::string m = value();
            if (m == "idle")
                a.demo = Demo::Idle;
            else if (m == "typing")
                a.demo = Demo::Typing;
            else if (m == "wait")
                a.demo = Demo::Wait;
        } else if (w == "--wallpaper") {
            a.wallpaper = value();
        } else if (w == "--ready-fd") {
            const std::string n = value();
            int fd = -1;
            auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), fd);
            // The whole word must be a number from 0 up. "7x" stops before its end, "" fails to
            // parse and "-2" is negative; each leaves ready_fd as it was.
            if (ec == std::errc() && end == n.data() + n.size() && fd >= 0) a.ready_fd = fd;
        }
    }
    // Demo data is for looking at the lock screen: a real lock never fills its own
    // password box.
    if (!a.preview) a.demo = Demo::None;
    return a;
}

// Letting the session go outranks a toolkit failure. A status already set, such as 3 for a refused
// lock, is kept even if the toolkit failed too.
int exit_status(const Outcome& o, bool toolkit_failed) {
    if (o.unlocked) return 0;
    if (toolkit_failed && o.exit == 0) return o.locked ? 1 : 4;
    return o.exit;
}

std::uint64_t screen_tag(std::string_view output) {
    std::uint64_t h = 0xcbf29ce484222325;
    // Bytes are taken unsigned: a signed char above 0x7f would sign-extend and change the high
    // bits of the hash.
    for (unsigned char c : output) {
        h ^= c;
        h *= 0x100000001b3;
    }
    return h;
}

int backoff_seconds(int fails) {
    return fails >= 5 ? 60 : fails == 4 ? 30 : fails == 3 ? 5 : 0;
}

Media_Link::~Media_Link() {
    if (wake_fd >= 0) ::close(wake_fd);
}

std::shared_ptr<Media_Link> media_link_make() {
    auto m = std::make_shared<Media_Link>();
    // If eventfd fails, wake_fd is -1, which the destructor checks before closing.
    m->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m->cmds.reserve(Media_Link::media_room);
    return m;
}

bool media_offer(Media_Link& m, Media_Button b) {
    // The size check and the push happen under one lock, so the queue cannot pass its 16 places; a
    // 17th waiting press is refused. This only queues: wake_fd is not written here.
    std::lock_guard lock(m.mu);
    if (m.closed || m.cmds.size() >= Media_Link::media_room) return false;
    m.cmds.push_back(b);
    return true;
}

State init() {
    State s;
    s.password.secret = s.answer.secret = true;
    s.preview = g_args.preview;
    s.primary = !g_args.secondary;
    s.locking = !g_args.preview;
    s.ready_fd = g_args.ready_fd;
    std::vector<char> buf(4096);
    passwd pw{}, *found = nullptr;
    // A missing entry also returns 0, with `found` null, so both are checked. The fields point
    // into `buf` and must be copied out before init() returns.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found) {
        s.user = found->pw_name ? found->pw_name : "";
        const std::string_view gecos = found->pw_gecos ? found->pw_gecos : "";
        // The full name is the part before the first comma: "Ann Lee,Room 4" gives "Ann Lee".
        // Without a comma, find() returns npos and the whole field is used.
        s.full_name = trimmed(gecos.substr(0, gecos.find(',')));
        if (s.full_name.empty()) s.full_name = s.user;
    }
    s.accent = lock_theme().color.primary;
    s.media = media_link_make();
    if (s.preview && g_args.demo != Demo::None) {
        s.status = {.battery = 78,
                    .net = Net::Wifi,
                    .notes = 3,
                    .player = "demo",
                    .playing = true,
                    .title = "Still Water",
                    .artist = "The Quiet Ones"};
        if (g_args.demo == Demo::Wait) {
            s.notice = "Wrong password";
            s.fails = 3;
            // The 64-bit cast matters: 28 * 1'000'000'000 does not fit a 32-bit int.
            s.retry_at = clock_ns() + std::int64_t(28) * 1'000'000'000;
            s.wait_s = s.wait_from = 28;
        }
        s.demo_typing = g_args.demo == Demo::Typing;
    }
    return s;
}

Cmd start(State& s) {
    Cmd out{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    if (!s.preview) {
        say("locking");
        Cmd lock{veska::Cmd_Core(veska::Cmd_Kind::Lock)};
        lock.core.on_locked = veska::box_msg(Msg{msg::Locked{}});
        lock.core.on_finished = veska::box_msg(Msg{msg::Lock_Finished{}});
        lock.core.on_shown = veska::box_msg(Msg{msg::Shown{}});
        out.core.cmds.push_back(std::move(lock.core));
    }
    out.core.cmds.push_back(pictures_cmd(s).core);
    // The live status job is left out under the same condition that makes init() fill in the
    // sample status, so it cannot replace the sample.
    if (!(s.preview && g_args.demo != Demo::None))
        out.core.cmds.push_back(veska::job<Msg>(status_work, s.media, {}, tag_stat).core);
    if (g_args.demo == Demo::Typing) out.core.cmds.push_back(veska::delay<Msg>(400, msg::Demo_Fill{}).core);
    return out;
}

// Lists the surfaces wanted for the present state. try_emplace leaves a screen already recorded as
// it is, so repeated calls are harmless.
void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    if (s.preview) {
        s.screens.try_emplace(1, "");
        veska::Surface_Desc d{.tag = 1, .title = "Lock screen (preview)", .size = {1280, 800}, .keys_secret = true};
        veska::set_on_close(d, Msg{msg::Quit{}});
        out.push_back(std::move(d));
        return;
    }
    // Once `locking` is false the list stays empty, so no lock surface is asked for.
    if (!s.locking) return;
    for (const veska::Screen& screen : veska::known_outputs()) {
        // The tag depends on the name alone, so an output keeps its tag across calls whatever its
        // place in the list.
        const std::uint64_t tag = screen_tag(screen.name);
        s.screens.try_emplace(tag, screen.name);
        out.push_back(
            {.tag = tag, .kind = platform::Surface_Kind::Lock, .title = "Lock screen", .output = screen.name});
    }
}

void subscriptions(State&, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::every<Msg>(1000, Msg{msg::Tick{}}, 1));
}

namespace {
bool keep_running(State&) {
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    // Comes first so that a signal during argument parsing or theme loading is reported too.
    say_how_it_ends();
    g_args = parse_args(std::vector<std::string>(argv, argv + argc));
    // The application record holds this object's address, so it has to outlive run().
    veska::Theme theme = lock_theme();
    veska::App<State, Msg> app{
        .title = "Lock screen",
        .app_id = "tanvo-locker",
        .init = init,
        .start = start,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .keep_running = keep_running,
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    const veska::Error e = veska::run(app);
    const int status = exit_status(g_outcome, e != veska::Error::None);
    // Has to precede the return: exit handlers run after it, and on_exit_call() would otherwise
    // report an early exit().
    main_returns();
    say(end_line(g_outcome, e, status));
    return status;
}

}  // namespace veska_locker
