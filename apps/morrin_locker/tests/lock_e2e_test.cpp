// The locker end to end on the project's compositor with two outputs, started by the
// compositor at the lock key as in classic mode: the ready notice once the lock is held, both
// outputs' lock screens (the card on the focused one) captured and kept as artifacts, a wrong
// and then the right password typed through the seat word, a window that gets no keys while
// locked and gets them again after; then the lock kept through an output's mode change and a
// new output, a locker started by hand offered no lock, a killed locker leaving the session
// locked, and a password typed across the card's output going and across the card moving
// between outputs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <yyjson.h>

#include <fstream>

#include "e2e/tests/drive.hpp"
#include "sys/spawn/spawn.hpp"
#include "testkit/memscan.hpp"
#include "testkit/services.hpp"

namespace {

namespace fs = std::filesystem;
using namespace e2e;
using namespace std::chrono_literals;
using compipc::Picture;

std::string me() {
    std::string out = testkit::run({"id", "-un"}).output;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// The built locker under pam_wrapper with `password` and the `more` environment, as the
// compositor starts it: only the locker it starts may lock, and without tanvo-locker on its PATH
// it starts this one, as in classic mode. Each start appends its pid to `dir`/pids and its ready
// notice to `dir`/ready.
std::string locker_wrapper(const fs::path& dir, const std::string& password,
                           const std::vector<std::string>& more = {}) {
    std::vector<std::string> env = testkit::pam_password_env(dir, "tanvo-lock", me(), password);
    env.insert(env.end(), more.begin(), more.end());
    std::string w;
    for (const std::string& e : env) w += "export " + spawn::sh_quote(e) + "\n";
    w += "echo $$ >> " + spawn::sh_quote((dir / "pids").string()) + "\n";
    return w + "exec " + spawn::sh_quote((bin_dir() / "morrin-locker").string()) + " --ready-fd 4 4>>" +
           spawn::sh_quote((dir / "ready").string());
}

// The pid of the `nth` locker the compositor started (from 1), once it has started; 0 when it
// did not.
pid_t locker_pid(const fs::path& dir, std::size_t nth = 1) {
    std::vector<pid_t> pids;
    testkit::wait_for(
        [&] {
            pids.clear();
            std::ifstream in(dir / "pids");
            for (long pid; in >> pid;) pids.push_back(pid_t(pid));
            return pids.size() >= nth;
        },
        60s);
    return pids.size() >= nth ? pids[nth - 1] : 0;
}

// Whether the process has gone (the compositor reaps its locker within its supervision tick).
bool gone(pid_t pid) {
    return testkit::wait_for([&] { return ::kill(pid, 0) != 0; }, 30s);
}

std::optional<Picture> output_picture(Session& s, const std::string& name) {
    auto p = compipc::capture(s.ipc, "output " + name);
    return p ? std::optional<Picture>(std::move(*p)) : std::nullopt;
}

// The card: the glass panel of 480 pixels across, in the lower part of the screen.
int card_ink(const Picture& p) {
    return count_unlike(p, p.w / 2 - 220, p.h * 55 / 100, 440, p.h * 35 / 100, p.at(2, p.h - 2), 12);
}
// The clock's light ink in the middle band.
int clock_ink(const Picture& p) {
    return count_like(p, p.w / 4, p.h / 4, p.w / 2, p.h / 2, {244, 239, 230, 255}, 40);
}
// The card's field changed from a capture taken before typing: its dots show.
bool field_changed(const Picture& before, const Picture& p) {
    if (p.w != before.w || p.h != before.h) return false;
    int differ = 0;
    for (int y = p.h * 55 / 100; y < p.h * 90 / 100; ++y)
        for (int x = p.w / 2 - 220; x < p.w / 2 + 220; ++x) differ += distance(p.at(x, y), before.at(x, y)) > 40;
    return differ > 60;
}
// The message line's red.
int danger_ink(const Picture& p) {
    return count_like(p, 0, p.h / 2, p.w, p.h / 2, {255, 107, 107, 255}, 40);
}

struct Locked {
    testkit::Temp_Dir dir{"morrin-locked"};
    std::optional<Session> s;
    std::vector<std::string> outs;
    pid_t pid = 0;  // the locker the compositor started
    std::unique_ptr<comptest::Client> client;
    std::unique_ptr<comptest::Window> probe;
    std::string why;

    bool start(const std::string& password, const std::vector<std::string>& more = {}) {
        s = start_session(why, {.outputs = 2,
                                .env = {"TQ_HARNESS_LOCK_CAPTURE=1"},
                                .programs = {{"morrin-locker", locker_wrapper(dir.path, password, more)}}});
        if (!s) return false;
        outs = output_names(*s);
        client = comptest::connect(*s->comp);
        if (!client) return why = "no client", false;
        probe = comptest::open_window(*client, "probe", 300, 200);
        if (!probe) return why = "no probe window", false;
        probe->draw();
        return true;
    }
    // The lock key: the compositor hides the session and starts the locker.
    bool lock() {
        if (!compipc::command(s->ipc, "seat key-in bindings super+l")) return why = "the lock key refused", false;
        pid = locker_pid(dir.path);
        return pid != 0 || (why = "no locker started: " + s->comp->log(), false);
    }
    bool wait_ready(char& byte) {
        std::string text;
        const bool ok = testkit::wait_for([&] { return !(text = file_text(dir.path / "ready")).empty(); }, 60s);
        byte = ok ? text[0] : 0;
        return ok;
    }
    // Keys the probe window has seen so far, after reading what came.
    std::size_t probe_keys() {
        client->until([] { return false; }, 100);
        return client->keys.size();
    }
};

// The (rest of the) password typed and Return: the locker ends with 0 and the session is
// unlocked.
void typed_to_unlock(Locked& l, const char* text) {
    Session& s = *l.s;
    ASSERT_TRUE(seat_type(s, text));
    ASSERT_TRUE(compipc::command(s.ipc, "seat key-in focused Return"));
    EXPECT_TRUE(s.comp->wait_log("tanvo-comp: session unlocked", 30000)) << s.comp->log();
    EXPECT_TRUE(gone(l.pid)) << "the locker ends";
}

TEST(Morrin_Locker_End_To_End, LocksBothOutputsAndUnlocksWithThePassword) {
    Locked l;
    ASSERT_TRUE(l.start("right-one")) << l.why;
    auto& s = l.s;
    ASSERT_EQ(l.outs.size(), 2u);
    // The probe window has the keyboard before the lock.
    ASSERT_TRUE(testkit::wait_for([&] {
        seat_type(*s, "x");
        return l.probe_keys() > 0;
    }, 20s)) << s->comp->log();
    ASSERT_TRUE(l.lock()) << l.why;

    char byte = 0;
    ASSERT_TRUE(l.wait_ready(byte)) << s->comp->log();
    EXPECT_EQ(byte, '\n');
    EXPECT_TRUE(s->comp->wait_log("tanvo-comp: session LOCKED")) << s->comp->log();

    // Both outputs show the lock screen; one of them the card.
    std::optional<Picture> a, b;
    ASSERT_TRUE(testkit::wait_for([&] {
        a = output_picture(*s, l.outs[0]);
        b = output_picture(*s, l.outs[1]);
        return a && b && clock_ink(*a) > 1500 && clock_ink(*b) > 1500 &&
               std::max(card_ink(*a), card_ink(*b)) > 20000;
    }, 60s)) << s->comp->log();
    const std::string kept_a = keep(*a, "morrin_locker_output_1.png"), kept_b = keep(*b, "morrin_locker_output_2.png");
    const bool card_on_a = card_ink(*a) > card_ink(*b);
    const Picture& card = card_on_a ? *a : *b;
    const Picture& other = card_on_a ? *b : *a;
    EXPECT_GT(card_ink(card), 4 * card_ink(other) + 1000) << kept_a << " " << kept_b;

    // While locked the probe gets no keys.
    const std::size_t before = l.probe_keys();
    ASSERT_TRUE(seat_type(*s, "wrong-one"));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    // The card follows the keyboard: while the lock surfaces map, the compositor may hand the
    // keyboard from one to the other after the pictures above, so the message is looked for
    // on the output that shows the card when it comes.
    std::optional<Picture> refused, beside;
    ASSERT_TRUE(testkit::wait_for([&] {
        a = output_picture(*s, l.outs[0]);
        b = output_picture(*s, l.outs[1]);
        if (!a || !b) return false;
        const bool on_a = card_ink(*a) > card_ink(*b);
        refused = on_a ? a : b;
        beside = on_a ? b : a;
        return danger_ink(*refused) > 40;
    }, 30s)) << "\"Incorrect password\" in red " << (refused ? keep(*refused, "morrin_locker_refused.png") : "")
             << s->comp->log();
    EXPECT_GT(card_ink(*refused), 4 * card_ink(*beside) + 1000) << keep(*beside, "morrin_locker_refused_other.png");
    keep(*refused, "morrin_locker_refused.png");
    EXPECT_EQ(l.probe_keys(), before) << "keys typed while locked reach the lock only";
    // After the attempt nothing of the typed password is left in the locker's memory.
    EXPECT_GT(testkit::copies_in(l.pid, "Incorrect password").unlocked, 0) << "the scan reads the locker";
    testkit::Copies left = testkit::copies_in(l.pid, "wrong-one");
    EXPECT_EQ(left.locked + left.unlocked, 0) << (left.where.empty() ? "" : left.where.front());

    ASSERT_TRUE(seat_type(*s, "right-one"));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused KP_Enter"));
    EXPECT_TRUE(s->comp->wait_log("tanvo-comp: session unlocked", 30000)) << s->comp->log();
    EXPECT_TRUE(gone(l.pid)) << "the locker ends";
    EXPECT_FALSE(s->comp->log_has("LeakSanitizer")) << s->comp->log();
    EXPECT_EQ(file_text(l.dir.path / "ready"), "\n") << "one line";
    // The probe window has the keyboard again.
    EXPECT_TRUE(testkit::wait_for([&] {
        seat_type(*s, "y");
        return l.probe_keys() > before;
    }, 20s)) << s->comp->log();
}

TEST(Morrin_Locker_End_To_End, OutputsChangingWhileLockedAndAKilledLocker) {
    Locked l;
    ASSERT_TRUE(l.start("right-one")) << l.why;
    auto& s = l.s;
    ASSERT_EQ(l.outs.size(), 2u);
    ASSERT_TRUE(l.lock()) << l.why;
    char byte = 0;
    ASSERT_TRUE(l.wait_ready(byte)) << s->comp->log();

    // A mode change of the first output: the lock surface takes the new size.
    ASSERT_TRUE(compipc::command(s->ipc, "output " + l.outs[0] + " mode 1024x768")) << s->comp->log();
    // The clock stands in the middle of the new size: its ink spreads both sides of 512.
    auto centred = [](const Picture& p) {
        int left = count_like(p, 312, p.h / 4, 200, p.h / 2, {244, 239, 230, 255}, 40),
            right = count_like(p, 512, p.h / 4, 200, p.h / 2, {244, 239, 230, 255}, 40);
        return left > 500 && right > 500 && std::abs(left - right) < (left + right) / 3;
    };
    std::optional<Picture> p;
    EXPECT_TRUE(testkit::wait_for([&] {
        p = output_picture(*s, l.outs[0]);
        return p && p->w == 1024 && p->h == 768 && centred(*p);
    }, 30s)) << (p ? keep(*p, "morrin_locker_resized.png") : "") << s->comp->log();
    ASSERT_TRUE(p);
    keep(*p, "morrin_locker_resized.png");

    // A third output plugged in gets its lock screen.
    ASSERT_TRUE(compipc::command(s->ipc, "virtual-output 800x600")) << s->comp->log();
    std::vector<std::string> now;
    ASSERT_TRUE(testkit::wait_for([&] { return (now = output_names(*s)).size() == 3; }, 20s));
    std::string added;
    for (const std::string& n : now)
        if (std::ranges::find(l.outs, n) == l.outs.end()) added = n;
    ASSERT_TRUE(testkit::wait_for([&] {
        p = output_picture(*s, added);
        return p && clock_ink(*p) > 1000;
    }, 30s)) << s->comp->log();
    keep(*p, "morrin_locker_plugged.png");
    EXPECT_EQ(p->w, 800);
    // Unplugged again: the locker lets its surface go and goes on.
    ASSERT_TRUE(compipc::command(s->ipc, "virtual-output off")) << s->comp->log();
    ASSERT_TRUE(testkit::wait_for([&] { return output_names(*s).size() == 2; }, 20s));
    ASSERT_TRUE(testkit::wait_for([&] {
        p = output_picture(*s, l.outs[1]);
        return p && clock_ink(*p) > 1500;
    }, 20s));
    EXPECT_EQ(::kill(l.pid, 0), 0) << "still running " << s->comp->log();

    // Another locker, started by hand while this one holds the lock, is offered no lock at all.
    auto second = testkit::run({(bin_dir() / "morrin-locker").string()},
                               {"WAYLAND_DISPLAY=" + s->comp->display, "XDG_RUNTIME_DIR=" + s->comp->runtime.string()});
    EXPECT_EQ(second.status, 1) << second.output;
    EXPECT_NE(second.output.find("tanvo-locker: compositor has no ext-session-lock support"), std::string::npos)
        << second.output;

    // Killed, the locker leaves the session locked: no unlock, and keys reach nobody.
    const std::size_t before = l.probe_keys();
    ASSERT_EQ(::kill(l.pid, SIGKILL), 0);
    EXPECT_TRUE(s->comp->wait_log("lock client gone without unlock")) << s->comp->log();
    seat_type(*s, "zzz");  // refused with nothing focused, or typed into the next locker's lock
    EXPECT_EQ(l.probe_keys(), before);
    EXPECT_FALSE(s->comp->log_has("tanvo-comp: session unlocked")) << s->comp->log();
    EXPECT_TRUE(s->comp->proc.pid > 0 && ::kill(s->comp->proc.pid, 0) == 0) << "the compositor goes on";
}

TEST(Morrin_Locker_End_To_End, TheFirstOutputGoneTheLockStillLetsGo) {
    Locked l;
    ASSERT_TRUE(l.start("right-one")) << l.why;
    auto& s = l.s;
    ASSERT_EQ(l.outs.size(), 2u);
    ASSERT_TRUE(l.lock()) << l.why;
    char byte = 0;
    ASSERT_TRUE(l.wait_ready(byte)) << s->comp->log();
    // The first output goes, the one that carries the renderer's first surface: the locker
    // stops drawing there, and the card is on the output left.
    ASSERT_TRUE(compipc::command(s->ipc, "debug-destroy-output " + l.outs[0])) << s->comp->log();
    ASSERT_TRUE(testkit::wait_for([&] { return output_names(*s).size() == 1; }, 20s));
    std::optional<Picture> p;
    EXPECT_TRUE(testkit::wait_for([&] {
        p = output_picture(*s, l.outs[1]);
        return p && clock_ink(*p) > 1500 && card_ink(*p) > 20000;
    }, 30s)) << "the card on the output left " << (p ? keep(*p, "morrin_locker_one_left.png") : "") << s->comp->log();
    // The keys typed just after the output went all reach the card: one try unlocks.
    typed_to_unlock(l, "right-one");
}

// A password typed partly on the card of one output and, once that output has gone, the rest
// on the card of the other: one try unlocks.
TEST(Morrin_Locker_End_To_End, KeysTypedBeforeTheCardsOutputGoesAreKept) {
    Locked l;
    ASSERT_TRUE(l.start("right-one")) << l.why;
    auto& s = l.s;
    ASSERT_EQ(l.outs.size(), 2u);
    ASSERT_TRUE(l.lock()) << l.why;
    char byte = 0;
    ASSERT_TRUE(l.wait_ready(byte)) << s->comp->log();
    std::optional<Picture> before;
    std::string with_card;
    ASSERT_TRUE(testkit::wait_for([&] {
        for (const std::string& o : l.outs)
            if (auto p = output_picture(*s, o); p && card_ink(*p) > 20000) {
                before = std::move(p);
                with_card = o;
                return true;
            }
        return false;
    }, 30s)) << s->comp->log();
    ASSERT_TRUE(seat_type(*s, "right"));
    // The field shows its dots: the keys have reached the card before its output goes.
    std::optional<Picture> p;
    ASSERT_TRUE(testkit::wait_for([&] {
        p = output_picture(*s, with_card);
        return p && field_changed(*before, *p);
    }, 30s)) << s->comp->log();
    ASSERT_TRUE(compipc::command(s->ipc, "debug-destroy-output " + with_card)) << s->comp->log();
    ASSERT_TRUE(testkit::wait_for([&] { return output_names(*s).size() == 1; }, 20s));
    const std::string left = with_card == l.outs[0] ? l.outs[1] : l.outs[0];
    EXPECT_TRUE(testkit::wait_for([&] {
        p = output_picture(*s, left);
        return p && card_ink(*p) > 20000;
    }, 30s)) << "the card on the output left " << s->comp->log();
    typed_to_unlock(l, "-one");
}

// A password begun on the first output's card, gone on with on the other output's once a
// click took the card there, and ended back on the first once the other output went. The
// first window kept its field's caret from before the move: the last keys went in where
// it stood, between those typed first and those typed on the other card.
TEST(Morrin_Locker_End_To_End, KeysTypedAsTheCardMovesBetweenOutputsAreKept) {
    Locked l;
    ASSERT_TRUE(l.start("right-one")) << l.why;
    auto& s = l.s;
    ASSERT_EQ(l.outs.size(), 2u);
    ASSERT_TRUE(l.lock()) << l.why;
    char byte = 0;
    ASSERT_TRUE(l.wait_ready(byte)) << s->comp->log();
    const auto card_on = [&]() -> int {
        for (int i = 0; i < 2; ++i)
            if (auto p = output_picture(*s, l.outs[std::size_t(i)]); p && card_ink(*p) > 20000) return i;
        return -1;
    };
    std::optional<Picture> first = output_picture(*s, l.outs[0]);
    ASSERT_TRUE(first);
    // A click on an output takes the keyboard there, and the card with it.
    const auto card_to = [&](int i) {
        EXPECT_TRUE(seat_click(*s, i == 0 ? first->w / 2 : first->w + 200, first->h / 3));
        return testkit::wait_for([&] { return card_on() == i; }, 30s);
    };
    // Keys typed on the card of output i: its field changes.
    const auto typed_on = [&](int i, const char* text) {
        const std::optional<Picture> before = output_picture(*s, l.outs[std::size_t(i)]);
        if (!before || !seat_type(*s, text)) return false;
        return testkit::wait_for([&] {
            auto p = output_picture(*s, l.outs[std::size_t(i)]);
            return p && card_ink(*p) > 20000 && field_changed(*before, *p);
        }, 30s);
    };
    ASSERT_TRUE(card_to(0)) << s->comp->log();
    ASSERT_TRUE(typed_on(0, "ri")) << s->comp->log();
    ASSERT_TRUE(card_to(1)) << s->comp->log();
    ASSERT_TRUE(typed_on(1, "ght")) << s->comp->log();
    // The second output goes: the card is back on the first, where the last keys go.
    ASSERT_TRUE(compipc::command(s->ipc, "debug-destroy-output " + l.outs[1])) << s->comp->log();
    ASSERT_TRUE(testkit::wait_for([&] { return output_names(*s).size() == 1; }, 20s));
    ASSERT_TRUE(testkit::wait_for([&] {
        auto p = output_picture(*s, l.outs[0]);
        return p && card_ink(*p) > 20000;
    }, 30s)) << "the card back on the first output " << s->comp->log();
    typed_to_unlock(l, "-one");
}

TEST(Morrin_Locker_End_To_End, ThePreviewRunsInAWindow) {
    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    std::vector<std::string> env = testkit::pam_password_env(s->dir.path, "tanvo-lock", me(), "right-one");
    env.push_back("ZVO_LOCKER_PREVIEW=1");
    env.push_back("SDL_APP_ID=org.tanvo.MorrinLocker");
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "morrin-locker").string()}, env, error)) << error;
    auto win = wait_window(*s, "org.tanvo.MorrinLocker");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    ASSERT_TRUE(settle(*s, win->id));
    auto shot = capture_until(*s, win->id, [](const Picture& p) { return clock_ink(p) > 1500 && card_ink(p) > 20000; });
    ASSERT_TRUE(shot) << s->log();
    keep(*shot, "morrin_locker_preview.png");
    EXPECT_FALSE(s->comp->log_has("session LOCKED")) << "the preview locks nothing";
    // Keys come through the window: a wrong password is refused on the screen.
    ASSERT_TRUE(compipc::command(s->ipc, "seat type-in id:" + std::to_string(win->id) + " " + type_in_hex("nope")));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in id:" + std::to_string(win->id) + " Return"));
    auto refused = capture_until(*s, win->id, [](const Picture& p) { return danger_ink(p) > 40; });
    EXPECT_TRUE(refused) << s->log();
    ::kill(s->app.pid, SIGTERM);
    wait_exit(*s, 20s);
}

