// The update step: every message of the notes program applied to the state.
#include <algorithm>

#include "apps/veska_notes/core/state.hpp"
#include "apps/veska_notes/spelling/spelling.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_notes {

namespace {

// The token is the one a later start sent with its request; it is passed on unchanged with the tag
// of the surface to bring forward.
Cmd activate(std::uint64_t tag, std::string token) {
    Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Activate)};
    c.core.tag = tag;
    c.core.token = std::move(token);
    return c;
}

// The results are dropped on purpose: a note that could not be written stays marked edited, and
// its failure must not keep the others from being written.
void flush_all(State& s) {
    for (auto& [id, d] : s.docs) (void)flush(s, id);
}

// When the note cannot be made, the list and `current` are left alone; Hand_Over counts on that to
// bring forward the note that was current.
void new_note(State& s) {
    flush_all(s);
    auto made = notestore::create_note(s.dir, s.notes, "New note");
    if (!made) {
        note(s, made.error());
        return;
    }
    rescan(s);
    // The new note gets its entry and id in the rescan, so it is looked up by the stem create_note
    // returned, which need not be the one asked for.
    for (const Note& n : s.notes)
        if (n.stem == *made) {
            open_note(s, n.id);
            break;
        }
}

// Shows the nearest note in the step's direction that is not already open, in the window of note
// `id`. The document is handed from one id to the other, so the number of open notes stays the
// same.
void nav(State& s, int id, int step) {
    const int from = index_of(s, id);
    const int n = int(s.notes.size());
    if (n < 2 || step == 0 || from < 0 || !s.docs.contains(id)) return;
    for (int k = 1; k < n; ++k) {
        // % keeps the sign of its left side, hence the second round: from 0 with step -1 and n 3,
        // -1 % 3 is -1, plus 3 is 2, the last note.
        const int cand = (((from + step * k) % n) + n) % n;
        // A step that shares a factor with n comes back to its start early: with 4 notes and step
        // 2, k = 2 lands on `from` again.
        if (cand == from) return;
        Note& c = s.notes[std::size_t(cand)];
        if (s.docs.contains(c.id)) continue;
        if (!flush(s, id)) return;  // the text it would leave could not be written
        notestore::load_body(s.dir, c);
        // The map node is given a new key rather than replaced, so the Note_Doc keeps its address
        // and the fields not reset below. The insert cannot collide, as the candidate was just
        // seen to have no document.
        auto node = s.docs.extract(id);
        node.key() = c.id;
        veska::document_set_text(&node.mapped().doc, c.body);
        // The text now comes from the note's file, so it is not an edit to be saved, and the old
        // marks point into text that is gone.
        node.mapped().changed = false;
        node.mapped().marks.clear();
        s.docs.insert(std::move(node));
        s.current = cand;
        spell_recheck(s, c.id);
        shown_changed(s);
        return;
    }
}

void stick_set(State& s, int id, Stick how) {
    Note* n = note_by_id(s, id);
    if (!n || n->stick == how) return;
    // A place of 0,0 counts as not placed yet; a note that was stuck before returns to where it
    // was.
    if (n->stick == Stick::None && n->at == std::array<std::int32_t, 2>{0, 0}) {
        // A first place, clear of the stuck notes met on one walk of the list.
        std::array<std::int32_t, 2> at{80, 80};
        // With stuck notes at 80,80 and then 108,108 in list order, the new place moves on twice
        // and ends at 136,136.
        for (const Note& o : s.notes)
            if (&o != n && o.stick != Stick::None && o.at == at) at = {at[0] + 28, at[1] + 28};
        n->at = at;
    }
    n->stick = how;
    clamp_sticky(s, *n);
    (void)notestore::save_meta(s.dir, s.notes);
}

