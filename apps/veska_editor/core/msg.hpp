// The editor's messages: every event reaches `update` as one of these. Records are plain
// values; strings and lists they carry belong to the arm that handles them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/textfile/textfile.hpp"
#include "veska/rich/document.hpp"
#include "veska/edit/text_area.hpp"
#include "veska/input/keys.hpp"
#include "veska/rich/rich_edit.hpp"
#include "veska/run/cmd.hpp"

namespace spell {
struct Dict;
}
namespace style {
struct Rules;
}

namespace veska_editor {

enum class Mode : std::uint8_t { Text, Markdown, Code };
enum class Export_Kind : std::uint8_t { Html, Pdf, Docx };
enum class Focus_Width : std::uint8_t { Narrow, Medium, Wide, Full };
// What focus mode leaves undimmed around the caret.
enum class Focus_Fade : std::uint8_t { Sentence, Paragraph, Off };

// Long lines found when a file was opened: how many, the longest (in characters) and the
// line number of that longest one.
struct Broken {
    std::int64_t lines = 0, longest = 0, at = 0;
};


struct Goto {
    std::string path;
    std::int64_t line = 0;  // 1 for the first line
};

namespace msg {
struct New_Doc {};
struct Open_Ask {};
struct Open_Chosen {
    std::vector<std::string> paths;
};
struct Open_Path {
    std::string path;
    bool quiet = false;
};
// A document made from a loaded text on the load job's thread, with its print and counts,
// so that the loop thread only takes it in.
struct Made_Doc {
    veska::Document document;
    textfile::Print print;
    std::int64_t words = 0, chars = 0;
};
struct Opened {
    std::string path;
    std::shared_ptr<textfile::Loaded> loaded;
    bool quiet = false;
    std::int64_t reload = 0;  // the document refreshed; 0: a new tab
    Broken broken;
    std::shared_ptr<Made_Doc> made;  // for a new tab of a text that loaded; else none
    std::int64_t reload_gen = 0;     // which of the document's reloads
};
struct Legacy_Answer {
    bool open = false;
};
struct Edited {
    std::int64_t id = 0;
    std::int64_t version = 0;
};
struct Count_Tick {
    std::int64_t id = 0, gen = 0;
    bool count = true;  // false: the words are counted already, the rest of the tick is still due
};
struct Recovery_Tick {
    std::int64_t id = 0, version = 0;
};
struct Save {
    std::int64_t id = 0;
};
struct Save_As {
    std::int64_t id = 0;
};
struct Save_As_Chosen {
    std::string path;
};
struct Saved {
    std::int64_t id = 0;
    std::string path;
    std::int64_t version = 0;
    textfile::Saved result;
    bool autosave = false;
    textfile::Print print;  // of the text written
    // Nothing written: the file on disk is not the version the document was read from.
    bool refused = false;
};
struct Utf8_Answer {
    bool save = false;
};
struct Tab_Select {
    std::int64_t index = 0;
};
struct Tab_Step {
    std::int64_t by = 0;
};
struct Tab_Close {
    std::int64_t id = 0;
};
struct Close_Requested {};
struct Restore_Answer {
    bool restore = false;
};
struct Restore_Later {};
struct Autosave_Toggle {};
// A restored document's file as it is on disk: its form and stamp.
struct Probed {
    std::int64_t id = 0;
    bool ok = false;
    textfile::Format format;
    textfile::Stamp stamp;
    textfile::Print print;
};
struct Recent_Open {
    std::int64_t index = 0;
};
// The answer to "Save the changes to …?".
enum class Close_Kind : std::uint8_t { Save, Discard, Cancel };
struct Close_Answer {
    Close_Kind kind = Close_Kind::Cancel;
};
struct Disk_Changed {
    std::int64_t id = 0;
};
// `same_bytes`: the file is still the version `shown` and `shown_bytes` name (its bytes, when
// known, whatever its stamp: `textfile::still_shown`), and `stamp` is its stamp now.
struct Disk_Checked {
    std::int64_t id = 0;
    textfile::Stamp stamp;
    bool exists = false;
    bool same_bytes = false;
    textfile::Stamp shown;
    textfile::Print shown_bytes;
};
// The second look at a file found empty under a document with text (`seen` its stamp).
struct Empty_Look {
    std::int64_t id = 0;
    textfile::Stamp seen;
};
struct Reload {
    std::int64_t id = 0;
};
// The answer to "Reload from disk?", asked when the document has unsaved changes.
struct Reload_Answer {
    bool reload = false;
};
struct Keep_Mine {
    std::int64_t id = 0;
};
struct Set_Mode {
    std::int64_t id = 0;
    Mode mode{};
};
struct More_Open {
    bool open = false;
};
struct Toast_Done {
    std::int64_t id = 0;
};
struct Toast_Action {
    std::int64_t id = 0;
};
struct Dropped {
    std::vector<std::string> paths;
};
struct Appearance_Changed {};
struct Region_Changed {};
struct Format {
    std::int64_t id = 0;
    veska::Rich_Action action{};
};
struct Text_Zoom {
    int step = 0;  // 1 larger, -1 smaller, 0 the default size
};
struct Text_Wheel {
    float travel = 0;
};
// Which part of the look a Look_Set changes.
enum class Look_Field : std::uint8_t { Font, Size, Spacing };
// One of the look bar's text sizes chosen, by its index.
struct Look_Size_Pick {
    std::int64_t index = 0;
};
struct Look_Set {
    std::string font;
    float size = 0, spacing = 0;
    Look_Field which = Look_Field::Font;
};
// The font picker opened or closed.
struct Look_Pick {
    bool open = false;
};
// The find bar: opened (with its replace row or not), closed, its query typed, stepped
// through, a key its field passed on, its options, and one or every match replaced.
struct Find_Open {
    bool replace = false;
};
struct Find_Close {};
struct Find_Changed {};
struct Find_Step {
    bool back = false;
};
struct Find_Key {
    veska::Key key = veska::Key::Unknown;
    veska::Mods mods;
};
struct Find_Case {
    bool on = false;
};
struct Find_Whole {
    bool on = false;
};
struct Replace_One {};
struct Replace_All {};
struct Focus_Toggle {
    bool on = false;
};
struct Fade_Set {
    Focus_Fade fade = Focus_Fade::Sentence;
};
struct Width_Set {
    Focus_Width width = Focus_Width::Medium;
};
// The export dialog asked for, its answer (an empty path: cancelled) and the job's end.
struct Export_Ask {
    std::int64_t id = 0;
    Export_Kind kind = Export_Kind::Html;
};
struct Export_To {
    std::string path;
};
struct Exported {
    std::string path;
    bool ok = false;
    std::string why;
};
// The spelling word lists loaded; the context menu and its rows.
struct Spell_Loaded {
    std::shared_ptr<spell::Dict> dict;
};
struct Ctx_Open {
    std::int64_t id = 0;
    veska::Pos pos;
};
struct Ctx_Close {};
struct Ctx_Action {
    std::int64_t id = 0;
    veska::Editor_Action action = veska::Editor_Action::Copy;
};
struct Spell_Fix {
    std::int64_t id = 0, block = 0, from = 0, to = 0, choice = 0;
};
struct Spell_Add {
    std::int64_t id = 0, block = 0, from = 0, to = 0;
};
struct Copy_Formatted {
    std::int64_t id = 0;
};
// The style rules loaded, the check turned on or off, a phrase silenced, a hit's wording taken.
struct Style_Loaded {
    std::shared_ptr<style::Rules> rules;
};
struct Style_Toggle {};
struct Style_Ignore {
    std::int64_t rule = 0;
};
struct Style_Fix {
    std::int64_t id = 0, block = 0, from = 0, to = 0, rule = 0;
};
// A later start's request from the session bus: its files (absolute), its "+N" lines and
// whether it was started with --new.
struct Bus_Open {
    std::vector<std::string> paths;
    bool fresh = false;
    std::vector<Goto> gotos;
    std::string token;      // the later start's activation token
    std::uint64_t seq = 0;  // its place among the requests the listener took (from 1)
};
struct Smart_Toggle {};
// The "Words for this sitting" dialog opened or closed, and a target chosen in it.
struct Session_Open {
    bool open = false;
};
struct Card_Session {
    std::int64_t words = 0;
};
// Links: one activated on the page, the one at a place of the context menu, and the
// answer to "Open this link?".
struct Link_Open {
    std::int64_t id = 0;
    std::string href;
};
struct Link_Open_At {
    std::int64_t id = 0;
    veska::Pos pos;
};
struct Link_Confirm {
    bool yes = false;
};
// The link picker: asked for at a place (by typing "[[" or from the menu), its filter
// typed or submitted, a row chosen (-1: closed without one).
struct Link_Ask {
    std::int64_t id = 0;
    veska::Pos at;
    bool typed = false;
};
struct Link_Filter {};
struct Link_Submit {};
struct Link_Choose {
    std::int64_t index = -1;
};
// The folder project.
struct Project_Opened {
    std::string root;
};
struct Project_Item_Listed {
    std::string name;
    std::int64_t words = 0, mtime = 0;
};
struct Project_Listed {
    std::int64_t gen = 0;
    std::string root;
    std::vector<Project_Item_Listed> items;
};
struct Project_Pick {
    std::int64_t index = 0;
};
struct Project_New {};
struct Project_Ask {};
struct Project_Close {};
struct Project_Changed {};
struct Project_Menu {
    std::int64_t index = 0;
};
struct Project_Menu_Close {};
struct Project_Move {
    std::int64_t index = 0, by = 0;
};
struct Project_Rename_Ask {
    std::int64_t index = 0;
};
struct Project_Rename_Do {};
struct Project_Delete_Ask {
    std::int64_t index = 0;
};
struct Project_Delete_Do {};
struct Project_Answer_No {};
// The folder exported as one document: asked for, its target chosen (empty: cancelled),
// and the job's end with the documents it had to leave out.
struct Project_Export {};
struct Project_Export_To {
    std::string path;
};
struct Project_Exported {
    std::string path;
    bool ok = false;
    std::vector<std::string> skipped;
};
struct Card_Open {
    std::int64_t index = -1;
};
struct Card_Status {
    std::int64_t status = 0;
};
struct Card_Save {};
struct Outline_Toggle {};
struct Outline_Jump {
    std::int64_t id = 0, block = 0;
};
}  // namespace msg

using Msg_Variant =
    std::variant<msg::New_Doc, msg::Open_Ask, msg::Open_Chosen, msg::Open_Path, msg::Opened, msg::Legacy_Answer,
                 msg::Edited, msg::Count_Tick, msg::Recovery_Tick, msg::Save, msg::Save_As, msg::Save_As_Chosen,
                 msg::Saved, msg::Utf8_Answer, msg::Tab_Select, msg::Tab_Step, msg::Tab_Close, msg::Close_Requested, msg::Close_Answer, msg::Recent_Open, msg::Restore_Answer, msg::Restore_Later, msg::Autosave_Toggle, msg::Probed,
                 msg::Disk_Changed, msg::Disk_Checked, msg::Empty_Look, msg::Reload, msg::Reload_Answer, msg::Keep_Mine, msg::Set_Mode,
                 msg::More_Open, msg::Toast_Done, msg::Toast_Action, msg::Dropped, msg::Appearance_Changed,
                 msg::Region_Changed, msg::Format, msg::Text_Zoom, msg::Text_Wheel, msg::Look_Size_Pick, msg::Look_Set, msg::Look_Pick,
                 msg::Find_Open, msg::Find_Close, msg::Find_Changed, msg::Find_Step, msg::Find_Key, msg::Find_Case,
                 msg::Find_Whole, msg::Replace_One, msg::Replace_All, msg::Focus_Toggle, msg::Fade_Set, msg::Width_Set, msg::Export_Ask, msg::Export_To, msg::Exported,
                 msg::Spell_Loaded, msg::Ctx_Open, msg::Ctx_Close, msg::Ctx_Action, msg::Spell_Fix, msg::Spell_Add,
                 msg::Copy_Formatted, msg::Style_Loaded, msg::Style_Toggle, msg::Style_Ignore, msg::Style_Fix,
                 msg::Bus_Open, msg::Smart_Toggle, msg::Session_Open, msg::Card_Session, msg::Link_Open, msg::Link_Open_At, msg::Link_Confirm, msg::Link_Ask, msg::Link_Filter, msg::Link_Submit, msg::Link_Choose,
                 msg::Project_Opened, msg::Project_Listed, msg::Project_Pick, msg::Project_New, msg::Project_Ask,
                 msg::Project_Close, msg::Project_Changed, msg::Project_Menu, msg::Project_Menu_Close,
                 msg::Project_Move, msg::Project_Rename_Ask, msg::Project_Rename_Do, msg::Project_Delete_Ask,
                 msg::Project_Delete_Do, msg::Project_Answer_No, msg::Project_Export, msg::Project_Export_To,
                 msg::Project_Exported, msg::Card_Open, msg::Card_Status, msg::Card_Save,
                 msg::Outline_Toggle, msg::Outline_Jump>;
// Made, copied, moved and freed in msg.cpp, not in every file that passes a message.
struct Msg : Msg_Variant {
    using Msg_Variant::Msg_Variant;
    Msg();
    Msg(const Msg&);
    Msg(Msg&&) noexcept;
    Msg& operator=(const Msg&);
    Msg& operator=(Msg&&) noexcept;
    ~Msg();
};
// A message boxed for a widget's event; made here once, not in every view.
veska::Msg_Box box(Msg m);
using Cmd = veska::Cmd<Msg>;

// "Opened{...}": the message's name, for tests and diagnostics.
std::string msg_name(const Msg& m);

}  // namespace veska_editor