TEST(Morrin_Locker_End_To_End, WithoutARendererThePlainPromptStillUnlocks) {
    Locked l;
    // No Vulkan driver at all: the renderer cannot start once the lock is held.
    ASSERT_TRUE(l.start("right-one", {"VK_ICD_FILENAMES=/nonexistent.json", "VK_DRIVER_FILES=/nonexistent.json"}))
        << l.why;
    auto& s = l.s;
    const std::vector<std::string>& outs = l.outs;
    ASSERT_EQ(outs.size(), 2u);
    ASSERT_TRUE(l.lock()) << l.why;
    EXPECT_TRUE(s->comp->wait_log("tanvo-locker: renderer_init failed")) << s->comp->log();
    EXPECT_TRUE(s->comp->wait_log("tanvo-comp: session LOCKED")) << s->comp->log();
    // The prompt's field on every output: a border in the accent, red after a refusal.
    auto border = [&](Rgba c) {
        return [&s, &outs, c] {
            for (const std::string& o : outs) {
                auto p = output_picture(*s, o);
                if (!p || count_like(*p, 0, 0, p->w, p->h, c, 10) < 400) return false;
            }
            return true;
        };
    };
    EXPECT_TRUE(testkit::wait_for(border({76, 191, 115, 255}), 30s)) << s->comp->log();
    if (auto p = output_picture(*s, outs[0])) keep(*p, "morrin_locker_plain_prompt.png");
    ASSERT_TRUE(seat_type(*s, "wrong-one"));
    ASSERT_TRUE(compipc::command(s->ipc, "seat key-in focused Return"));
    EXPECT_TRUE(testkit::wait_for(border({255, 107, 107, 255}), 30s)) << s->comp->log();
    EXPECT_EQ(::kill(l.pid, 0), 0) << "still locked, still running";
    typed_to_unlock(l, "right-one");
}

TEST(Morrin_Locker_End_To_End, WithoutACompositorNothingIsLocked) {
    testkit::Temp_Dir dir;
    const fs::path ready = dir.path / "ready";
    ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
    const int reader = ::open(ready.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::string locker = (bin_dir() / "morrin-locker").string();
    auto r = testkit::run({"sh", "-c", "exec \"$0\" --ready-fd 3 3>\"$1\" 2>&1", locker, ready.string()},
                          {"WAYLAND_DISPLAY=" + (dir.path / "no-display").string()});
    char byte;
    EXPECT_EQ(::read(reader, &byte, 1), 0) << r.output;
    ::close(reader);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("tanvo-locker: compositor has no ext-session-lock support"), std::string::npos)
        << r.output;
}

}  // namespace