void rename_done(State& s) {
    const int id = s.rename_for;
    // Cleared before anything can return, so the dialog closes whether the rename succeeds, fails
    // or turns out to be needless.
    s.rename_for = -1;
    Note* n = note_by_id(s, id);
    if (!n) return;
    const std::string wanted = notestore::clean_stem(veska::text_view(s.rename));
    if (wanted.empty() || wanted == n->stem) return;
    // Text not yet written goes to the file under its old name first, so that the rename carries
    // it along. If that fails the name stays as it was.
    if (!flush(s, id)) return;
    const std::string old = n->stem;
    const std::string stem = notestore::unique_stem(s.dir, s.notes, wanted);
    if (auto r = notestore::rename_note(s.dir, old, stem); !r) {
        note(s, r.error() == EEXIST ? "there is already a note called \u201c" + stem + "\u201d"
                                    : "couldn't rename \u201c" + old + "\u201d");
        return;
    }
    // The entry must have its new stem before the rescan, which keeps ids and open documents by
    // name; under the old one the open note would not be matched with its renamed file.
    n->stem = stem;
    (void)notestore::save_meta(s.dir, s.notes, old);
    rescan(s);
}

// The span comes from a message and the text may have changed since, so it is checked before use.
// It must lie in one block and hold at least one byte: in a text of 5 bytes 0..5 passes, 3..3 and
// 2..6 do not. The signs are tested before the casts to unsigned.
bool span_ok(const Note_Doc& d, std::int64_t block, std::int64_t from, std::int64_t to) {
    if (block < 0 || std::size_t(block) >= d.doc.blocks.size()) return false;
    return from >= 0 && from < to && std::size_t(to) <= d.doc.blocks[std::size_t(block)].text.size();
}

}  // namespace

namespace {

Cmd apply(State& s, Msg& m);

// Whether the status is why an open note could not be written: it stays until the note is.
bool status_is_failure(const State& s) {
    // The empty test matters: a note without a failure would otherwise match an empty status.
    for (const auto& [id, d] : s.docs)
        if (!d.failed.empty() && d.failed == s.status) return true;
    return false;
}

}  // namespace

inline constexpr std::int64_t status_fade_ms = 6000;

// Handlers just set `status`; comparing it before and after finds a new message in one place. The
// same text set again starts no new delay, so the delay already running still ends it. A failed
// write raises the serial too, which keeps an older delay from clearing it.
Cmd update(State& s, Msg m) {
    const std::string before = s.status;
    Cmd c = apply(s, m);
    if (s.status == before || s.status.empty()) return c;
    ++s.status_serial;
    if (status_is_failure(s)) return c;
    // A message that says what happened fades after a while.
    return veska::batch(std::move(c), veska::delay<Msg>(status_fade_ms, Msg{msg::Note_Faded{s.status_serial}}));
}

