// The music window built through the toolkit's run loop on a fake backend, for the view
// tests: its state, the messages it sent, what it shows, and a small library.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "apps/veska_music/core/state.hpp"
#include "apps/veska_music/view/view.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/testing/view_rig.hpp"

namespace veska_music::testing {


struct Window_Rig : vr::Event_Rig {
    State s;
    Window_Rig() : Event_Rig({1120, 740}) {
        app.msg_ops = &veska::msg_ops_of<Msg>;
        view = [this](veska::Ui& ui) { veska_music::view(s, veska::Ui_Of<Msg>{&ui}); };
    }
    std::vector<Msg> taken() {
        std::vector<Msg> out;
        for (veska::Msg_Box& b : ui().msgs)
            if (Msg* m = veska::msg_get<Msg>(b)) out.push_back(*m);
        ui().msgs.clear();
        return out;
    }
    bool shows(std::string_view text) { return count(text) > 0; }
    // Text nodes only (a cut text also carries its whole text as its accessible name).
    std::int64_t texts(std::string_view text) {
        std::int64_t n = 0;
        auto walk = [&](auto& self, veska::Node at) -> void {
            for (const veska::Node_Data* d; (d = veska::node_get(t(), at)); at = d->next) {
                if (const auto* k = std::get_if<veska::Text_Kind>(&d->kind); k && k->str == text) ++n;
                self(self, d->first);
            }
        };
        walk(walk, t().root);
        return n;
    }
    std::int64_t count(std::string_view text) {
        const auto all = veska_test::tree_texts(t(), true);
        return std::ranges::count(all, text);
    }
};

inline Track song(std::string path, std::string title, std::string artist, std::string album, double seconds) {
    return Track{.path = std::move(path),
                 .title = std::move(title),
                 .artist = artist,
                 .album = std::move(album),
                 .album_artist = artist,
                 .duration = seconds};
}

// Three songs whose title, artist, album and time orders all differ.
inline void three_songs(State& s) {
    s.lib.tracks = {song("/m/b.flac", "Bravo", "Cyd", "Alpha", 200), song("/m/c.flac", "Charlie", "Abe", "Bravo", 100),
                    song("/m/a.flac", "Alfa", "Bea", "Charlie", 300)};
    library_index(s.lib);
    relist(s);
}

inline std::vector<std::string> song_titles(const State& s) {
    std::vector<std::string> out;
    for (std::int64_t t : s.rows.songs) out.push_back(s.lib.tracks[static_cast<std::size_t>(t)].title);
    return out;
}

// The first text node showing `s`, depth first (the window's tree, then its overlays).
inline veska::Node text_node(const veska::Tree& t, std::string_view s) {
    veska::Node found{};
    auto walk = [&](auto& self, veska::Node n) -> void {
        for (const veska::Node_Data* d; found == veska::no_node && (d = veska::node_get(t, n)); n = d->next) {
            if (const auto* k = std::get_if<veska::Text_Kind>(&d->kind); k && k->str == s) found = n;
            self(self, d->first);
        }
    };
    walk(walk, t.root);
    if (found == veska::no_node) walk(walk, t.overlay);
    return found;
}

}  // namespace veska_music::testing
