// The transcript windows' records: opening, closing, following the list after a scan and a
// rename, and their notes.
#include <algorithm>
#include <ranges>

#include "apps/veska_recorder/core/state.hpp"
#include "veska/rich/document.hpp"

namespace veska_recorder {

Tx_Window::~Tx_Window() {
    veska::document_destroy(&doc);
}

Tx_Window* tx_window(State& s, int id) {
    for (auto& w : s.windows)
        if (w->id == id) return w.get();
    return nullptr;
}

void tx_window_open(State& s, const Item& it) {
    auto w = std::make_unique<Tx_Window>();
    w->id = ++s.window_serial;
    w->path = it.path;
    w->name = it.name;
    w->date = it.date;
    w->frames = it.frames;
    veska::document_set_text(&w->doc, it.text);
    s.windows.push_back(std::move(w));
}

void tx_window_close(State& s, int id) {
    auto it = std::ranges::find_if(s.windows, [&](const auto& w) { return w->id == id; });
    if (it != s.windows.end()) s.windows.erase(it);
}

std::string tx_window_text(const Tx_Window& w) {
    return veska::document_text(w.doc);
}

void tx_windows_sync(State& s) {
    // Backwards, so a window can go while the walk goes on.
    for (std::size_t i = s.windows.size(); i-- > 0;) {
        Tx_Window& w = *s.windows[i];
        auto found = std::ranges::find(s.items | std::views::reverse, w.path, &Item::path);
        if (found == (s.items | std::views::reverse).end() || found->text.empty()) {
            s.windows.erase(s.windows.begin() + std::ptrdiff_t(i));
            continue;
        }
        w.date = found->date;
        w.frames = found->frames;
        // Equal words leave the document, and so the reader's caret and selection, alone.
        if (tx_window_text(w) != found->text) veska::document_set_text(&w.doc, found->text);
    }
}

void tx_windows_renamed(State& s, const std::string& old_path, const std::string& new_path) {
    for (auto& w : s.windows) {
        if (w->path != old_path) continue;
        w->path = new_path;
        w->name = new_path.empty() ? std::string(".") : display_name(new_path);
    }
}

void tx_window_note(Tx_Window& w, std::string_view text) {
    w.note = std::string(text);
}

}  // namespace veska_recorder
