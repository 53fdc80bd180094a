// Windows over scenes of their own for the accessibility tests, turned as the run loop
// turns them, and what readers were told, one line a record.
#pragma once

#include <format>
#include <memory>
#include <string>
#include <vector>

#include "veska/a11y/events.hpp"
#include "veska/testing/input_helpers.hpp"

namespace it {

// Runs accessibility events over test scenes and turns what readers were told into text lines that
// a test can compare. Turns opens the accessibility books and has records collected in `said`; a
// test builds controls, hands over the window list with list(), and calls turn(), which formats
// each record through line(). The books and the listener are reached without a handle, so they are
// shared state that the destructor has to release.
inline constexpr std::uint16_t sbit(A11y_State s) {
    // State value 3 gives 8. Only values below 16 fit; a higher bit is cut off by the cast and
    // leaves 0.
    return std::uint16_t(1u << unsigned(s));
}

inline std::string id_text(std::uint64_t id) {
    A11y_Target at = a11y_target(id);
    // A window by itself reads "w0", a node in it "w0/5", where 5 is the node's slot.
    if (at.node == no_node) return std::format("w{}", at.window);
    return std::format("w{}/{}", at.window, node_slot(at.node));
}

inline std::string line(const A11y_Said& said) {
    // Each record type is matched at compile time, and each needs an `id`. A type without a branch
    // still compiles and prints "?".
    return std::visit(
        [](const auto& s) -> std::string {
            using T = std::decay_t<decltype(s)>;
            std::string id = id_text(s.id);
            if constexpr (std::is_same_v<T, Said_Focus>) return "focus " + id;
            if constexpr (std::is_same_v<T, Said_Flag>)
                return std::format("{} {} {}", a11y_flag_name(s.flag), s.on ? "on" : "off", id);
            if constexpr (std::is_same_v<T, Said_Window>)
                return std::format("{} {} '{}'", s.active ? "activate" : "deactivate", id, s.title);
            if constexpr (std::is_same_v<T, Said_Name>) return std::format("name {} '{}'", id, s.name);
            if constexpr (std::is_same_v<T, Said_Describe>) return std::format("describe {} '{}'", id, s.describe);
            if constexpr (std::is_same_v<T, Said_Value>) return std::format("value {} {}", id, s.value);
            if constexpr (std::is_same_v<T, Said_Caret>) return std::format("caret {} {}", id, s.at);
            // Typing "a" at offset 2 of slot 3 in window 0 reads "insert w0/3 2+1 'a'".
            if constexpr (std::is_same_v<T, Said_Text_Edit>)
                return std::format("{} {} {}+{} '{}'", s.inserted ? "insert" : "delete", id, s.at, s.count, s.text);
            if constexpr (std::is_same_v<T, Said_Text_Selection>) return "text-selection " + id;
            if constexpr (std::is_same_v<T, Said_Active_Item>)
                return std::format("active-item {} {} at {}", id, id_text(s.child), s.index);
            if constexpr (std::is_same_v<T, Said_Selection>) return "selection " + id;
            if constexpr (std::is_same_v<T, Said_Children>)
                return std::format("{} {} {} at {}", s.added ? "child-add" : "child-remove", id, id_text(s.child),
                                   s.index);
            if constexpr (std::is_same_v<T, Said_Announce>)
                return std::format("announce{} {} '{}'", s.assertive ? "!" : "", id, s.text);
            return "?";
        },
        said);
}

using Lines = std::vector<std::string>;

// Windows over scenes of their own, turned as the loop turns them.
struct Turns {
    // Held by pointer so that a Ui keeps its address, which list() hands out.
    std::vector<std::unique_ptr<Scene>> scenes;
    std::vector<A11y_Said> said;
    // turn() does not advance this; the test moves it to let time pass.
    double now_ms = 0;  // the loop's clock at the next turn
    explicit Turns(int windows) {
        a11y_books_open("App");
        a11y_books().live = true;
        a11y_listen(&said);
        for (int i = 0; i < windows; ++i) scenes.push_back(std::make_unique<Scene>());
    }
    ~Turns() {
        // The listener is detached first, since it points at `said`, which is about to be
        // destroyed.
        a11y_listen(nullptr);
        a11y_books_close();
    }
    Ui& ui(int w = 0) { return scenes[std::size_t(w)]->ui; }
    // The node must be alive in that window: the lookup is dereferenced unchecked.
    Node_Data& at(Node n, int w = 0) { return *node_get(ui(w).tree, n); }
    std::string id(Node n, int w = 0) { return id_text(a11y_node_id(w, n)); }
    // The window list of the turn: these scenes, the one given active.
    void list(std::vector<int> order, int active) {
        std::vector<A11y_Window> out;
        // The order given is the order listed, and windows may be left out. An `active` that
        // matches none, such as -1, leaves every window inactive.
        for (int w : order) out.push_back({.ui = &ui(w), .title = std::format("Win {}", w), .active = w == active});
        a11y_windows(std::move(out));
    }
    Lines turn() {
        // Cleared first, so the lines returned belong to this turn; records that arrived between
        // turns are dropped.
        said.clear();
        a11y_events(now_ms);
        Lines out;
        for (const A11y_Said& s : said) out.push_back(line(s));
        return out;
    }
    Node control(Role r, std::string_view name, int w = 0) {
        Node n = vt::leaf(ui(w));
        Node_Data& d = at(n, w);
        d.access.role = r;
        d.access.name = name;
        d.set(Node_Flag::Focusable);
        return n;
    }
};

}  // namespace it
