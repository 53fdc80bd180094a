// The update step: every message of the books program, one at a time on the UI thread.
#include <algorithm>
#include <format>
#include <utility>

#include "apps/veska_books/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/edit/text_edit.hpp"

namespace veska_books {

namespace {

// Merges the call operators of a set of lambdas into one object, so std::visit picks the handler
// by the message's type. A message type that no handler accepts fails to compile. The handlers
// must all return Cmd, which is why those with a bare {} spell out their return type.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};

// The size is cast to signed, so a negative index stays negative and is refused instead of turning
// into a huge unsigned number.
bool in_range(std::int64_t i, std::size_t n) {
    return i >= 0 && i < static_cast<std::int64_t>(n);
}

// Passes the dialog's result on whole; the Picked handler decides whether it holds a usable path.
Msg picked(const veska::Ev<veska::Files>& ev) {
    return Msg{msg::Picked{ev.value}};
}

// A pause without a window: the program ends half an hour later unless playing again.
Cmd pause_without_window(State& s, bool was_paused) {
    // Only the change from playing to paused starts the delay, so a repeated pause report adds no
    // second one. The Idle_Quit it brings checks the state again.
    if (!s.window && s.paused && !was_paused) return veska::delay<Msg>(idle_quit_ms, Msg{msg::Idle_Quit{}});
    return {};
}

}  // namespace

// The caller must return this command, as its Toast_Done is what takes the toast down after three
// seconds. Ids only rise, so a late Toast_Done cannot hit a newer toast.
Cmd toast(State& s, std::string text) {
    const std::int64_t id = ++s.toast_seq;
    s.toasts.push_back({id, std::move(text)});
    return veska::delay<Msg>(3000, Msg{msg::Toast_Done{id}});
}

// Does not look at s.paused, unlike the Close handler, which also quits when the book is paused.
bool keep_running(State& s) {
    return s.book && s.player_ready;
}

// Visits the message as an lvalue, so handlers can move large contents out of it. A handler's
// return leaves only its lambda, so publish runs after each of them and sees the state they left.
Cmd update(State& s, Msg m) {
    Cmd out = std::visit(
        Overload{
            [&](msg::Open_Path& p) { return open_book(s, p.path); },
            [&](msg::Opened& o) { return opened(s, std::move(o)); },
            [&](msg::Pick&) {
                return veska::open_files<Msg>(veska::handler_fn(picked), "Open a book or an audiobook");
            },
            [&](msg::Picked& p) -> Cmd {
                // A failed or empty choice leaves the present book as it is. Of several paths only
                // the first is opened.
                if (!p.files.ok || p.files.paths.empty()) return {};
                return open_book(s, p.files.paths.front());
            },
            [&](msg::Player_Event& e) {
                // Read before heard, which may change s.paused; afterwards a fresh pause could not
                // be told from an old one.
                const bool was = s.paused;
                Cmd told = heard(s, e);
                Cmd paused = pause_without_window(s, was);
                // A batch is made only when heard has a command of its own, such as the toast for
                // a part that ended early.
                if (told.core.kind == veska::Cmd_Kind::None) return paused;
                return veska::batch(std::move(told), std::move(paused));
            },
            [&](msg::Bus_Wake&) { return bus_commands(s); },
            [&](msg::Poster_Ready& p) -> Cmd {
                // The callback outlives this handler, so it holds its own copy of the poster. It
                // posts a message instead of touching the state, which keeps the change inside
                // update.
                veska::Poster poster = p.p;
                pausecue::watch([poster](pausecue::Cue c) { veska::post(poster, Msg{msg::Cue{c}}); });
                return {};
            },
            [&](msg::Cue&) -> Cmd {
                // Only the player is told; s.paused and the saved place follow when its pause
                // report reaches heard. s.slept is untouched, so the later rewind depends on the
                // pause's length alone.
                if (s.book && !s.paused) set("pause", "yes");
                return {};
            },
            [&](msg::Play_Pause&) -> Cmd {
                play_pause(s);
                return {};
            },
            [&](msg::Skip& k) -> Cmd {
                // No range check is needed here, since seek clamps to between 0 and half a second
                // before the end.
                if (s.book) seek(s, s.pos + k.seconds);
                return {};
            },
            [&](msg::Chapter_Step& c) -> Cmd {
                chapter_step(s, c.n);
                return {};
            },
            [&](msg::Scrub& c) -> Cmd {
                // Dragging only records the position; the player is not moved until a Seek message
                // arrives.
                s.scrub = c.at;
                s.scrubbing = true;
                return {};
            },
            [&](msg::Seek& c) -> Cmd {
                // Cleared before the book is checked, so a drag ends even when there is none.
                s.scrubbing = false;
                if (s.book) seek(s, c.at);
                return {};
            },
            [&](msg::Jump_Chapter& j) -> Cmd {
                if (s.book && in_range(j.i, s.book->chapters.size()))
                    seek(s, s.book->chapters[static_cast<std::size_t>(j.i)].start);
                return {};
            },
            [&](msg::Set_Speed& v) -> Cmd {
                s.speed_menu = false;
                // The speed is set before saving because save_place writes it along with the
                // position.
                set_speed(s, v.speed);
                save_place(s);
                return {};
            },
            [&](msg::Speed_Menu& v) -> Cmd {
                s.speed_menu = v.open;
                return {};
            },
            [&](msg::Sleep_Set& v) -> Cmd {
                s.sleep_menu = false;
                // Minutes above 0 arm the timer, 0 turns it off and -1 stops at the end of the
                // chapter.
                sleep_set(s, v.minutes);
                return {};
            },
            [&](msg::Sleep_More&) -> Cmd {
                sleep_more(s);
                return {};
            },
            [&](msg::Sleep_Menu& v) -> Cmd {
                s.sleep_menu = v.open;
                return {};
            },
            [&](msg::Sleep_Tick&) -> Cmd {
                sleep_tick(s);
                return {};
            },
            [&](msg::Save_Tick&) -> Cmd {
                save_place(s);
                return {};
            },
            [&](msg::Mark_Add&) -> Cmd {
                if (!s.book) return {};
                // Keeps the marks sorted by time, with a new one after others at the same place.
                // Adding 59.9 to a list holding 3725.4 puts it at index 0.
                const auto at = std::ranges::upper_bound(s.marks, s.pos, {}, &Mark::at);
                s.marks.insert(at, Mark{s.pos, {}});
                marks_save(*s.book, s.marks);
                s.tab = 1;
                return toast(s, std::format("Bookmarked at {}", clock(s.pos)));
            },
            [&](msg::Mark_Jump& j) -> Cmd {
                if (s.book && in_range(j.i, s.marks.size())) seek(s, s.marks[static_cast<std::size_t>(j.i)].at);
                return {};
            },
            [&](msg::Mark_Delete& j) -> Cmd {
                if (!s.book || !in_range(j.i, s.marks.size())) return {};
                s.marks.erase(s.marks.begin() + j.i);
                marks_save(*s.book, s.marks);
                if (s.note_edit >= static_cast<std::int64_t>(s.marks.size())) s.note_edit = -1;
                return {};
            },
            [&](msg::Note_Edit& j) -> Cmd {
                if (!in_range(j.i, s.marks.size())) return {};
                s.note_edit = j.i;
                // The field starts with the present note, so saving it unedited keeps the text.
                veska::text_set(s.note_text, s.marks[static_cast<std::size_t>(j.i)].note);
                return {};
            },
            [&](msg::Note_Save&) -> Cmd {
                // The index is checked again because the list or the book may have changed since
                // Note_Edit.
                if (s.book && in_range(s.note_edit, s.marks.size())) {
                    const std::string t(veska::text_view(s.note_text));
                    // Trims both ends: for "  the storm  " b is 2 and e is 10, so nine characters
                    // are kept. A blank text finds no first character and stores an empty note.
                    const auto b = t.find_first_not_of(" \t\n");
                    const auto e = t.find_last_not_of(" \t\n");
                    s.marks[static_cast<std::size_t>(s.note_edit)].note =
                        b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
                    marks_save(*s.book, s.marks);
                }
                s.note_edit = -1;
                return {};
            },
            [&](msg::Note_Cancel&) -> Cmd {
                s.note_edit = -1;
                return {};
            },
            [&](msg::Tab& t) -> Cmd {
                s.tab = std::clamp<std::int64_t>(t.tab, 0, 1);
                return {};
            },
            [&](msg::Shelf_Open& r) -> Cmd {
                if (!in_range(r.row, s.shelf.size())) return {};
                return open_book(s, s.shelf[static_cast<std::size_t>(r.row)].path);
            },
            [&](msg::Cover_Ready& c) -> Cmd {
                picture_keep(s, std::move(c.key), std::move(c.img));
                return {};
            },
            [&](msg::Appearance_Changed&) -> Cmd {
                s.theme = veskatheme::tanvo_theme();
                return {};
            },
            [&](msg::Close&) -> Cmd {
                s.window = false;
                // Closing the window leaves the program running only while a ready player is
                // playing a book. If that is paused later, pause_without_window starts the
                // half-hour wait.
                if (!s.book || s.paused || !s.player_ready) return veska::quit<Msg>();
                return {};
            },
            [&](msg::Idle_Quit&) -> Cmd {
                // Both conditions are read when the delay ends, so a window open again or a book
                // playing again keeps the program alive.
                if (!s.window && (!s.book || s.paused)) return veska::quit<Msg>();
                return {};
            },
            [&](msg::Ebook_Opened& e) { return ebook_opened(s, std::move(e)); },
            [&](msg::Read_Step& r) -> Cmd {
                // A step of 0 has no direction to search in, so it is dropped.
                if (!s.reading || !s.reading->book || r.n == 0) return {};
                s.library_shown = false;
                // From section 4, a step of 1 starts the search at 5 going forward, and -1 starts
                // it at 3 going back.
                return section_go(s, section_next(*s.reading->book, s.reading->section + r.n, r.n > 0 ? 1 : -1),
                                  Arrive::Open);
            },
            [&](msg::Section_Built& b) { return section_built(s, std::move(b)); },
            [&](msg::Read_Link& l) { return read_link(s, l.link); },
            [&](msg::Note_Close&) -> Cmd {
                if (s.reading) {
                    s.reading->note.clear();
                    s.reading->note_path.clear();
                    s.reading->note_frag.clear();
                }
                return {};
            },
            [&](msg::Library_Show& l) -> Cmd {
                s.library_shown = l.shown;
                return {};
            },
            [&](msg::Library_Range& r) { return library_covers(s, r.first, r.last); },
            [&](msg::Go_Open&) -> Cmd {
                if (!s.reading) return {};
                s.go_open = true;
                // The last error and text are cleared so the field opens fresh.
                s.go_error = {};
                veska::text_set(s.go_text, "");
                return {};
            },
            [&](msg::Go_Close&) -> Cmd {
                s.go_open = false;
                return {};
            },
            [&](msg::Go_Do&) -> Cmd {
                if (!s.reading || !s.reading->book) return {};
                const Go_Result r = go_target(*s.reading->book, veska::text_view(s.go_text));
                // Empty input leaves the field open without an error. A target that cannot be
                // found also leaves it open, but with the reason shown; only a found place closes
                // it.
                if (r.empty) return {};
                if (!r.place) {
                    s.go_error = r.error;
                    return {};
                }
                s.go_open = false;
                return jump(s, *r.place);
            },
            [&](msg::Forget_Ask& f) -> Cmd {
                if (!in_range(f.row, s.shelf.size())) return {};
                const Shelved& row = s.shelf[static_cast<std::size_t>(f.row)];
                // The key is kept, not the row number, so a shelf that is read again before the
                // answer cannot make Forget_Do hit another entry.
                s.forget_key = row.key;
                s.forget_title = row.title;
                s.forget_marks = marks_count(row.key);
                return {};
            },
            [&](msg::Forget_Cancel&) -> Cmd {
                s.forget_key.clear();
                return {};
            },
            [&](msg::Forget_Do&) -> Cmd {
                if (s.forget_key.empty()) return {};
                // Taking the key out also clears it, so a second Forget_Do does nothing. The title
                // stays for the toast below.
                const std::string key = std::exchange(s.forget_key, {});
                // The open book is let go before its data is forgotten: save_place does nothing
                // without a book, so a later tick cannot write the place back. Resetting
                // start_part drops a seek still waiting for its part to load.
                if (s.book && s.book->fp == key) {
                    cmd({"stop"});
                    s.book.reset();
                    s.marks.clear();
                    s.sleep = 0;
                    s.paused = true;
                    s.start_part = -1;
                }
                forget(key);
                // Read after forget, so that the list shown reflects the removal.
                s.shelf = shelf_read();
                return toast(s, std::format("Forgot “{}”", s.forget_title));
            },
            [&](msg::Show& v) -> Cmd {
                // Read is granted only while something is being read; otherwise Listen is shown,
                // whatever was asked.
                s.show = v.show == Show::Read && s.reading ? Show::Read : Show::Listen;
                s.library_shown = false;
                return {};
            },
            [&](msg::Page_Turn& t) { return page_turn(s, t.n); },
            [&](msg::Page_Edge& e) { return page_edge(s, e.end); },
            [&](msg::Reader_Listed&) { return reader_listed(s); },
            [&](msg::Toast_Done& t) -> Cmd {
                // Matches by id, not position, as earlier toasts may already be gone; an unknown
                // id removes nothing.
                std::erase_if(s.toasts, [&](const Toast& x) { return x.id == t.id; });
                return {};
            },
        },
        static_cast<Msg_Variant&>(m));
    publish(s);
    return out;
}

}  // namespace veska_books
