// Transcript windows through the update: one per recording, Copy All and Save as Text
// (through the dialog's answer, onto real files), the menu's waiting action, and how the
// windows follow scans and renames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "apps/veska_recorder/core/state.hpp"
#include "apps/veska_recorder/testing/sound.hpp"
#include "testkit/testkit.hpp"
#include "veska/run/cmd.hpp"

using namespace veska_recorder;
using namespace recorder_testing;
namespace fs = std::filesystem;
using veska::Cmd_Kind;

namespace {

// Every test builds one before init(), so the Documents folder is looked up inside the temporary
// tree. The variables stay set after the Home is gone; the next test's Home overwrites them.
struct Home {
    testkit::Temp_Dir tmp;
    Home() {
        ::setenv("HOME", tmp.path.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (tmp.path / "config").c_str(), 1);
    }
};

// The date is fixed at 100 so that a scan bringing 200 shows up as a change.
Item item(std::string path, std::string text) {
    return {.path = path, .name = display_name(path), .date = 100, .frames = 96'000, .text = std::move(text)};
}

// `selected` is an item's path, not an index: Tx_Open opens the window of the item that has it.
State with(std::vector<Item> items, std::string selected) {
    State s = init();
    s.items = std::move(items);
    s.selected = std::move(selected);
    return s;
}

// The save dialog's answer as its completion handler turns it into a message.
Msg answer(const Cmd& save, veska::Files files) {
    // Runs the command's own on_files handler, so the test covers what the command carries as well
    // as how update takes the answer. The message is returned by value because the queue dies
    // here.
    veska::Msg_Queue q;
    EXPECT_TRUE(veska::handler_deliver(save.core.on_files, files, 0, q));
    EXPECT_EQ(q.size(), 1u);
    return *veska::msg_get<Msg>(q.at(0));
}

}  // namespace

TEST(RecorderTxWindows, OneWindowPerRecordingAndNoneWithoutWords) {
    Home h;
    State s = with({item("/r/Talk.opus", "Hello"), item("/r/Quiet.opus", "")}, "/r/Talk.opus");
    update(s, Msg{msg::Tx_Open{}});
    update(s, Msg{msg::Tx_Open{}});
    ASSERT_EQ(s.windows.size(), 1u);
    EXPECT_EQ(s.windows[0]->id, 1);
    EXPECT_EQ(s.windows[0]->name, "Talk");
    EXPECT_EQ(tx_window_text(*s.windows[0]), "Hello");
    s.selected = "/r/Quiet.opus";
    update(s, Msg{msg::Tx_Open{}});
    EXPECT_EQ(s.windows.size(), 1u) << "no words, no window";

    std::vector<veska::Surface_Desc> out;
    surfaces(s, out);
    // The transcript's surface comes second, after one that is there without it; window id 1 gives
    // tag 1001.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].tag, 1001u);
    EXPECT_EQ(out[1].title, "Talk \u2014 Transcription");

    update(s, Msg{msg::Tx_Win_Close{7}});
    EXPECT_EQ(s.windows.size(), 1u) << "an id no window has";
    update(s, Msg{msg::Tx_Win_Close{1}});
    EXPECT_TRUE(s.windows.empty());
    s.selected = "/r/Talk.opus";
    update(s, Msg{msg::Tx_Open{}});
    // The serial moves only when a window is really made. The repeated open and the wordless one
    // used no number, and closing window 1 doesn't give its number back, so this one is 2.
    EXPECT_EQ(s.windows.at(0)->id, 2) << "ids grow";
}

TEST(RecorderTxWindows, CopyAllAndSaveAsText) {
    Home h;
    fs::create_directories(h.tmp.path / "Documents");
    State s = with({item("/r/Talk.opus", "Hello")}, "/r/Talk.opus");
    update(s, Msg{msg::Tx_Open{}});
    const int id = s.windows[0]->id;
    // Set by hand, so the check after the copy shows that copying closes the menu.
    s.windows[0]->menu_open = true;

    Cmd copy = update(s, Msg{msg::Tx_Win_Copy{id}});
    EXPECT_EQ(copy.core.kind, Cmd_Kind::Copy_Text);
    EXPECT_EQ(copy.core.text, "Hello") << "no newline on the clipboard";
    EXPECT_EQ(s.windows[0]->note, "Copied all of it");
    EXPECT_FALSE(s.windows[0]->menu_open);

    // Saving only returns a command that describes the dialog; the file is written when the answer
    // comes back through update, and save_window holds the window's id until then.
    Cmd save = update(s, Msg{msg::Tx_Win_Save{id}});
    ASSERT_EQ(save.core.kind, Cmd_Kind::Save_File);
    EXPECT_EQ(save.core.dialog.title, "Save the Transcription");
    EXPECT_EQ(save.core.dialog.name, "Talk.txt");
    EXPECT_EQ(save.core.dialog.folder, (h.tmp.path / "Documents").string());
    ASSERT_EQ(save.core.dialog.filters.size(), 1u);
    EXPECT_EQ(save.core.dialog.filters[0].patterns, std::vector<std::string>{"*.txt"});
    const fs::path to = h.tmp.path / "Documents/Talk.txt";
    update(s, answer(save, {.paths = {to.string()}, .ok = true}));
    // The file gets a closing newline that the clipboard text doesn't: five letters become six
    // bytes.
    EXPECT_EQ(bytes_of(to), "Hello\n");
    EXPECT_EQ(s.windows[0]->note, "Saved as Talk.txt");
    EXPECT_EQ(s.save_window, 0);

    // A place that can't be written: the note says so.
    save = update(s, Msg{msg::Tx_Win_Save{id}});
    // The folder "nowhere" was never made, so the write fails, and the save must not create it.
    update(s, answer(save, {.paths = {(h.tmp.path / "nowhere/Talk.txt").string()}, .ok = true}));
    EXPECT_EQ(s.windows[0]->note, "Talk.txt couldn't be saved there");
    EXPECT_FALSE(fs::exists(h.tmp.path / "nowhere"));

    // Cancelled: nothing written, the link cleared.
    fs::remove(to);
    save = update(s, Msg{msg::Tx_Win_Save{id}});
    EXPECT_EQ(s.save_window, id);
    update(s, answer(save, {}));
    EXPECT_EQ(s.save_window, 0);
    EXPECT_FALSE(fs::exists(to));

    // The window closed while its dialog was open: the later answer writes nothing.
    save = update(s, Msg{msg::Tx_Win_Save{id}});
    update(s, Msg{msg::Tx_Win_Close{id}});
    // `to` was removed above and the cancelled save left it absent, so finding it now could only
    // mean that this answer was written.
    update(s, answer(save, {.paths = {to.string()}, .ok = true}));
    EXPECT_FALSE(fs::exists(to));
}

TEST(RecorderTxWindows, NoDocumentsFolderMeansNoStartFolder) {
    Home h;
    State s = with({item("/r/Talk.opus", "Hello")}, "/r/Talk.opus");
    update(s, Msg{msg::Tx_Open{}});
    // The temporary stream closes at the end of this statement, so a plain file named Documents
    // exists before the save asks. A check for mere existence would accept it as the folder.
    std::ofstream(h.tmp.path / "Documents") << "a file, not a folder";
    EXPECT_EQ(update(s, Msg{msg::Tx_Win_Save{s.windows[0]->id}}).core.dialog.folder, "");
}

TEST(RecorderTxWindows, MenuNoteAndWaitingAction) {
    Home h;
    State s = with({item("/r/Talk.opus", "Hello")}, "/r/Talk.opus");
    update(s, Msg{msg::Tx_Open{}});
    // The reference holds for the whole test: the list owns its windows by pointer, and none is
    // closed here.
    Tx_Window& w = *s.windows[0];
    update(s, Msg{msg::Tx_Win_Ctx{w.id}});
    EXPECT_TRUE(w.menu_open);
    // The action is only stored in pending_action, and the menu closes at once; nothing in this
    // test carries it out.
    update(s, Msg{msg::Tx_Win_Action{w.id, veska::Editor_Action::Select_All}});
    EXPECT_FALSE(w.menu_open);
    EXPECT_EQ(w.pending_action, veska::Editor_Action::Select_All);
    update(s, Msg{msg::Tx_Win_Ctx{w.id}});
    update(s, Msg{msg::Tx_Win_Ctx_Close{w.id}});
    EXPECT_FALSE(w.menu_open);
    update(s, Msg{msg::Tx_Win_Copy{w.id}});
    // The copy has just left a note, so the empty one below comes from Note_Done.
    update(s, Msg{msg::Tx_Win_Note_Done{w.id}});
    EXPECT_EQ(w.note, "");
}

TEST(RecorderTxWindows, WindowsFollowScansAndRenames) {
    Home h;
    State s = with({item("/r/A.opus", "one"), item("/r/B.opus", "two"), item("/r/C.opus", "three")}, "/r/A.opus");
    for (const char* p : {"/r/A.opus", "/r/B.opus", "/r/C.opus"}) {
        s.selected = p;
        update(s, Msg{msg::Tx_Open{}});
    }
    ASSERT_EQ(s.windows.size(), 3u);
    // A gone (binned), C lost its words, B was written out again.
    Item b = item("/r/B.opus", "two\nand more");
    b.date = 200;
    // The sync looks each window up by path. A isn't found and C is found without words, so both
    // windows go; B takes the new text and date. D gets no window, since a scan never opens one.
    update(s, Msg{msg::Scanned{{b, item("/r/C.opus", ""), item("/r/D.opus", "new")}}});
    ASSERT_EQ(s.windows.size(), 1u);
    EXPECT_EQ(s.windows[0]->path, "/r/B.opus");
    EXPECT_EQ(tx_window_text(*s.windows[0]), "two\nand more");
    EXPECT_EQ(s.windows[0]->date, 200);

    // The same words leave the document alone.
    const std::uint64_t id_before = s.windows[0]->doc.id, v_before = s.windows[0]->doc.version;
    // The item equals the one already shown, so document_set_text is skipped. Setting the text
    // again would cost the reader's caret and selection, which the unchanged id and version guard
    // against.
    update(s, Msg{msg::Scanned{{b}}});
    EXPECT_EQ(s.windows[0]->doc.id, id_before);
    EXPECT_EQ(s.windows[0]->doc.version, v_before);

    // Windows are matched by their current path, so each call has to name the path that the one
    // before it left.
    tx_windows_renamed(s, "/r/B.opus", "/r/Interview.opus");
    EXPECT_EQ(s.windows[0]->name, "Interview");
    tx_windows_renamed(s, "/r/Interview.opus", "/r/notes");
    EXPECT_EQ(s.windows[0]->name, "notes") << "a name without the ending is used whole";
    EXPECT_EQ(s.windows[0]->path, "/r/notes");
    tx_windows_renamed(s, "/r/notes", "");
    // An empty path never reaches display_name; the rename puts "." in its place.
    EXPECT_EQ(s.windows[0]->name, ".");
}
