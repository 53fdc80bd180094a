/*
 * Applies each message to the one State and returns at most one command: a job, a focus move, a
 * quit or nothing. A login begins in submit, which checks the state and starts login_work on a
 * Login that the state points to as well. While busy is set, questions and notices arrive as
 * messages, and answers go back through that pointer until Login_Done releases it in login_done. A
 * refusal may set a deadline there that Tick counts down; a started session sets the time from
 * which Leave_Tick measures. The clock and the output list are function pointers, so both can be
 * replaced.
 */
#include "apps/veska_greeter/update/update.hpp"

#include <string>

#include "apps/conf/conf.hpp"
#include "apps/veska_greeter/accounts/accounts.hpp"
#include "apps/veska_greeter/greetd/greetd.hpp"
#include "apps/veska_greeter/power/power.hpp"
#include "apps/veska_greeter/sessions/sessions.hpp"
#include "veska/run/runtime.hpp"
#include "veska/surface/surface.hpp"

namespace veska_greeter {

namespace {

std::vector<std::string> platform_outputs() {
    std::vector<std::string> out;
    for (const veska::Screen& sc : veska::known_outputs()) out.push_back(sc.name);
    return out;
}

using Cmd = veska::Cmd<Msg>;

void wipe(veska::Text& t) {
    veska::text_wipe(t);
}

void set_error(State& s, std::string_view text) {
    s.error = text;
}

void close_question(State& s) {
    s.question = {};
}

constexpr std::int64_t second_ns = 1'000'000'000;
constexpr std::int64_t leave_ns = 300'000'000;

// Puts a backslash before quotes and backslashes, so a quote inside the text can't be taken for
// its end: a"b comes out as "a\"b".
std::string quote_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// An index of -1, which stands for no tile chosen, is out of range here, and with an empty list no
// index is valid.
bool valid(int i, std::size_t n) {
    return i >= 0 && static_cast<std::size_t>(i) < n;
}

// While a login runs, a pause lasts or a question is open, this returns without touching the error
// or the password. After that the first failing check decides the error shown, so the order of the
// checks matters.
Cmd submit(State& s) {
    if (s.busy || s.wait_left > 0 || !s.question.text.empty()) return {};
    // A chosen tile wins over whatever is in the name field. A typed name of blanks only is
    // trimmed to nothing and gets the same error as an empty one.
    std::string name = valid(s.chosen, s.accounts.size()) ? s.accounts[static_cast<std::size_t>(s.chosen)].user
                                                          : std::string(conf::trim(veska::text_view(s.name)));
    if (name.empty()) {
        set_error(s, err_no_name);
        return {};
    }
    if (s.password.len == 0) {
        set_error(s, err_no_password);
        return {};
    }
    if (s.sessions.empty() || !valid(s.session, s.sessions.size())) {
        set_error(s, err_no_session);
        return {};
    }
    if (s.preview) {
        wipe(s.password);
        set_error(s, err_preview);
        return {};
    }
    // The call reads the password through a view of the field, so the wipe must come after it.
    // Wiping before the null test clears a password that is too long as well.
    Login* l = login_make(name, veska::text_view(s.password), s.sessions[static_cast<std::size_t>(s.session)]);
    wipe(s.password);
    if (!l) {
        set_error(s, err_too_long);
        return {};
    }
    // The job and the state now share this Login. Since busy stays set until Login_Done, no second
    // submit can overwrite the pointer in between.
    s.login = l;
    s.busy = true;
    s.name_given = true;
    set_error(s, {});
    s.notice = {};
    return veska::job<Msg>(login_work, Login_Ref{l}, {}, tag_login);
}

// Ends a login, whatever its result. Only Wrong raises the failure count, and Failed and Cancelled
// don't reset it: two refusals, a cancel and another refusal make three, and the 5 s pause.
void login_done(State& s, msg::Login_Done& d) {
    login_free(s.login);
    s.login = nullptr;
    s.busy = false;
    close_question(s);
    switch (d.result) {
        case Login_Result::Started: {
            say("the session is starting");
            g_started = true;
            if (!s.preview) {
                std::string id = valid(s.session, s.sessions.size())
                                     ? s.sessions[static_cast<std::size_t>(s.session)].id
                                     : std::string{};
                (void)last_write(d.user, id, active_screen(s, g_outputs()));
            }
            s.leaving = true;
            s.leave_at = g_now();
            break;
        }
        case Login_Result::Wrong: {
            s.failures += 1;
            set_error(s, d.text.empty() ? err_wrong : std::string_view(d.text));
            say("refused (" + std::to_string(s.failures) + " in a row)");
            if (int pause = pause_after(s.failures); pause > 0) {
                // The multiplication runs in 64 bits because second_ns is 64 bits wide; 60 s in
                // nanoseconds would not fit a 32-bit int. retry_at is the exact deadline,
                // wait_left the whole seconds that submit tests.
                s.retry_at = g_now() + pause * second_ns;
                s.wait_left = pause;
                say("the next try in " + std::to_string(pause) + " s");
            }
            break;
        }
        case Login_Result::Failed:
            set_error(s, d.text.empty() ? err_failed : std::string_view(d.text));
            break;
        case Login_Result::Cancelled:
            break;
    }
}

Cmd focus_on(std::uint64_t field) {
    Cmd focus{veska::Cmd_Core(veska::Cmd_Kind::Focus)};
    focus.core.tag = field;
    return focus;
}

// The field the login goes on in (the account name until it is given, else the answer or
// the password), given the keyboard back once a session is picked: the closing menu gives
// it to the session button, where the password typed next would open the menu again.
Cmd focus_login_field(const State& s) {
    // With no tile chosen, an empty name always gets the focus. A name such as "ann" keeps it only
    // until it is given with Return or a password is typed.
    const bool on_name = s.chosen < 0 && (s.name.len == 0 || (!s.name_given && s.password.len == 0));
    return focus_on(on_name ? key_name_field : s.question.text.empty() ? key_password_field : key_answer_field);
}

// Return in the name field: on to the password, or the login when that is typed already.
Cmd name_submit(State& s) {
    // All three cases are left to submit: it ignores Return while busy, reports the empty name, or
    // starts the login with the password already there.
    if (s.busy || s.name.len == 0 || s.password.len > 0) return submit(s);
    s.name_given = true;
    set_error(s, {});
    return s.question.text.empty() ? focus_on(key_password_field) : Cmd{};
}

void accounts_ready(State& s, msg::Accounts_Ready& r) {
    s.accounts = std::move(r.list);
    s.accounts_ready = true;
    if (!s.list_users || s.accounts.empty()) {
        s.chosen = -1;
        return;
    }
    Last_Login last = last_read();
    // The first account stays chosen when the last user is no longer in the list.
    s.chosen = 0;
    for (std::size_t i = 0; i < s.accounts.size(); ++i)
        if (s.accounts[i].user == last.user) {
            s.chosen = static_cast<int>(i);
            break;
        }
    const Account& a = s.accounts[static_cast<std::size_t>(s.chosen)];
    // An account without a remembered session leaves the current one alone.
    if (!a.session.empty() && !s.sessions.empty()) s.session = session_index(s.sessions, a.session);
}

}  // namespace

std::vector<std::string> (*g_outputs)() = platform_outputs;

// Counts the refusal just made: the third gives 5, the fourth 30, and from the fifth on it stays
// at 60.
int pause_after(int failures) {
    if (failures >= 5) return 60;
    if (failures == 4) return 30;
    if (failures == 3) return 5;
    return 0;
}

// The message is taken by value so that its texts, lists and pictures can be moved into the state.
// Branches that return no command of their own end at the shared empty one.
Cmd update(State& s, Msg m) {
    return std::visit(
        [&]<class T>(T& v) -> Cmd {
            if constexpr (std::is_same_v<T, msg::Pw_Changed>) {
                // During a pause the refusal text stays while the user types on.
                if (s.wait_left == 0) set_error(s, {});
            } else if constexpr (std::is_same_v<T, msg::Name_Changed>) {
                s.name_given = false;
                set_error(s, {});
            } else if constexpr (std::is_same_v<T, msg::Name_Submit>) {
                return name_submit(s);
            } else if constexpr (std::is_same_v<T, msg::Submit>) {
                return submit(s);
            } else if constexpr (std::is_same_v<T, msg::Clear>) {
                if (s.preview && s.password.len == 0) return veska::quit<Msg>();
                wipe(s.password);
            } else if constexpr (std::is_same_v<T, msg::Answer_Submit>) {
                if (s.login && !s.question.text.empty()) {
                    // The answer is passed as a view of the field, so it has to be handed over
                    // before the wipe.
                    login_answer(s.login, veska::text_view(s.answer));
                    wipe(s.answer);
                    close_question(s);
                }
            } else if constexpr (std::is_same_v<T, msg::Answer_Cancel>) {
                // Cancelling doesn't end the login here: busy and the pointer stay until the job
                // reports Login_Done.
                if (s.login) login_cancel(s.login);
                wipe(s.answer);
                close_question(s);
            } else if constexpr (std::is_same_v<T, msg::Quit>) {
                if (s.preview) return veska::quit<Msg>();
            } else if constexpr (std::is_same_v<T, msg::Tick>) {
                if (s.wait_left > 0) {
                    std::int64_t left = s.retry_at - g_now();
                    // Rounds up, so 1 ns left still shows as 1 and zero, which lets submit
                    // through, appears only once the deadline is reached.
                    s.wait_left = left <= 0 ? 0 : static_cast<int>((left + second_ns - 1) / second_ns);
                }
            } else if constexpr (std::is_same_v<T, msg::Choose>) {
                if (s.busy || v.index == s.chosen) return {};
                s.chosen = v.index;
                s.name_given = false;
                wipe(s.password);
                set_error(s, {});
                s.notice = {};
                if (valid(v.index, s.accounts.size()) && !s.sessions.empty())
                    s.session = session_index(s.sessions, s.accounts[static_cast<std::size_t>(v.index)].session);
            } else if constexpr (std::is_same_v<T, msg::Session_Menu>) {
                s.session_menu = v.open;
            } else if constexpr (std::is_same_v<T, msg::Session_Pick>) {
                s.session_menu = false;
                if (valid(v.index, s.sessions.size())) s.session = v.index;
                // The focus goes back even when the index was out of range, because the menu has
                // closed either way.
                return focus_login_field(s);
            } else if constexpr (std::is_same_v<T, msg::Power_Ask>) {
                s.power_ask = v.act;
            } else if constexpr (std::is_same_v<T, msg::Power_Confirm>) {
                Power_Act act = s.power_ask;
                s.power_ask = Power_Act::None;
                if (!s.preview) return veska::job<Msg>(power_do_work, act, {}, tag_power_do);
            } else if constexpr (std::is_same_v<T, msg::Power_Dismiss>) {
                s.power_ask = Power_Act::None;
            } else if constexpr (std::is_same_v<T, msg::Large_Text>) {
                s.large_text = !s.large_text;
            } else if constexpr (std::is_same_v<T, msg::Login_Asks>) {
                // This must come before the next line, which moves the text out of the message.
                say("greetd asks " + quote_text(v.text));
                s.question = {std::move(v.text), v.visible};
                wipe(s.answer);
            } else if constexpr (std::is_same_v<T, msg::Login_Says>) {
                s.notice = {std::move(v.text), v.error};
            } else if constexpr (std::is_same_v<T, msg::Login_Done>) {
                login_done(s, v);
            } else if constexpr (std::is_same_v<T, msg::Leave_Tick>) {
                if (s.leaving && g_now() - s.leave_at >= leave_ns) return veska::quit<Msg>();
            } else if constexpr (std::is_same_v<T, msg::Accounts_Ready>) {
                accounts_ready(s, v);
            } else if constexpr (std::is_same_v<T, msg::Avatar_Ready>) {
                // Matched by user and not by position; a picture for a user who isn't in the list
                // is dropped.
                for (Account& a : s.accounts)
                    if (a.user == v.user) {
                        a.img = std::move(v.img);
                        break;
                    }
            } else if constexpr (std::is_same_v<T, msg::Wall_Ready>) {
                s.wallpaper = std::move(v.img);
            } else if constexpr (std::is_same_v<T, msg::Power_Ready>) {
                s.power = v.can;
            } else if constexpr (std::is_same_v<T, msg::Screen_Here>) {
                // The screen is held still during a login and while leaving, so the one stored
                // with the last login doesn't change under it.
                if (s.preview || s.busy || s.leaving) return {};
                auto it = s.screen_names.find(veska::msg_from());
                if (it != s.screen_names.end() && !it->second.empty() && it->second != active_screen(s, g_outputs()))
                    s.screen = it->second;
            }
            return {};
        },
        m.v);
}

}  // namespace veska_greeter
