// The menu bar and the context menus: their rows from the state, then drawn by the
// toolkit's menus. Shortcut texts are labels only; the keys are bound in keys.cpp.
#include "apps/veska_clips/view/menus.hpp"

#include <cmath>
#include <format>

#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/media/media.hpp"
#include "apps/veska_clips/view/export_view.hpp"
#include "apps/veska_clips/view/help.hpp"
#include "apps/veska_clips/view/view.hpp"
#include "apps/videocore/look/looks.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/menu_bar.hpp"
#include "veska/widgets/overlays.hpp"

namespace veska_clips {

namespace {

using veska::Icon;
using Kind = Menu_Row::Kind;
using namespace msg;

// Builds each menu as a flat list of rows from the state, then walks that list to make the
// toolkit's menu calls. A submenu is not nested data: it is a begin row, its contents and an end
// row, and draw_rows depends on the two being paired. The builders take the state as const, and a
// row's effect is carried entirely by its message. menu_bar_rows and context_rows choose the
// builders, while menus and context_menu_view open the toolkit scopes, draw the rows and close the
// scopes again.
constexpr std::string_view SHAPE_NAMES[4] = {"16:9", "9:16", "1:1", "4:5"};
constexpr std::string_view SHAPE_WORDS[4] = {"Wide, for YouTube", "Tall, for Shorts, Reels and TikTok", "Square",
                                             "Portrait, for Instagram"};
// These are floats while the project's rate is compared as a double, so project_menu matches them
// with a tolerance instead of by equality.
constexpr float RATES[8] = {23.976f, 24, 25, 29.97f, 30, 50, 59.94f, 60};

// The rows of one menu, built in order.
struct Rows {
    std::vector<Menu_Row> out;
    // Returns the row just added so that the caller can set its check or radio state. The
    // reference holds only until the next row is added, since the vector may then move its rows.
    // The shortcut is a view and isn't copied, so its text must outlive the rows; string literals
    // do.
    Menu_Row& item(std::string label, Msg m, std::string_view shortcut = {}, bool enabled = true,
                   Icon icon = Icon::None) {
        out.push_back({.label = std::move(label), .shortcut = shortcut, .disabled = !enabled, .icon = icon,
                       .msg = std::move(m)});
        return out.back();
    }
    void sep() { out.push_back({.kind = Kind::Separator}); }
    // Each call needs a matching sub_end after its contents. Nothing checks this here, and
    // draw_rows finds the end of a submenu by counting the pairs.
    void sub(std::string label) { out.push_back({.kind = Kind::Sub_Begin, .label = std::move(label)}); }
    void sub_end() { out.push_back({.kind = Kind::Sub_End}); }
};

// Names the step on top of the stack, the one that would be taken next: a last step called "Split"
// gives "Undo Split". An empty stack or an unnamed step gives the bare verb.
std::string step_words(std::string_view verb, const std::vector<videocore::Step>& steps) {
    if (steps.empty() || steps.back().name.empty()) return std::string(verb);
    return std::format("{} {}", verb, steps.back().name);
}

// Uses the same test as step_words, so a row is enabled exactly when its label names a step.
bool can_step(const std::vector<videocore::Step>& steps) {
    return !steps.empty() && !steps.back().name.empty();
}

std::vector<Menu_Row> file_menu(const State& s) {
    Rows r;
    // Saving a still picture shares this condition with exporting: both rows are disabled while an
    // export runs or when the project has no clips.
    const bool can_export = !export_running(s) && !s.project.clips->empty();
    r.item("New Project", New_Project{}, "Ctrl+N", true, Icon::File_Plus);
    r.item("Open\u2026", Open_Ask{}, "Ctrl+O", true, Icon::Folder_Open);
    // The files found on disk come from the check the recent list's job made, never a stat
    // on this thread: a hung network mount must not stall the frame.
    std::vector<std::int64_t> there;
    // These indexes were worked out earlier, so each is checked against the list as it is now.
    // They are gathered before any row is added so that the submenu is left out altogether when
    // none remains.
    for (std::int64_t i : s.recent_there)
        if (i >= 0 && std::size_t(i) < s.recent.size()) there.push_back(i);
    if (!there.empty()) {
        r.sub("Open Recent");
        for (std::int64_t i : there) {
            const std::string& path = s.recent[std::size_t(i)];
            const std::size_t slash = path.rfind('/');
            // The length is kept to at least 1 so that a file in the root shows "/" and not an
            // empty folder: "/a" gives "/", "/home/a" gives "/home", and a path with no slash
            // gives ".".
            const std::string folder = slash == std::string::npos ? "." : path.substr(0, std::max<std::size_t>(slash, 1));
            // The message carries the index into s.recent, not the place in this submenu; the two
            // differ as soon as a file is skipped.
            r.item(std::format("{}   {}", name_less_clips(path), tilde(folder)), Open_Recent{i});
        }
        r.sep();
        r.item("Clear the List", Recent_Clear{});
        r.sub_end();
    }
    r.item("Previous Versions\u2026", Versions_Open{}, {}, !s.project_path.empty());
    r.sep();
    r.item("Save", Save{}, "Ctrl+S", true, Icon::Save);
    r.item("Save As\u2026", Save_As{}, "Ctrl+Shift+S");
    r.sep();
    r.item("Add Media\u2026", Add_Media{}, "Ctrl+I", true, Icon::Plus);
    r.sep();
    r.item("Export\u2026", Export_Ask{}, "Ctrl+E", can_export);
    r.item("Save This Frame as a Picture", Save_Still{}, "Shift+E", can_export);
    r.sep();
    r.item("Free Up Space\u2026", Space_Open{}, {}, true, Icon::Hard_Drive);
    r.sep();
    r.item("Quit", Close_Ask{}, "Ctrl+Q");
    return r.out;
}

std::vector<Menu_Row> edit_menu(const State& s) {
    Rows r;
    const bool sel = !s.sel.empty(), board = !s.clipboard.empty();
    // The label and the enabled flag both come from the top of the same stack, so they can't
    // disagree.
    r.item(step_words("Undo", s.history.undo), Undo{}, "Ctrl+Z", can_step(s.history.undo), Icon::Undo_2);
    r.item(step_words("Redo", s.history.redo), Redo{}, "Ctrl+Shift+Z", can_step(s.history.redo), Icon::Redo_2);
    r.sep();
    r.item("Cut", Copy_Sel{true}, "Ctrl+X", sel);
    r.item("Copy", Copy_Sel{false}, "Ctrl+C", sel);
    r.item("Paste", Paste_Here{}, "Ctrl+V", board);
    r.item("Paste and Push the Rest Along", Paste_Insert{}, "Ctrl+Shift+V", board);
    r.item("Duplicate", Duplicate_Sel{}, "Ctrl+D", sel);
    r.item("Copy Look", Look_Copy{}, "Ctrl+Alt+C", sel);
    r.item("Paste Look", Look_Paste{}, "Ctrl+Alt+V", sel && s.look_copied);
    r.item("Play It Backwards Straight After", Boomerang_Sel{}, "Ctrl+Shift+D", sel);
    r.item("Freeze This Frame", Freeze_Here{}, "Shift+F", sel);
    // The first number is how many times the replay runs and the second its speed, so {1, 0.5f} is
    // one replay at half speed.
    r.item("Replay It Straight After", Replay_Sel{1, 1.0f}, {}, sel);
    r.item("Replay It Twice", Replay_Sel{2, 1.0f}, {}, sel);
    r.item("Replay It in Slow Motion", Replay_Sel{1, 0.5f}, {}, sel);
    r.sep();
    r.item("Keyframe Here", Key_Here{}, "Shift+K", sel);
    r.item("Follow Something\u2026", Follow_Pick{}, {}, sel);
    r.item("Zoom In Here\u2026", Zoom_Pick{}, {}, sel);
    r.item("Flip Left to Right", Flip_Sel{false}, {}, sel);
    r.item("Flip Upside Down", Flip_Sel{true}, {}, sel);
    r.sep();
    r.item("Split at the Playhead", Split_Here{}, "S", true, Icon::Scissors);
    r.item("Trim the Start to the Playhead", Trim_To{true}, "Q");
    r.item("Trim the End to the Playhead", Trim_To{false}, "W");
    r.item("Delete", Delete_Sel{false}, "Delete", sel, Icon::Trash);
    r.item("Delete and Close the Gap", Delete_Sel{true}, "Shift+Delete", sel);
    r.item("Close the Gap at the Playhead", Close_Gap_Here{});
    r.sep();
    r.item("Unlink Picture and Sound", Unlink_Sel{}, {}, sel);
    // A link joins clips to each other, so one selected clip isn't enough.
    r.item("Link", Link_Sel{}, {}, s.sel.size() >= 2);
    r.sep();
    r.item("Select All", Select_All{}, "Ctrl+A");
    r.item("Marker at the Playhead", Marker_Here{}, "M", true, Icon::Bookmark);
    r.item("Remove All Markers", Markers_Clear{}, {}, !s.project.markers->empty());
    // Assigning to the optional makes this a check row even when snapping is off: false means
    // unchecked, while an unset value means a plain row.
    r.item("Snapping", Snap_Toggle{}, "N").checked = s.snap;
    return r.out;
}

std::vector<Menu_Row> view_menu(const State& s) {
    Rows r;
    r.item("Zoom In", Zoom_Step{1}, "+", true, Icon::Zoom_In);
    r.item("Zoom Out", Zoom_Step{-1}, "\u2212", true, Icon::Zoom_Out);
    r.item("Fit the Project", Zoom_Fit{}, "Shift+Z");
    r.item("Full Screen", Full_Toggle{}, "F", true, Icon::Maximize);
    r.sep();
    r.item("Play", Play_Toggle{}, "Space", true, Icon::Play);
    r.item("Play Backwards (J)", Shuttle{-1}, "J");
    r.item("Stop (K)", Shuttle{0}, "K");
    r.item("Play, Faster Each Time (L)", Shuttle{1}, "L");
    r.sep();
    r.item("To the Start", Go_Start{}, "Home");
    r.item("To the End", Go_End{}, "End");
    r.item("A Frame Back", Step_Frame{-1}, "\u2190");
    r.item("A Frame On", Step_Frame{1}, "\u2192");
    r.item("To the Cut Before", Go_Cut{-1}, "\u2191");
    r.item("To the Cut After", Go_Cut{1}, "\u2193");
    r.sep();
    const struct {
        std::string_view label, key;
        Tool tool;
    } tools[] = {{"Select (Move and Trim)", "V", Tool::Select},
                 {"Knife (Click to Cut)", "C", Tool::Knife},
                 {"Slip (Show Another Part)", "Y", Tool::Slip}};
    for (const auto& t : tools) {
        Menu_Row& row = r.item(std::string(t.label), Tool_Pick{t.tool}, t.key);
        // Each tool row compares itself with the current tool, so the mark follows a tool picked
        // by key as well.
        row.checked = s.tool == t.tool;
        row.radio = true;
    }
    return r.out;
}

std::vector<Menu_Row> project_menu(const State& s) {
    Rows r;
    for (std::size_t i = 0; i < 4; ++i) {
        // The loop index is cast straight to the shape, so the two text tables and the enum must
        // keep the same order. Changing one alone would put a label on the wrong shape.
        Menu_Row& row = r.item(std::format("{}  {}", SHAPE_NAMES[i], SHAPE_WORDS[i]), Set_Shape{videocore::Shape(i)});
        row.checked = s.project.shape == videocore::Shape(i);
        row.radio = true;
    }
    r.sep();
    // The submenu's title shows the project's real rate, so a rate outside the table can still be
    // read there even though no row is marked.
    r.sub(std::format("Frame Rate: {}", rate_words(s.project.fps)));
    for (float rate : RATES) {
        Menu_Row& row = r.item(rate_words(rate), Set_Rate{rate});
        // A rate of 24000/1001, about 23.97602, differs from 23.976 by some 0.00002 and marks that
        // row. The closest two rates in the table are 0.024 apart, so a tolerance of 0.001 can't
        // mark both.
        row.checked = std::abs(s.project.fps - double(rate)) < 0.001;
        row.radio = true;
    }
    r.sub_end();
    r.sep();
    r.item("Every Command\u2026", Palette_Open{}, "Ctrl+K");
    return r.out;
}

std::vector<Menu_Row> tracks_menu(const State& s) {
    Rows r;
    r.item("Add a Title", Add_Title{videocore::Title_Style::Plain}, "Ctrl+T");
    r.item(s.voice_on ? "Stop Recording" : "Record a Voice-over", Voice_Toggle{}, "R", true, Icon::Mic);
    r.sep();
    r.item("Add a Video Track", Add_Track{videocore::Track_Kind::Video}, {}, true, Icon::Video);
    r.item("Add an Audio Track", Add_Track{videocore::Track_Kind::Audio}, {}, true, Icon::Music);
    // The remove row needs a lane that was pressed and a track that still exists; an id whose
    // track is gone adds nothing.
    if (const videocore::Track* t = s.press_lane ? videocore::find_track(s.project, s.press_lane) : nullptr) {
        r.sep();
        r.item(std::format("Remove {}", t->name), Remove_Track{t->id});
    }
    return r.out;
}

std::vector<Menu_Row> help_menu(const State& s) {
    Rows r;
    r.item("Clips Help", Help_Open{std::max<std::int64_t>(s.help_last, 0)}, "F1");
    // Topics are numbered from 0, so a negative number can stand for the shortcuts page without
    // clashing with one.
    r.item("Keyboard Shortcuts", Help_Open{-2});
    r.sep();
    for (std::size_t i = 0; i < HELP_TOPICS.size(); ++i) {
        // A new submenu starts wherever the section differs from the topic before. Sections A, A,
        // B give two submenus, but A, B, A would give three, so the topics of one section must
        // stay next to each other in the table.
        if (i == 0 || HELP_TOPICS[i].section != HELP_TOPICS[i - 1].section) {
            if (i > 0) r.sub_end();
            r.sub(std::string(HELP_TOPICS[i].section));
        }
        r.item(std::string(HELP_TOPICS[i].title), Help_Open{std::int64_t(i)});
    }
    // The loop closes a section only when the next one begins, so the last one is closed here.
    r.sub_end();
    return r.out;
}

// A picture clip is neither a title nor a sound, on a video track; a flippable clip is a
// picture clip or a title that shows words or a shape that has sides.
bool picture_clip(const State& s, const videocore::Clip& c) {
    if (c.title != 0) return false;
    const videocore::Media* m = videocore::find_media(s.project, c.media);
    const videocore::Track* t = videocore::find_track(s.project, c.track);
    // Media that can't be found still counts as a picture when the clip lies on a video track, so
    // the clip keeps its picture rows.
    return (!m || m->kind != videocore::Media_Kind::Audio) && t && t->kind == videocore::Track_Kind::Video;
}

bool flippable(const State& s, const videocore::Clip& c) {
    if (picture_clip(s, c)) return true;
    // A title id that no longer leads to a title falls through to false.
    const videocore::Title* t = c.title ? videocore::find_title(s.project, c.title) : nullptr;
    if (!t) return false;
    using enum videocore::Title_Style;
    // This is a list of exclusions: a style added to the enum counts as flippable until it is
    // named here.
    for (auto no : {Blur, Pixelate, Arrow, Line, Box, Circle, Spotlight, Colour})
        if (t->style == no) return false;
    return true;
}

std::vector<Menu_Row> marker_menu(const State& s, std::int64_t i) {
    Rows r;
    // The size is tested before the marker is read, so an index past the end gives the "Name"
    // wording instead of reading outside the list.
    const bool named = std::size_t(i) < s.project.markers->size() && !(*s.project.markers)[std::size_t(i)].name.empty();
    r.item(named ? "Rename This Marker\u2026" : "Name This Marker\u2026", Marker_Name_Ask{i});
    r.item("Go to This Marker", Marker_Go{i});
    r.item("Remove This Marker", Marker_Remove{i});
    r.sep();
    r.item("Remove All Markers", Markers_Clear{});
    return r.out;
}

std::vector<Menu_Row> bin_menu(const State& s, std::uint32_t media) {
    Rows r;
    r.item("Add at the Playhead", Bin_Add{media}, "Enter");
    r.sep();
    // The row for finding the file appears only when the media is reported missing, as in the clip
    // menu.
    if (missing(s, media)) r.item("Find the File\u2026", Find_File{media});
    r.item("Remove from the Project", Bin_Remove{media});
    return r.out;
}

std::vector<Menu_Row> clip_menu(const State& s, const videocore::Clip& c) {
    Rows r;
    const bool picture = picture_clip(s, c);
    // A title has no media file of its own, so the missing-file check is skipped for it.
    if (c.title == 0 && missing(s, c.media)) {
        r.item("Find the File\u2026", Find_File{c.media});
        r.sep();
    }
    // These messages give a direction but no clip id. Apart from finding the file, which carries
    // the media id, no row here tells its handler which clip the menu was built for.
    r.item("Go to Its Start", Go_Clip{-1});
    r.item("Go to Its End", Go_Clip{1});
    r.sep();
    r.item("Split at the Playhead", Split_Here{}, "S");
    r.item("Trim the Start to the Playhead", Trim_To{true}, "Q");
    r.item("Trim the End to the Playhead", Trim_To{false}, "W");
    r.item("Cut", Copy_Sel{true}, "Ctrl+X");
    r.item("Copy", Copy_Sel{false}, "Ctrl+C");
    r.item("Duplicate", Duplicate_Sel{}, "Ctrl+D");
    r.item("Play It Backwards Straight After", Boomerang_Sel{}, "Ctrl+Shift+D");
    r.item("Freeze This Frame", Freeze_Here{}, "Shift+F");
    if (flippable(s, c)) {
        r.item("Flip Left to Right", Flip_Sel{false});
        r.item("Flip Upside Down", Flip_Sel{true});
    }
    if (picture) {
        r.item("Zoom In Here\u2026", Zoom_Pick{});
        r.sep();
        r.item("Copy Look", Look_Copy{}, "Ctrl+Alt+C");
        r.item("Paste Look", Look_Paste{}, "Ctrl+Alt+V", s.look_copied);
    }
    r.item("Replay It Straight After", Replay_Sel{1, 1.0f});
    r.item("Replay It Twice", Replay_Sel{2, 1.0f});
    r.item("Replay It in Slow Motion", Replay_Sel{1, 0.5f});
    r.sep();
    r.item("Unlink Picture and Sound", Unlink_Sel{});
    r.sep();
    r.item("Delete", Delete_Sel{false}, "Delete");
    r.item("Delete and Close the Gap", Delete_Sel{true}, "Shift+Delete");
    return r.out;
}

// The rows from `i` on, up to the end of the menu or of the submenu they are in; each row
// keyed by its place in the menu.
std::size_t draw_rows(veska::Ui& ui, const std::vector<Menu_Row>& rows, std::size_t i, std::uint64_t base) {
    while (i < rows.size()) {
        const Menu_Row& r = rows[i];
        // i moves past the row before the switch runs, and the cases below rely on that. The key
        // is the row's place counted from 1: with a base of 0x4300 the first row gets 0x4301.
        const std::uint64_t key = base + ++i;
        switch (r.kind) {
        case Kind::Sub_End:
            // i is already past the end row, so the caller carries on with the first row after the
            // submenu.
            return i;
        case Kind::Separator:
            veska::separator(ui, key);
            break;
        case Kind::Sub_Begin:
            if (veska::submenu(ui, r.label, {.disabled = r.disabled, .key = key})) {
                // The nested call draws up to the matching end row and hands back the place after
                // it. Passing the same base is fine because i keeps counting through the whole
                // menu, so no two rows share a key. The scope is ended only on this branch, where
                // the submenu opened.
                i = draw_rows(ui, rows, i, base);
                veska::end(ui);
            } else {
                // A closed submenu is stepped over without drawing. For begin, item, begin, item,
                // end, end, the depth goes 1, 2, 1, 0 and i stops just after the last end. Since
                // keys come from places in the list, the rows below keep theirs whether the
                // submenu is open or closed.
                for (int depth = 1; i < rows.size() && depth > 0; ++i) {
                    if (rows[i].kind == Kind::Sub_Begin) ++depth;
                    if (rows[i].kind == Kind::Sub_End) --depth;
                }
            }
            break;
        case Kind::Item:
            veska::menu_item(ui, r.label, box(r.msg),
                             {.shortcut = r.shortcut, .disabled = r.disabled, .icon = r.icon, .checked = r.checked,
                              .radio = r.radio, .key = key});
            break;
        }
    }
    return i;
}

}  // namespace

std::string rate_words(double fps) {
    // Three decimals hide the error of a float turned into a double, so 23.976f still reads
    // "23.976".
    std::string out = std::format("{:.3f}", fps);
    while (out.ends_with('0')) out.pop_back();
    // The point is removed after the zeros because it is what stops them being stripped too far:
    // 30 goes from "30.000" to "30." and then "30", never "3".
    if (out.ends_with('.')) out.pop_back();
    return out;
}

// All six menus are built on each call, whether open or not, so a builder should stay cheap and
// keep off the disk.
std::vector<Menu_Title> menu_bar_rows(const State& s) {
    return {{"File", file_menu(s)},       {"Edit", edit_menu(s)},     {"View", view_menu(s)},
            {"Project", project_menu(s)}, {"Tracks", tracks_menu(s)}, {"Help", help_menu(s)}};
}

std::vector<Menu_Row> context_rows(const State& s) {
    if (!s.menu.open) return {};
    // The marker is stored as its index plus one so that 0 can mean none: 1 is the first marker. A
    // marker wins over a bin card, and a bin card over a clip.
    if (s.menu.marker >= 1) return marker_menu(s, s.menu.marker - 1);
    if (s.menu.item != 0) return bin_menu(s, s.menu.item);
    // A clip that has left the project while its menu was open gives no rows, and
    // context_menu_view then treats the menu as closed.
    if (const videocore::Clip* c = videocore::find_clip(s.project, s.menu.clip)) return clip_menu(s, *c);
    return {};
}

void menus(State& s, veska::Ui& ui) {
    veska::Node bar = veska::menu_bar(ui, 0x4100);
    veska::set_name(ui.tree, bar, "Menu bar");
    std::uint64_t base = 0x4200;
    for (const Menu_Title& m : menu_bar_rows(s)) {
        // The base moves on before the skip below, so a menu's keys don't depend on which menu is
        // open. File starts from 0x4300 and Help from 0x4800. Each has room for 256 rows before
        // its keys would run into the next menu's.
        base += 0x100;
        // A menu that isn't open has no scope to end, so it must skip both the rows and the end
        // call.
        if (!veska::menu_bar_menu(ui, m.title)) continue;
        draw_rows(ui, m.rows, 0, base);
        veska::end(ui);
    }
    veska::end(ui);
}

void context_menu_view(State& s, veska::Ui& ui) {
    // The rows are built first because an empty list keeps the menu from opening even while the
    // state says it is open.
    const std::vector<Menu_Row> rows = context_rows(s);
    if (!veska::context_menu(ui, s.menu.open && !rows.empty(), veska::box_msg(Msg(msg::Menu_Close{})), 180, 0x4400))
        return;
    // Keys count from 1 here, as only one context menu is drawn at a time.
    draw_rows(ui, rows, 0, 0);
    veska::end(ui);
}

}  // namespace veska_clips
