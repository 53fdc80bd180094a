// Keyboard shortcuts: the text syntax, registration for one view pass, matching, and the
// keys a focused widget asked to receive as chords.
#include <format>
#include <string>

#include "veska/input/input.hpp"
#include "veska/edit/text_area.hpp"

namespace veska {

namespace {

// Turns text such as "Ctrl+Shift+S" into a key and a set of modifiers, keeps it with a message,
// and queues that message when a matching press arrives. shortcut_parse reads the text, shortcut
// appends the result to the list in the Ui's Input_State, and shortcut_fire searches that list
// unless a modal is open or the focused widget wants the key as typing. custom_key is a separate
// path that ignores the list and sends the press to the focused node's own handler.
std::string_view trim(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

// ASCII only and independent of the locale: bytes outside A to Z, UTF-8 ones included, pass
// through unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

struct Word {
    std::string_view word;
    Key key;
};
// Compared with lowered text, so entries must be lowercase. '+' separates pieces and never gets
// here as a word, which is why "plus" is spelled out.
constexpr Word key_words[] = {
    {"del", Key::Delete},        {"esc", Key::Escape},         {"return", Key::Enter},      {"pageup", Key::Page_Up},
    {"pgup", Key::Page_Up},      {"pgdown", Key::Page_Down},   {"pgdn", Key::Page_Down},    {"pagedown", Key::Page_Down},
    {"ins", Key::Insert},        {"plus", Key::Equal},         {"=", Key::Equal},           {"minus", Key::Minus},
    {"-", Key::Minus},           {"comma", Key::Comma},        {",", Key::Comma},           {"period", Key::Period},
    {"dot", Key::Period},        {".", Key::Period},           {"/", Key::Slash},           {";", Key::Semicolon},
    {"'", Key::Apostrophe},      {"`", Key::Grave},            {"backtick", Key::Grave},    {"[", Key::Bracket_L},
    {"]", Key::Bracket_R},       {"\\", Key::Backslash},
};

// The modifier a word names; false when it names none.
bool mod_word(std::string_view w, Mod& out) {
    // Expects lowered text. Each return assigns out before the comma and yields true after it; out
    // stays untouched when nothing matches.
    for (std::string_view s : {"ctrl", "ctl", "control"})
        if (w == s) return out = Mod::Ctrl, true;
    for (std::string_view s : {"alt", "opt", "option"})
        if (w == s) return out = Mod::Alt, true;
    if (w == "shift") return out = Mod::Shift, true;
    for (std::string_view s : {"super", "meta", "cmd", "command", "win", "windows"})
        if (w == s) return out = Mod::Super, true;
    return false;
}

Key key_word(std::string_view lowered) {
    for (const Word& w : key_words)
        if (w.word == lowered) return w.key;
    // Counts up from N0, so the digit keys must be consecutive in Key: "7" is N0 + 7.
    if (lowered.size() == 1 && lowered[0] >= '0' && lowered[0] <= '9')
        return static_cast<Key>(static_cast<std::uint16_t>(Key::N0) + (lowered[0] - '0'));
    // Rebuilds the capitalised form handed to key_from_name: the first letter and each one after
    // '_' go upper, and a space becomes '_', so "page down" gives "Page_Down" and "f5" gives "F5".
    std::string name;
    bool up = true;
    for (char c : lowered) {
        if (c == ' ') c = '_';
        name += up ? upper(c) : c;
        up = c == '_';
    }
    return key_from_name(name);
}

// Whether the focused widget keeps a printing key with no modifier but Shift.
bool focus_keeps_printing(Ui& ui, Key key) {
    Tree& t = ui.tree;
    Input_State& in = input_of(ui);
    Node f = keys_focus(t);
    if (!node_live(t, f)) return false;
    if (t.inputs.contains(f)) return true;
    // A read-only area does not claim the key here, but the checks below may still keep it.
    if (const Text_Area_State* a = area_state(t, f); a && !a->readonly) return true;
    if (in.hooks.keeps_key && in.hooks.keeps_key(ui, key)) return true;
    Type_Ahead_Source src;
    // Space is left out, so type-ahead alone does not hold back a shortcut on Space.
    return key != Key::Space && in.hooks.type_ahead_source && in.hooks.type_ahead_source(ui, f, src) &&
           src.label && src.count > 0;
}

}  // namespace

// Modifiers may come in any order and repeat, but a second key or an unknown word fails the whole
// text. "Ctrl+Shift" has no key, so ok ends false.
Key_Combo shortcut_parse(std::string_view keys) {
    Key_Combo c;
    bool have_key = false;
    std::size_t start = 0;
    while (true) {
        std::size_t plus = keys.find('+', start);
        bool last = plus == std::string_view::npos;
        std::string_view piece = trim(keys.substr(start, last ? std::string_view::npos : plus - start));
        if (piece.empty()) {
            // A trailing '+' with no key yet means the plus key: "Ctrl++" splits into "Ctrl" and
            // two empty pieces, and the last becomes Equal.
            if (last && !have_key) {
                c.key = Key::Equal;
                have_key = true;
            }
        } else {
            std::string lowered(piece);
            for (char& ch : lowered) ch = lower(ch);
            Mod m;
            if (mod_word(lowered, m)) {
                c.mods.set(m);
            } else {
                if (have_key) return {};
                c.key = key_word(lowered);
                if (c.key == Key::Unknown) return {};
                have_key = true;
            }
        }
        if (last) break;
        start = plus + 1;
    }
    c.ok = have_key;
    return c;
}

void shortcut(Ui& ui, std::string_view keys, const Msg_Box& msg, std::source_location loc) {
    Key_Combo c = shortcut_parse(keys);
    if (!c.ok) {
        diag(ui.tree, loc, std::format("shortcut \"{}\" is not a key combination", keys));
        return;
    }
    // Duplicates are not checked; shortcut_fire stops at the first match, so the earlier
    // registration wins.
    input_of(ui).shortcuts.push_back({c.key, c.mods, msg});
}

bool shortcut_registered(const Ui& ui, Key key, Mods mods) {
    const Input_State* in = input_find(ui);
    if (!in) return false;
    for (const Shortcut& s : in->shortcuts)
        if (s.key == key && s.mods == mods) return true;
    return false;
}

bool shortcut_fire(Ui& ui, Key key, bool pressed, Mods mods) {
    if (!pressed || key == Key::Unknown) return false;
    Input_State& in = input_of(ui);
    if (in.modal != no_node) return false;
    bool plain = mods.empty() || mods == Mods{Mod::Shift};
    // Shift still counts as typing, so Shift+A stays with a focused text input while Ctrl+A goes
    // on to the shortcuts.
    if (key_prints(key) && plain && focus_keeps_printing(ui, key)) return false;
    for (const Shortcut& s : in.shortcuts)
        if (s.key == key && s.mods == mods) {
            queue_msg(ui, s.msg);
            return true;
        }
    return false;
}

bool key_prints(Key key) {
    if (key == Key::Space || key_char(key) != 0) return true;
    switch (key) {
        case Key::Slash:
        case Key::Minus:
        case Key::Equal:
        case Key::Comma:
        case Key::Period:
        case Key::Grave:
        case Key::Bracket_L:
        case Key::Bracket_R:
        case Key::Backslash:
        case Key::Semicolon:
        case Key::Apostrophe: return true;
        default: return false;
    }
}

bool custom_key(Ui& ui, Key key, Mods mods) {
    Input_State& in = input_of(ui);
    Node f = ui.tree.focus;
    const Key_Handler* kh = in.key_handlers.find(f);
    // Only the key is compared; the modifiers travel in the chord for the handler to judge.
    if (!kh || std::ranges::find(kh->keys, key) == kh->keys.end()) return false;
    return handler_send(ui, kh->handler, Chord{key, {}, mods, false}, f);
}

}  // namespace veska