namespace {

// The branch is picked by type at compile time. The message is taken by reference so that handlers
// can move strings and word lists out of it. Search_Changed has no branch and falls through to the
// empty command at the end.
Cmd apply(State& s, Msg& m) {
    using namespace msg;
    return std::visit(
        [&](auto& v) -> Cmd {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Tick>) {
                const std::int64_t now = now_ns(s);
                std::vector<int> due;
                // Each edit moves changed_at, so a note is written once typing has paused for a
                // second. One that could not be written stays marked and comes up again on a later
                // Tick.
                for (auto& [id, d] : s.docs)
                    if (d.changed && now - d.changed_at >= save_after_ns) due.push_back(id);
                for (int id : due)
                    if (flush(s, id)) spell_recheck(s, id);
            } else if constexpr (std::is_same_v<T, Notes_Rescan>) {
                rescan(s);
            } else if constexpr (std::is_same_v<T, Pick>) {
                open_note(s, v.note);
                s.menu_for = -1;
            } else if constexpr (std::is_same_v<T, Nav>) {
                nav(s, v.note, v.step);
            } else if constexpr (std::is_same_v<T, New_Note>) {
                new_note(s);
            } else if constexpr (std::is_same_v<T, Delete_Note>) {
                // This just opens the question; the file is left alone until Delete_Confirm.
                if (index_of(s, v.note) >= 0) {
                    s.delete_for = v.note;
                    s.menu_for = -1;
                }
            } else if constexpr (std::is_same_v<T, Text_Changed>) {
                if (auto d = s.docs.find(v.note); d != s.docs.end()) {
                    d->second.changed = true;
                    d->second.changed_at = now_ns(s);
                }
            } else if constexpr (std::is_same_v<T, Save_Now>) {
                flush_all(s);
            } else if constexpr (std::is_same_v<T, Tint_Open>) {
                s.tint_for = v.note;
                // A note of -1 closes the popover, and closing it must not close a menu that is
                // open. Menu_Open below keeps the same rule the other way round.
                if (v.note >= 0) s.menu_for = -1;
            } else if constexpr (std::is_same_v<T, Tint_Pick>) {
                if (Note* n = note_by_id(s, v.note)) {
                    n->tint = std::clamp(v.tint, 0, 5);
                    (void)notestore::save_meta(s.dir, s.notes);
                }
                s.tint_for = -1;
            } else if constexpr (std::is_same_v<T, Menu_Open>) {
                s.menu_for = v.note;
                if (v.note >= 0) s.tint_for = -1;
            } else if constexpr (std::is_same_v<T, Menu_Close>) {
                s.menu_for = -1;
            } else if constexpr (std::is_same_v<T, Stick_Set>) {
                stick_set(s, v.note, v.how);
            } else if constexpr (std::is_same_v<T, Delete_Confirm>) {
                s.delete_for = -1;
                remove_note(s, v.note);
            } else if constexpr (std::is_same_v<T, Delete_Cancel>) {
                s.delete_for = -1;
            } else if constexpr (std::is_same_v<T, Rename_Start>) {
                if (Note* n = note_by_id(s, v.note)) {
                    s.rename_for = v.note;
                    veska::text_set(s.rename, n->stem);
                    s.menu_for = -1;
                }
            } else if constexpr (std::is_same_v<T, Rename_Done>) {
                rename_done(s);
            } else if constexpr (std::is_same_v<T, Rename_Cancel>) {
                s.rename_for = -1;
            } else if constexpr (std::is_same_v<T, Sticky_Grab>) {
                // The pointer and the note's place at the grab are both kept, and moves are
                // reckoned from them rather than from the last move, so the fractions cut off do
                // not add up over a drag.
                if (Note* n = note_by_id(s, v.note)) {
                    s.drag_note = v.note;
                    s.dragging = true;
                    s.grab_at = v.at;
                    s.drag_from = n->at;
                }
            } else if constexpr (std::is_same_v<T, Sticky_Move>) {
                Note* n = note_by_id(s, v.note);
                if (s.dragging && v.note == s.drag_note && n) {
                    n->at = {s.drag_from[0] + std::int32_t(v.at[0] - s.grab_at[0]),
                             s.drag_from[1] + std::int32_t(v.at[1] - s.grab_at[1])};
                    clamp_sticky(s, *n);
                }
            } else if constexpr (std::is_same_v<T, Sticky_Drop>) {
                // One write for the whole drag; a drop without a grab writes nothing.
                if (s.dragging) {
                    s.dragging = false;
                    (void)notestore::save_meta(s.dir, s.notes);
                }
            } else if constexpr (std::is_same_v<T, Sticky_Close>) {
                (void)close_note(s, v.note);
            } else if constexpr (std::is_same_v<T, Board_Close>) {
                flush_all(s);
                s.board = false;
            } else if constexpr (std::is_same_v<T, Note_Faded>) {
                // If a second message comes 4 seconds after the first, the first delay ends with
                // serial 1 while the state holds 2, and the newer message keeps its full time.
                if (v.serial == s.status_serial && !status_is_failure(s)) s.status.clear();
            } else if constexpr (std::is_same_v<T, Spell_Loaded>) {
                s.dict = std::move(v.dict);
                // Notes may have been opened before the list was loaded, so the open ones are
                // checked again.
                for (auto& [id, d] : s.docs) spell_recheck(s, id);
            } else if constexpr (std::is_same_v<T, Toggle_Note>) {
                s.menu_for = -1;
                if (s.docs.contains(v.note))
                    (void)close_note(s, v.note);
                else
                    open_note(s, v.note);
            } else if constexpr (std::is_same_v<T, Ctx_Open>) {
                s.ctx_open = true;
                s.ctx_note = v.note;
                s.ctx_pos = v.pos;
                // The old words go at once, so a choice made before the new ones arrive finds an
                // empty list and cannot put in a word meant for another place.
                s.ctx_suggestions.clear();
                return suggest_cmd(s);
            } else if constexpr (std::is_same_v<T, Ctx_Close>) {
                s.ctx_open = false;
            } else if constexpr (std::is_same_v<T, Ctx_Action>) {
                s.ctx_open = false;
                if (auto d = s.docs.find(v.note); d != s.docs.end()) d->second.pending_action = v.action;
            } else if constexpr (std::is_same_v<T, Spell_Fix>) {
                s.ctx_open = false;
                auto d = s.docs.find(v.note);
                if (d == s.docs.end() || !span_ok(d->second, v.block, v.from, v.to)) return {};
                // The choice is an index into the suggestions, which may have been cleared or
                // replaced since the menu was drawn.
                if (v.choice < 0 || std::size_t(v.choice) >= s.ctx_suggestions.size()) return {};
                veska::Pos end = veska::document_replace(&d->second.doc, {v.block, v.from}, {v.block, v.to},
                                                         s.ctx_suggestions[std::size_t(v.choice)], 0);
                d->second.pending_caret = end;
                // The replacement is made on the document directly, so the edit is recorded here
                // as Text_Changed would, or Tick would not save it.
                d->second.changed = true;
                d->second.changed_at = now_ns(s);
                spell_recheck(s, v.note);
            } else if constexpr (std::is_same_v<T, Spell_Add>) {
                s.ctx_open = false;
                auto d = s.docs.find(v.note);
                if (d == s.docs.end() || !s.dict || !span_ok(d->second, v.block, v.from, v.to)) return {};
                const std::string word =
                    ostel::ucd::lower_case(std::string_view(d->second.doc.blocks[std::size_t(v.block)].text)
                                               .substr(std::size_t(v.from), std::size_t(v.to - v.from)));
                // The order matters: keep_user_word is called just for a word found in neither
                // list, and the message appears when that call fails.
                if (!s.dict->words.contains(word) && !s.dict->user.contains(word) && !keep_user_word(*s.dict, word))
                    note(s, "The word couldn't be kept for next time");
                // The same word may be marked in other open notes too.
                for (auto& [id, doc] : s.docs) spell_recheck(s, id);
            } else if constexpr (std::is_same_v<T, Hand_Over>) {
                // The words are those request_line sends. "restore" has no branch: a program
                // already running has nothing to do for it.
                if (v.what == "show") {
                    s.board = true;
                    return activate(board_tag, std::move(v.token));
                }
                if (v.what == "new") {
                    new_note(s);
                    // After a failed new_note this is the note that was current before, so the
                    // later start still brings a window forward. With no notes at all there is
                    // nothing to activate.
                    if (s.current >= 0 && std::size_t(s.current) < s.notes.size())
                        return activate(note_tag_base + std::uint64_t(s.notes[std::size_t(s.current)].id),
                                        std::move(v.token));
                    return {};
                }
                if (v.what == "note" && !v.arg.empty())
                    for (const Note& n : s.notes)
                        if (n.stem == v.arg) {
                            // The id is copied first so that nothing is read through `n` once
                            // open_note has worked on the state that holds the list.
                            const int id = n.id;
                            open_note(s, id);
                            return activate(note_tag_base + std::uint64_t(id), std::move(v.token));
                        }
            } else if constexpr (std::is_same_v<T, Folder_Changed>) {
                // A note or meta.conf changed, here or by another program; the temporary
                // siblings that writes go through do not count.
                if ((v.name.size() >= 3 && v.name.ends_with(".md")) || v.name == "meta.conf") rescan(s);
            } else if constexpr (std::is_same_v<T, Suggested>) {
                // The words may arrive after the menu was closed or opened on another word; they
                // are taken just when note and position still match.
                if (s.ctx_open && s.ctx_note == v.note && s.ctx_pos == v.pos) s.ctx_suggestions = std::move(v.words);
            }
            return {};
        },
        static_cast<Msg_Variant&>(m));
}

}  // namespace

}  // namespace veska_notes
