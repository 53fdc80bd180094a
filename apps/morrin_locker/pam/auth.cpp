/*
 * Turns key events into window input and checks the typed password with PAM. apply_key feeds a
 * window's input; update later receives the field's whole text, keeps it in the one global buffer,
 * and on Authenticate has check run a PAM transaction over it. The buffer is not part of State, so
 * copies of the state never hold the password.
 */
#include "apps/morrin_locker/pam/auth.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "apps/pamconv/pamconv.hpp"
#include "sys/secret/secret.hpp"

namespace morrin_locker {

char g_pw_buf[pw_room];
std::int64_t g_pw_len = 0;

void pw_clear() {
    secret::wipe(g_pw_buf, sizeof g_pw_buf);
    g_pw_len = 0;
}

std::string current_user() {
    std::array<char, 4096> work{};
    passwd pw{};
    passwd* found = nullptr;
    // The name points into `work`, so it is returned as a copy. An entry too big for 4096 bytes
    // makes the call fail, and the environment is tried.
    if (getpwuid_r(getuid(), &pw, work.data(), work.size(), &found) == 0 && found && found->pw_name &&
        *found->pw_name)
        return found->pw_name;
    for (const char* var : {"USER", "LOGNAME"})
        if (const char* v = std::getenv(var); v && *v) return v;
    return {};
}

std::optional<morrin::Key> key_of(std::uint32_t sym) {
    using morrin::Key;
    switch (sym) {
        case 0x20:
            return Key::Space;
        case 0xFF08:
            return Key::Backspace;
        case 0xFF0D:
        case 0xFF8D:
            return Key::Enter;
        case 0xFF1B:
            return Key::Escape;
        case 0xFF50:
            return Key::Home;
        case 0xFF51:
            return Key::Left;
        case 0xFF53:
            return Key::Right;
        case 0xFF57:
            return Key::End;
        case 0xFFFF:
            return Key::Delete;
        default:
            break;
    }
    // Both cases give the same key, counted from A: 'c' and 'C' are both Key::A + 2.
    if (sym >= 'a' && sym <= 'z') return Key(std::uint32_t(Key::A) + sym - 'a');
    if (sym >= 'A' && sym <= 'Z') return Key(std::uint32_t(Key::A) + sym - 'A');
    if (sym >= '0' && sym <= '9') return Key(std::uint32_t(Key::N0) + sym - '0');
    return std::nullopt;
}

void apply_key(morrin::Window& w, std::uint32_t keysym, const char* text, bool pressed) {
    if (std::optional<morrin::Key> k = key_of(keysym)) {
        auto i = std::size_t(*k);
        w.had_events = true;
        if (pressed) {
            w.input.keys_down.set(i);
            w.input.keys_pressed.set(i);
        } else {
            w.input.keys_released.set(i);
            w.input.keys_down.reset(i);
        }
    }
    // Control characters, such as Backspace's 0x08, are kept out of the text. The cast matters for
    // UTF-8: a first byte of 0xC3 would be negative as a signed char and the letter lost.
    if (pressed && text && *text && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7F) {
        w.had_events = true;
        w.input.text += text;
    }
}

namespace {

struct Conversation {
    std::string_view password, user;
};

std::optional<std::string_view> answer(void* data, pamconv::Ask kind, std::string_view) {
    const auto* c = static_cast<const Conversation*>(data);
    switch (kind) {
        case pamconv::Ask::Hidden:
            return c->password;
        case pamconv::Ask::Visible:
            return c->user;
        case pamconv::Ask::Error:
        case pamconv::Ask::Info:
            break;
    }
    return std::string_view();
}

// PAM's verdict on the buffer's password for `user`.
bool check(const std::string& user) {
    // A full buffer may hold a cut-off password, so PAM is not asked; 512 bytes is the longest
    // that can pass.
    if (std::size_t(g_pw_len) >= pw_room) return false;
    Conversation c{pw_view(), user};
    const pamconv::Answers answers{answer, &c};
    // The transaction is declared last and so ends before the answers it uses.
    pamconv::Transaction_Ptr t = pamconv::begin(pam_service, user, answers);
    if (!t) return false;
    int r = pamconv::authenticate(*t);
    if (r == 0) r = pamconv::account(*t);
    return r == 0;
}

}  // namespace

State update(State s, const Msg& m) {
    if (const auto* changed = std::get_if<Password_Changed>(&m)) {
        std::size_t n = std::min(changed->value.size(), pw_room);
        // Wiping first leaves no tail when the text shrinks: going from 8 bytes to 3 would
        // otherwise keep 5 old ones.
        secret::wipe(g_pw_buf, sizeof g_pw_buf);
        std::memcpy(g_pw_buf, changed->value.data(), n);
        g_pw_len = std::int64_t(n);
        s.message.clear();
        return s;
    }
    if (g_pw_len == 0) {
        s.message = "Enter your password to unlock";
        return s;
    }
    bool ok = check(s.user);
    // Zeroed whatever the verdict, so a second Authenticate without new text finds length 0 and
    // never reaches PAM.
    pw_clear();
    if (ok)
        s.unlocked = true;
    else
        s.message = "Incorrect password";
    return s;
}

}  // namespace morrin_locker
