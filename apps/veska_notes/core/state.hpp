// The notes program's state, its messages and every procedure of its application record.
// Notes are named in messages by their id, which lasts for the run, never by their place
// in the list: a list rebuilt under an open menu or dialog (a note made by a later start,
// a rename) must not send its action to another note.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "apps/notestore/notestore.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/rich/document.hpp"
#include "veska/run/app.hpp"

namespace spell {
struct Dict;
}

namespace veska_notes {

using notestore::Note;
using notestore::Stick;

// The open document of a note whose surface is shown.
struct Note_Doc {
    veska::Document doc;
    bool changed = false;            // edited since it was last written
    std::int64_t changed_at = 0;     // wall clock of the last edit, ns
    std::vector<veska::Mark> marks;  // misspelt words
    // One-shot requests the note's view carries out on its next build.
    std::optional<veska::Editor_Action> pending_action;
    std::optional<veska::Pos> pending_caret;
    bool pending_focus = true;  // a note just opened takes the keyboard
    std::string failed;         // why its last write failed; empty when it did not
};

struct Screen {
    std::string name;
    std::array<std::int32_t, 2> size{};  // logical pixels
};

inline constexpr std::uint64_t board_tag = 1, note_tag_base = 20480;
inline constexpr std::int64_t save_after_ns = 1'000'000'000;

struct State {
    std::string dir;               // the notes folder
    std::vector<Note> notes;       // newest first
    int current = 0;               // index of the current note
    bool board = true;             // the board window is shown
    std::map<int, Note_Doc> docs;  // the open notes, by id
    veska::Text search, rename;
    // The note (by id) whose tint popover, card menu, rename dialog or delete question is
    // open; -1 none.
    int tint_for = -1, menu_for = -1, rename_for = -1, delete_for = -1;
    int drag_note = 0;  // id of the stuck note being dragged
    bool dragging = false;
    std::array<float, 2> grab_at{};
    std::array<std::int32_t, 2> drag_from{};
    std::string status;                 // the latest message for the user
    std::uint64_t status_serial = 0;    // raised with each new status
    std::vector<Screen> outputs;        // the screens stuck notes are kept on, as the toolkit last listed them
    std::shared_ptr<spell::Dict> dict;  // the spelling list once loaded
    bool ctx_open = false;
    int ctx_note = 0;  // id
    veska::Pos ctx_pos;
    std::vector<std::string> ctx_suggestions;  // of the word under the open context menu
    int next_id = 0;                           // the last id handed out
    bool started = true;                       // start-up has reopened the notes that were open
    std::string autostart;
    // The wall clock in ns (tests set their own) and how long the bin command may take.
    std::int64_t (*clock)() = nullptr;
    std::int64_t trash_deadline_ms = 10000;
};

namespace msg {
struct Tick {};
struct Notes_Rescan {};
struct Pick {
    int note = 0;
};
struct Nav {
    int note = 0, step = 0;
};
struct New_Note {};
struct Delete_Note {
    int note = 0;
};
struct Text_Changed {
    int note = 0;
};
struct Save_Now {};
struct Tint_Open {
    int note = -1;
};
struct Tint_Pick {
    int note = 0, tint = 0;
};
struct Menu_Open {
    int note = -1;
};
struct Menu_Close {};
struct Stick_Set {
    int note = 0;
    Stick how = Stick::None;
};
struct Delete_Confirm {
    int note = 0;
};
struct Delete_Cancel {};
struct Rename_Start {
    int note = 0;
};
struct Rename_Done {};
struct Rename_Cancel {};
struct Search_Changed {};
struct Sticky_Grab {
    int note = 0;
    std::array<float, 2> at{};
};
struct Sticky_Move {
    int note = 0;
    std::array<float, 2> at{};
};
struct Sticky_Drop {
    int note = 0;
};
struct Sticky_Close {
    int note = 0;
};
struct Board_Close {};
struct Note_Faded {
    std::uint64_t serial = 0;  // the status it was meant for
};
struct Spell_Loaded {
    std::shared_ptr<spell::Dict> dict;
};
struct Toggle_Note {
    int note = 0;
};
struct Ctx_Open {
    int note = 0;
    veska::Pos pos;
};
struct Ctx_Close {};
struct Ctx_Action {
    int note = 0;
    veska::Editor_Action action{};
};
struct Spell_Fix {
    int note = 0;
    std::int64_t block = 0, from = 0, to = 0;
    int choice = 0;
};
struct Spell_Add {
    int note = 0;
    std::int64_t block = 0, from = 0, to = 0;
};
struct Hand_Over {
    std::string what, token, arg;
};
struct Suggested {
    int note = 0;
    veska::Pos pos;
    std::vector<std::string> words;
};
// An entry of the notes folder changed, as the watch on it saw.
struct Folder_Changed {
    std::string name;
};
}  // namespace msg

using Msg_Variant =
    std::variant<msg::Tick, msg::Notes_Rescan, msg::Pick, msg::Nav, msg::New_Note, msg::Delete_Note, msg::Text_Changed,
                 msg::Save_Now, msg::Tint_Open, msg::Tint_Pick, msg::Menu_Open, msg::Menu_Close, msg::Stick_Set,
                 msg::Delete_Confirm, msg::Delete_Cancel, msg::Rename_Start, msg::Rename_Done, msg::Rename_Cancel,
                 msg::Search_Changed, msg::Sticky_Grab, msg::Sticky_Move, msg::Sticky_Drop, msg::Sticky_Close,
                 msg::Board_Close, msg::Note_Faded, msg::Spell_Loaded, msg::Toggle_Note, msg::Ctx_Open, msg::Ctx_Close,
                 msg::Ctx_Action, msg::Spell_Fix, msg::Spell_Add, msg::Hand_Over, msg::Suggested, msg::Folder_Changed>;
// Made, moved and freed in one file (msg.cpp), not in every file that passes a message.
struct Msg : Msg_Variant {
    using Msg_Variant::Msg_Variant;
    Msg();
    Msg(const Msg&);
    Msg(Msg&&) noexcept;
    Msg& operator=(const Msg&);
    Msg& operator=(Msg&&) noexcept;
    ~Msg();
};
using Cmd = veska::Cmd<Msg>;

// ---- the store (store/flush.cpp) ----

std::int64_t now_ns(const State& s);
// Writes the open note's text to its file when it was edited. A failed write keeps the
// note marked edited, so that it is tried again, and says why in `status`; false then.
bool flush(State& s, int id);
void note(State& s, std::string_view text);  // status := text

// ---- the lifecycle (store/lifecycle.cpp) ----

int index_of(const State& s, int id);  // -1 when no note has the id
Note* note_by_id(State& s, int id);
// The list rebuilt from the folder, ids and open documents kept by name; when the folder
// cannot be listed everything stays as it was.
void rescan(State& s);
void open_note(State& s, int id);
// Writes and closes the note's document; false (the note stays open, status says why) when
// its text could not be written.
bool close_note(State& s, int id);
// The note's file to the bin (else deleted, and the status says so), the list rebuilt.
void remove_note(State& s, int id);
void clamp_sticky(State& s, Note& n);
// The open marks, meta.conf and the autostart entry brought in line with the open notes.
void shown_changed(State& s);
std::string autostart_path();
extern const std::string_view autostart_entry;

// ---- the update (core/update.cpp) ----

Cmd update(State& s, Msg m);

// ---- spelling (spelling/check.cpp) ----

void spell_recheck(State& s, int id);

// ---- the program (core/app.cpp) ----

// What the command line asked of a first start.
struct Wish {
    bool want_new = false, want_restore = false;
    std::string want_note;
};
Wish read_args(int argc, const char* const* argv);
// The state of a first start: the folder scanned, the notes that were open reopened, then
// the wish carried out.
State init_with(const Wish& w, std::string dir);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
bool keep_running(State& s);
int main(int argc, char** argv);

// ---- the views (view/view.cpp) ----

void view(State& s, veska::Ui_Of<Msg> ui);

}  // namespace veska_notes
