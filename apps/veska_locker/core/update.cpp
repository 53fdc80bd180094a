// The update step: typing and submitting, the check's questions and result with the pause
// after wrong passwords, the lock's life, and what the jobs hand back.
#include <security/pam_appl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <format>

#include "apps/veska_locker/auth/auth.hpp"
#include "apps/veska_locker/core/say.hpp"
#include "apps/veska_locker/core/state.hpp"
#include "apps/veska_locker/sys/pictures.hpp"

namespace veska_locker {

namespace {

constexpr std::string_view too_long = "That's longer than any password can be";

// No separate flag is kept: a question is open exactly while its text is not empty.
bool asking(const State& s) {
    return !s.asks.text.empty();
}

// Drops the question and wipes the answer with it, since what was typed there may be as secret as
// the password. It runs after an answer, after a cancel and when the check ends.
void clear_question(State& s) {
    s.asks = {};
    veska::text_wipe(s.answer);
}

// One "\n" to whoever started the locker, then the descriptor is closed. A reader that
// went away gets no SIGPIPE: a socket is written with MSG_NOSIGNAL, and a pipe with the
// signal held back on this thread and taken back if it came.
void signal_ready(State& s) {
    if (s.ready_fd < 0) return;
    const int fd = s.ready_fd;
    // Cleared before the write, so a second Locked finds nothing to do even if writing fails.
    s.ready_fd = -1;
    // ENOTSOCK alone leads to the pipe path; any other failure of a socket is let go, because
    // nobody is left to tell.
    if (::send(fd, "\n", 1, MSG_NOSIGNAL) < 0 && errno == ENOTSOCK) {
        sigset_t pipe_only, before;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
        if (::write(fd, "\n", 1) < 0 && errno == EPIPE) {
            // A zero timeout takes a signal that is already pending and never waits for one. It
            // must be taken before the mask is put back: a SIGPIPE still pending would be
            // delivered at that moment and end the locker.
            const timespec none{};
            (void)sigtimedwait(&pipe_only, nullptr, &none);
        }
        // Puts the whole earlier mask back instead of unblocking SIGPIPE, so a thread that had it
        // blocked before keeps it so.
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    ::close(fd);
}

// Counts the try and starts the pause, if the count has earned one. The first two in a row give 0
// and leave the wait alone; the third gives 5 s.
void wrong_password(State& s) {
    ++s.fails;
    say(std::format("wrong password ({} in a row)", s.fails));
    if (const int pause = backoff_seconds(s.fails); pause > 0) {
        // A fixed deadline, from which Tick works out what is left, so late or missed ticks don't
        // stretch the pause. The cast comes first because 5 * 1'000'000'000 already overflows a
        // 32-bit int.
        s.retry_at = clock_ns() + std::int64_t(pause) * 1'000'000'000;
        // wait_s counts down, while wait_from keeps the full length for the announced text, which
        // must not change each second.
        s.wait_s = s.wait_from = pause;
        say(std::format("the next try in {} s", pause));
    }
}

// The one way out for a real lock that held, used for a right password and for a lock the
// compositor ended. Setting unlocked makes the exit status 0 even if the toolkit fails on the way
// out.
Cmd let_go(State& s) {
    s.locking = false;
    g_outcome.unlocked = true;
    return veska::batch(Cmd{veska::Cmd_Core(veska::Cmd_Kind::Unlock)}, veska::quit<Msg>());
}

Cmd submit(State& s) {
    // Returns before the box is touched, so what was typed during a check or a pause is still
    // there afterwards.
    if (s.checking || s.wait_s > 0 || asking(s)) return {};
    const std::string_view pw = veska::text_view(s.password);
    if (pw.empty()) {
        s.notice = "Type your password";
        return {};
    }
    Auth_Made made = auth_make(s.user, pw);
    // The box is wiped whether or not a check was made. pw is a view into it, so nothing below may
    // use pw.
    veska::text_wipe(s.password);
    if (!made.auth) {
        s.notice = made.refusal == Auth_Refusal::No_User ? "The password couldn't be checked. Try again." : too_long;
        if (made.refusal == Auth_Refusal::No_User) say("no account for this user id: nothing to check against");
        return {};
    }
    // The state keeps its own hold on the check, to answer or cancel its questions while the job
    // works on it. This copy has to come before the move into the job below.
    s.auth = made.auth;
    s.checking = true;
    s.notice.clear();
    s.says = {};
    return veska::job<Msg>(auth_work, std::move(made.auth), {}, tag_auth);
}

}  // namespace

// The message is taken by value and visited as non-const, so a branch may move its text or picture
// into the state. An empty Cmd means that there is nothing to run.
Cmd update(State& s, Msg m) {
    return std::visit(
        [&](auto& v) -> Cmd {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, msg::Pw_Changed>) {
                if (s.wait_s == 0) s.notice.clear();
            } else if constexpr (std::is_same_v<T, msg::Submit>) {
                return submit(s);
            } else if constexpr (std::is_same_v<T, msg::Clear>) {
                if (s.preview && s.password.len == 0) return veska::quit<Msg>();
                veska::text_wipe(s.password);
            } else if constexpr (std::is_same_v<T, msg::Answer_Submit>) {
                // An answer sent after the check has ended, or with no question open, is dropped.
                if (!s.auth || !asking(s)) return {};
                auth_answer(*s.auth, veska::text_view(s.answer));
                clear_question(s);
            } else if constexpr (std::is_same_v<T, msg::Answer_Cancel>) {
                if (s.auth) auth_cancel(*s.auth);
                clear_question(s);
            } else if constexpr (std::is_same_v<T, msg::Media>) {
                if (s.preview && v.button == Media_Button::Play_Pause) s.status.playing = !s.status.playing;
                // The press is queued for status_work, and the write wakes its poll; without that
                // the press could lie there until the poll times out.
                if (s.media && media_offer(*s.media, v.button) && s.media->wake_fd >= 0) {
                    const std::uint64_t one = 1;
                    (void)!::write(s.media->wake_fd, &one, sizeof one);
                }
            } else if constexpr (std::is_same_v<T, msg::Quit>) {
                if (s.preview) return veska::quit<Msg>();
            } else if constexpr (std::is_same_v<T, msg::Tick>) {
                if (s.wait_s > 0) {
                    const std::int64_t left = s.retry_at - clock_ns();
                    // Rounds up: 3.8 s left shows as 4, and 0.1 s as 1, so 0 appears only when the
                    // deadline has passed and submit works again.
                    s.wait_s = left <= 0 ? 0 : int((left + 999'999'999) / 1'000'000'000);
                    // The wait is over: the field takes the keys again, and the refusal, said
                    // with the wait, is not said once more.
                    if (s.wait_s == 0) s.notice.clear();
                }
                if (!s.preview) return pictures_cmd(s);  // a screen plugged in while locked
            } else if constexpr (std::is_same_v<T, msg::Locked>) {
                // From here on Lock_Finished means the end of a lock that held, no longer a
                // refusal.
                s.locked = true;
                g_outcome.locked = true;
                say("locked");
                signal_ready(s);
            } else if constexpr (std::is_same_v<T, msg::Shown>) {
                say("shown");
            } else if constexpr (std::is_same_v<T, msg::Lock_Finished>) {
                if (s.locked) {
                    say("the compositor ended the lock");
                    return let_go(s);
                }
                say("the compositor refused the lock (another lock holds the session?)");
                g_outcome.exit = 3;
                s.locking = false;
                return veska::quit<Msg>();
            } else if constexpr (std::is_same_v<T, msg::Auth_Asks>) {
                // The text comes from a PAM module; {:?} escapes line breaks and control
                // characters, so it stays one line. It is logged before the next line moves it
                // away.
                say(std::format("PAM asks {:?}", v.text));
                s.asks = {std::move(v.text), v.visible};
                veska::text_wipe(s.answer);
            } else if constexpr (std::is_same_v<T, msg::Auth_Says>) {
                s.says = {std::move(v.text), v.error};
            } else if constexpr (std::is_same_v<T, msg::Auth_Done>) {
                s.auth.reset();  // the job has let go of it: the areas are wiped and unmapped
                s.checking = false;
                clear_question(s);
                if (v.ok) {
                    s.fails = 0;
                    if (s.preview) {
                        s.notice = "Right password (the preview doesn't unlock)";
                        return {};
                    }
                    say("unlocking");
                    return let_go(s);
                }
                const Auth_Notice n = auth_message(v.rc);
                s.notice = std::string(n.text);
                // Only results that count as a wrong password lengthen the row; others, such as an
                // expired account, just show their notice.
                if (n.counts) wrong_password(s);
            } else if constexpr (std::is_same_v<T, msg::Status_Changed>) {
                // A new address drops the old cover at once, so it is never shown beside another
                // title. The comparison has to come before v.st is moved.
                if (v.st.art_url != s.art_url) {
                    s.art.reset();
                    s.art_url = v.st.art_url;
                }
                s.status = std::move(v.st);
            } else if constexpr (std::is_same_v<T, msg::Art_Ready>) {
                // Covers arrive after the status they belong to; one for a title that has since
                // changed is dropped.
                if (v.url == s.art_url) s.art = std::move(v.img);
            } else if constexpr (std::is_same_v<T, msg::Wall_Ready>) {
                s.walls[v.screen] = std::move(v.img);
            } else if constexpr (std::is_same_v<T, msg::Avatar_Ready>) {
                s.avatar = std::move(v.img);
            } else if constexpr (std::is_same_v<T, msg::Demo_Fill>) {
                veska::text_set(s.password, sample_password);
            }
            return {};
        },
        m);
}

}  // namespace veska_locker
