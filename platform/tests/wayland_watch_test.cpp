// File watches through the pump, and key names.
#include <xkbcommon/xkbcommon-keysyms.h>
#include <fstream>

#include "platform/tests/wl_fixture.hpp"

namespace {

using namespace wltest;
using WaylandWatch = Client;

// Changes real files in a temporary folder and checks the Ev_Watch records that the pump delivers,
// then asks the backend for key names. Records are matched by the token given to watch(), not by
// path. Kernel notices come in their own time, so a test waits with pump_until() and then settles
// before it checks that something did not arrive.
void write_file(const std::filesystem::path& p, const char* text) {
    std::ofstream(p) << text;
}

TEST_F(WaylandWatch, FileAndFolderWatchesReportThroughThePump) {
    connect();
    testkit::Temp_Dir dir;
    write_file(dir.path / "settings.conf", "a=1\n");
    ASSERT_TRUE(b->watch(*b, (dir.path / "settings.conf").string(), 7));
    ASSERT_TRUE(b->watch(*b, dir.path.string(), 8));  // the same folder: one kernel watch
    EXPECT_FALSE(b->watch(*b, (dir.path / "missing" / "x.conf").string(), 9));
    EXPECT_FALSE(b->watch(*b, "", 10));
    // Equal descriptors show that a file is watched through its folder, so the two watches share
    // one kernel watch.
    EXPECT_EQ(state().inotify.watches[0].wd, state().inotify.watches[1].wd);

    write_file(dir.path / "settings.conf", "a=2\n");
    write_file(dir.path / "other.conf", "b=1\n");
    // other.conf is written last, so its record is the one to wait for.
    ASSERT_TRUE(pump_until([](const Log& l) {
        for (auto& w : l.all<Ev_Watch>())
            if (w.token == 8 && w.name == "other.conf") return true;
        return false;
    }));
    settle();
    bool file_modified = false, other_for_file = false, folder_created = false;
    for (auto& w : log.all<Ev_Watch>()) {
        // A record for a watched file has an empty name; a record for a folder names the entry
        // that changed.
        if (w.token == 7 && w.kind == Watch_Kind::Modified) file_modified = w.name.empty();
        if (w.token == 7 && w.name == "other.conf") other_for_file = true;
        if (w.token == 8 && w.name == "other.conf" && w.kind == Watch_Kind::Created) folder_created = true;
    }
    EXPECT_TRUE(file_modified);
    EXPECT_FALSE(other_for_file);  // filtered by the file's name
    EXPECT_TRUE(folder_created);

    // the folder watch stays while the file watch that shares it goes
    b->unwatch(*b, 7);
    b->unwatch(*b, 99);  // unknown: nothing
    log.clear();
    std::filesystem::remove(dir.path / "settings.conf");
    // Had unwatching 7 also taken the shared kernel watch, the removal would go unreported and
    // this would time out.
    ASSERT_TRUE(pump_until([](const Log& l) { return l.count<Ev_Watch>() > 0; }));
    settle();
    for (auto& w : log.all<Ev_Watch>()) EXPECT_EQ(w.token, 8u);
    EXPECT_EQ(log.all<Ev_Watch>()[0].kind, Watch_Kind::Removed);
    b->unwatch(*b, 8);
    EXPECT_TRUE(state().inotify.watches.empty());
}

TEST_F(WaylandWatch, KeyNamesComeFromTheKeymapLibrary) {
    connect();
    std::pmr::monotonic_buffer_resource mem;
    EXPECT_EQ(b->key_name(*b, XKB_KEY_a, &mem), "a");
    EXPECT_EQ(b->key_name(*b, XKB_KEY_Return, &mem), "Return");
    // A key value without a name gives an empty string.
    EXPECT_EQ(b->key_name(*b, 0x7fffffffu, &mem), "");
}

}  // namespace
