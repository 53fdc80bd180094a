// Files other programs rewrite under an open document, with the jobs run for real: a save
// never writes over a version the window doesn't show unless Keep Mine asks it to, a
// reload that can't take the file says so, and the empty moment of a rewrite in place is
// not taken for the file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <format>
#include <fstream>

#include "apps/textfile/testing/emptyings.hpp"
#include "apps/textfile/testing/rewrites.hpp"
#include "apps/textfile/testing/test_fs.hpp"
#include "apps/veska_code/state.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/rich/document.hpp"
#include "veska/testing/cmd_kit.hpp"
#include "veska/testing/history.hpp"

namespace veska_code {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string read(const fs::path& p) {
    return files::read_small_file(p.string(), 1 << 16);
}

struct Code {
    testkit::Temp_Dir dir;
    testkit::Env_Guard state{"XDG_STATE_HOME", (dir.path / "state").string()};
    State s;
    veska_test::Cmd_Runtime<State, Msg> rt{s, update};
    Win* w = nullptr;
    Code() {
        s.windows.clear();
        w = &win_new(s);
    }
    void send(Msg m) {
        rt.send(std::move(m));
        ASSERT_TRUE(rt.settle());
    }
    // Moves the clock past the second look at an emptied file, and runs what that starts.
    void wait_second_look() {
        rt.advance(double(textfile::empty_wait_ms));
        ASSERT_TRUE(rt.settle());
    }
    Doc& open(const fs::path& p) {
        rt.run(open_file(s, *w, p.string(), false));
        EXPECT_TRUE(rt.settle());
        Doc* d = doc_open_in(*w, p.string());
        EXPECT_TRUE(d && !d->loading);
        return *d;
    }
    void type_at_end(Doc& d, std::string_view t) {
        const auto n = std::int64_t(d.text.blocks.size());
        const veska::Pos end{n - 1, std::int64_t(d.text.blocks[std::size_t(n - 1)].text.size())};
        veska::document_replace(&d.text, end, end, t, d.text.version + 1);
    }
};

std::string text_of(const Doc& d) {
    return veska::document_text(d.text);
}

// Another program rewrites the file (by rename, or in place through an empty moment) and the
// user saves before the window took the change in: nothing is written; Keep Mine writes
// theirs, Reload shows the other version.
TEST(Code_Editor_Disk, ASaveNeverWritesOverAVersionTheWindowDoesntShow) {
    const std::string theirs = "written by another program\n";
    struct Case {
        const char* what;
        bool in_place, edited;
    };
    for (const Case c : {Case{"by rename", false, false}, Case{"in place", true, false},
                         Case{"by rename, edited", false, true}, Case{"in place, edited", true, true}}) {
        SCOPED_TRACE(c.what);
        Code e;
        const fs::path file = e.dir.path / "notes.txt";
        write(file, "first line\n");
        Doc& d = e.open(file);
        const std::string mine = c.edited ? "first line\nmine" : "first line\n";
        if (c.edited) e.type_at_end(d, "mine");
        if (c.in_place) {
            write(file, "");
            // The watch's notice of the empty moment: the document keeps its text.
            e.send(Msg{msg::Disk_Changed{d.id}});
            EXPECT_EQ(text_of(d), mine) << "the empty moment is not taken for the file";
            EXPECT_FALSE(doc_modified(d) && !c.edited);
            write(file, theirs);
        } else {
            write(e.dir.path / "tmp", theirs);
            fs::rename(e.dir.path / "tmp", file);
        }
        // Ctrl+S before the notice of the rewrite is handled.
        e.send(Msg{msg::Save{d.id}});
        EXPECT_EQ(read(file), theirs) << "the other program's bytes stay";
        EXPECT_FALSE(d.saving);
        EXPECT_TRUE(d.changed_on_disk) << "the banner says so";
        EXPECT_TRUE(d.save_refused);
        EXPECT_EQ(text_of(d), mine);
        EXPECT_TRUE(e.w->toasts.empty()) << "the banner of the active document says it, no toast";
        // A second Save asks nothing new of the disk: still refused.
        e.send(Msg{msg::Save{d.id}});
        EXPECT_EQ(read(file), theirs);

        if (c.edited) {
            e.send(Msg{msg::Keep_Mine{d.id}});
            EXPECT_EQ(read(file), mine) << "Keep Mine writes the document as asked";
            EXPECT_FALSE(d.changed_on_disk);
            EXPECT_FALSE(d.save_refused);
            EXPECT_FALSE(doc_modified(d));
        } else {
            e.send(Msg{msg::Reload{d.id}});
            e.wait_second_look();
            EXPECT_EQ(text_of(d), theirs);
            EXPECT_FALSE(d.changed_on_disk);
            EXPECT_FALSE(d.save_refused);
            e.send(Msg{msg::Save{d.id}});
            EXPECT_EQ(read(file), theirs);
        }
        // The window's own save: the next one goes through unasked.
        e.type_at_end(d, "+");
        e.send(Msg{msg::Save{d.id}});
        EXPECT_EQ(read(file), text_of(d));
        EXPECT_FALSE(d.changed_on_disk);
    }
}

// A backup or sync tool touches the file or writes its bytes again (in place, or by rename
// with the old time): the document is still the file, so no banner shows and Save writes it,
// whether the watch's notice came first or not. Other bytes of the same size and time are
// another program's version still.
TEST(Code_Editor_Disk, ATouchOrTheSameBytesAgainLeaveTheFileSavable) {
    using textfile::testing::Way;
    struct Case {
        const char* what;
        Way way;
        bool after_own_save, notice_first;
    } cases[] = {
        {"touch", Way::Touch, false, false},
        {"touch, noticed", Way::Touch, false, true},
        {"touch after a save, noticed", Way::Touch, true, true},
        {"same bytes in place after a save", Way::Same_In_Place, true, false},
        {"same bytes by rename with the old time", Way::Same_By_Rename, false, false},
        {"same bytes by rename with the old time, noticed", Way::Same_By_Rename, false, true},
        {"other bytes of the same size and time", Way::Other_Same_Size, false, false},
        {"other bytes of the same size and time, noticed", Way::Other_Same_Size, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Code e;
        const fs::path file = e.dir.path / "t.txt";
        write(file, "first\n");
        ASSERT_TRUE(textfile::testing::set_time(file, 1'000'000'000));
        Doc& d = e.open(file);
        std::string on_disk = "first\n";
        if (c.after_own_save) {
            e.type_at_end(d, "saved\n");
            e.send(Msg{msg::Save{d.id}});
            ASSERT_FALSE(doc_modified(d));
            on_disk = "first\nsaved\n";
        }
        e.type_at_end(d, "mine\n");
        const std::string theirs = textfile::testing::rewrite(file, on_disk, c.way);
        const bool same = c.way != Way::Other_Same_Size;
        if (c.notice_first) {
            e.send(Msg{msg::Disk_Changed{d.id}});
            EXPECT_EQ(d.changed_on_disk, !same);
        }
        e.send(Msg{msg::Save{d.id}});
        EXPECT_FALSE(d.saving);
        if (same) {
            EXPECT_EQ(read(file), text_of(d));
            EXPECT_FALSE(d.changed_on_disk) << "no banner";
            EXPECT_FALSE(doc_modified(d));
            e.send(Msg{msg::Disk_Changed{d.id}});
            EXPECT_FALSE(d.changed_on_disk) << "its own save is no change";
        } else {
            EXPECT_EQ(read(file), theirs) << "the other program's bytes stay";
            EXPECT_TRUE(d.changed_on_disk);
            EXPECT_TRUE(d.save_refused);
        }
    }
}

// Save All over a background tab whose file was rewritten: that file is left as it is and a
// toast names it, since its banner doesn't show; the other file saves.
TEST(Code_Editor_Disk, SaveAllLeavesARewrittenFileAndSaysWhich) {
    Code e;
    const fs::path a = e.dir.path / "a.txt", b = e.dir.path / "b.txt";
    write(a, "a\n");
    write(b, "b\n");
    Doc& da = e.open(a);
    Doc& db = e.open(b);
    ASSERT_EQ(doc_active(*e.w), &db);
    e.type_at_end(da, "mine");
    e.type_at_end(db, "mine");
    write(a, "theirs, longer\n");
    e.send(Msg{msg::Save_All{e.w->id}});
    EXPECT_EQ(read(a), "theirs, longer\n");
    EXPECT_EQ(read(b), "b\nmine");
    EXPECT_TRUE(da.save_refused);
    ASSERT_EQ(e.w->toasts.size(), 1u);
    EXPECT_EQ(e.w->toasts.back().text, "a.txt wasn't saved: it changed on disk.");
    EXPECT_EQ(e.w->toasts.back().tone, veska::Tone::Danger);
}

// A reload that meets a file Code can't read keeps the text and shows the banner with the
// reason; the file is not saved over unasked, and Keep Mine writes the document back.
TEST(Code_Editor_Disk, AReloadThatCantReadTheFileShowsTheBanner) {
    Code e;
    const fs::path file = e.dir.path / "a.c";
    write(file, "int a;\n");
    Doc& d = e.open(file);
    const std::string binary(
        "\x7f"
        "ELF\0\0\0\0",
        8);
    write(file, binary);
    e.send(Msg{msg::Disk_Changed{d.id}});
    EXPECT_EQ(text_of(d), "int a;\n");
    EXPECT_TRUE(d.changed_on_disk);
    EXPECT_EQ(d.disk_problem, textfile::Problem::Binary);
    e.send(Msg{msg::Save{d.id}});
    EXPECT_EQ(read(file), binary);
    EXPECT_TRUE(d.save_refused);
    // Reload tries again and says the same.
    e.send(Msg{msg::Reload{d.id}});
    EXPECT_TRUE(d.changed_on_disk);
    EXPECT_EQ(d.disk_problem, textfile::Problem::Binary);
    e.send(Msg{msg::Save{d.id}});
    e.send(Msg{msg::Keep_Mine{d.id}});
    EXPECT_EQ(read(file), "int a;\n");
    EXPECT_FALSE(d.changed_on_disk);
    EXPECT_EQ(d.disk_problem, textfile::Problem::None);
}

// An emptied file is believed once a second look finds it still empty, on the watch's
// reload as on the user's Reload of an edited document; bytes that follow never show empty.
TEST(Code_Editor_Disk, AnEmptiedFileIsBelievedOnASecondLook) {
    Code e;
    const fs::path file = e.dir.path / "e.txt";
    write(file, "some text\n");
    Doc& d = e.open(file);
    write(file, "");
    e.send(Msg{msg::Disk_Changed{d.id}});
    EXPECT_EQ(text_of(d), "some text\n");
    write(file, "new text\n");
    e.send(Msg{msg::Disk_Changed{d.id}});
    EXPECT_EQ(text_of(d), "new text\n");
    e.wait_second_look();
    EXPECT_EQ(text_of(d), "new text\n") << "the late second look changes nothing";

    write(file, "");
    e.send(Msg{msg::Disk_Changed{d.id}});
    EXPECT_EQ(text_of(d), "new text\n");
    e.wait_second_look();
    EXPECT_EQ(text_of(d), "");
    EXPECT_FALSE(d.changed_on_disk);
    EXPECT_FALSE(doc_modified(d));

    // Edited, emptied on disk, and the user asks for the file: Reload empties it too.
    e.type_at_end(d, "typed");
    write(file, "x\n");
    e.send(Msg{msg::Disk_Changed{d.id}});
    ASSERT_TRUE(d.changed_on_disk);
    write(file, "");
    e.send(Msg{msg::Reload{d.id}});
    EXPECT_EQ(text_of(d), "typed");
    e.wait_second_look();
    EXPECT_EQ(text_of(d), "");
    EXPECT_FALSE(d.changed_on_disk);
}

// Emptyings as shells and programs make them, with the watch's notices when they come:
// the text never goes empty sooner than the second look after the empty file was first
// read, bytes that follow before it are taken, and a file that stays empty is believed.
TEST(Code_Editor_Disk, AnEmptyingIsNeverBelievedBeforeItsSecondLook) {
    for (const textfile::testing::Emptying& c : textfile::testing::emptyings()) {
        SCOPED_TRACE(c.name);
        Code e;
        const fs::path file = e.dir.path / "e.txt";
        write(file, "some text\n");
        Doc& d = e.open(file);
        textfile::testing::play_emptying(
            c, file,
            [&](int ms) {
                e.rt.advance(ms);
                ASSERT_TRUE(e.rt.settle());
            },
            [&] { e.send(Msg{msg::Disk_Changed{d.id}}); }, [&] { return text_of(d); });
        EXPECT_FALSE(doc_modified(d));
        EXPECT_FALSE(d.changed_on_disk);
    }
}

// The user's Reload of an edited document whose file was emptied empties it on the second
// look; a key typed before that look keeps the document, under the banner.
TEST(Code_Editor_Disk, AKeyTypedBeforeTheSecondLookOfTheUsersReloadIsKept) {
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "typed before the look" : "as asked");
        Code e;
        const fs::path file = e.dir.path / "e.txt";
        write(file, "their text\n");
        Doc& d = e.open(file);
        e.type_at_end(d, "mine");
        write(file, "");
        e.send(Msg{msg::Reload{d.id}});
        EXPECT_EQ(text_of(d), "their text\nmine") << "not before the second look";
        if (typed) e.type_at_end(d, " typed");
        e.wait_second_look();
        EXPECT_EQ(text_of(d), typed ? "their text\nmine typed" : "");
        EXPECT_EQ(d.changed_on_disk, typed);
        EXPECT_EQ(doc_modified(d), typed);
    }
}

// Keys typed while a reload reads the file are kept: the reload's result, arriving after
// the edit, leaves the text as it is and shows the banner, and a save asks first. Whether the
// file was touched or rewritten, and whether the reload was the watch's or the user's.
TEST(Code_Editor_Disk, AnEditMadeWhileTheFileIsReadIsKept) {
    struct Case {
        const char* name;
        std::string theirs;  // the file's bytes after the change
        bool asked;          // the user's Reload of an edited document, not the watch's
    } cases[] = {
        {"touched", "the file\n", false},
        {"rewritten", "their version\n", false},
        {"Reload", "their version\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Code e;
        const fs::path file = e.dir.path / "notes.txt";
        write(file, "the file\n");
        Doc& d = e.open(file);
        if (c.asked) e.type_at_end(d, "first edit");
        write(file, c.theirs);
        fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(5));
        textfile::Stamp st;
        ASSERT_TRUE(textfile::stamp(file.string(), st));
        // The reload begins, and a word is typed before its result is taken in.
        Cmd reading = c.asked ? update(e.s, Msg{msg::Reload{d.id}})
                              : update(e.s, Msg{msg::Disk_Checked{d.id, st, true, d.saves}});
        const std::string before = text_of(d);
        e.type_at_end(d, " typed");
        e.rt.run(std::move(reading));
        ASSERT_TRUE(e.rt.settle());
        EXPECT_EQ(text_of(d), before + " typed") << "the word stays";
        EXPECT_TRUE(doc_modified(d));
        EXPECT_TRUE(d.changed_on_disk) << "the banner shows";

        if (c.theirs != "the file\n") {
            e.send(Msg{msg::Save{d.id}});
            EXPECT_EQ(read(file), c.theirs) << "saved over the other version only when asked";
            EXPECT_TRUE(d.save_refused);
        }
        e.send(Msg{msg::Reload{d.id}});
        EXPECT_EQ(text_of(d), c.theirs) << "Reload then reads it";
        EXPECT_FALSE(d.changed_on_disk);
    }
}

// A file another program keeps appending to, open and unedited: the document follows each
// version, and what its history holds stays within a few times the file's size however
// many versions came; one Undo brings back the text it had before the first of them.
TEST(Code_Editor_Disk, AFileAppendedToWhileOpenKeepsASmallHistory) {
    Code e;
    const fs::path file = e.dir.path / "app.log";
    const std::string first = "started\n";
    write(file, first);
    Doc& d = e.open(file);
    std::string now = first;
    for (int i = 0; i < 200; ++i) {
        std::string chunk;
        for (int k = 0; k < 40; ++k) chunk += std::format("{:4} {:2} a line the program wrote\n", i, k);
        now += chunk;
        std::ofstream(file, std::ios::binary | std::ios::app) << chunk;
        fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::seconds(i + 1));
        e.send(Msg{msg::Disk_Changed{d.id}});
        ASSERT_EQ(text_of(d), now);
    }
    EXPECT_FALSE(doc_modified(d));
    EXPECT_LE(veska_test::history_bytes(d.text), 5 * now.size()) << "the file is " << now.size() << " bytes";
    ASSERT_TRUE(veska::document_undo(&d.text).done);
    EXPECT_EQ(text_of(d), first);
    ASSERT_TRUE(veska::document_redo(&d.text).done);
    EXPECT_EQ(text_of(d), now);
}

}  // namespace
}  // namespace veska_code

namespace veska_code::disk_saves_test {
namespace {

namespace fs = std::filesystem;
std::string whole(const fs::path& p) {
    return files::read_small_file(p.string(), 8 << 20);
}

// A file with a second name is saved in place. On a file system without fallocate that is
// too full for the edit, the save is refused in the usual words and the file and its other
// name stay byte for byte as they were; Code doesn't take its own failed save for another
// program's change, and the next save, once there is room, writes it.
TEST(Code_Editor_Disk, AFullDiskWithoutFallocateLeavesAFileInPlaceWhole) {
    auto disk = textfile::testing::start_test_fs(1 << 20);
    if (!disk) GTEST_SKIP() << disk.error();
    const fs::path file = (*disk)->root / "a.txt", other = (*disk)->root / "b.txt";
    std::string old;
    for (int i = 0; old.size() < (300 << 10); ++i) old += std::format("line {} of the file\n", i);
    std::ofstream(file, std::ios::binary) << old;
    fs::create_hard_link(file, other);
    std::ofstream((*disk)->root / "filler", std::ios::binary) << std::string((1 << 20) - (400 << 10), 'f');
    Code e;
    Doc& d = e.open(file);
    e.type_at_end(d, std::string(200 << 10, 'x'));
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt ? "the second save" : "the first save");
        e.w->toasts.clear();
        e.send(Msg{msg::Save{d.id}});
        ASSERT_FALSE(e.w->toasts.empty());
        EXPECT_EQ(e.w->toasts.back().text, "a.txt wasn't saved: the disk is full.");
        EXPECT_TRUE(whole(file) == old) << "the file is " << whole(file).size() << " bytes";
        EXPECT_TRUE(whole(other) == old) << "its other name is " << whole(other).size() << " bytes";
        EXPECT_TRUE(doc_modified(d));
        // The watch's notice of Code's own attempt.
        e.send(Msg{msg::Disk_Changed{d.id}});
        EXPECT_FALSE(d.changed_on_disk) << "no changed-on-disk banner";
        EXPECT_FALSE(d.save_refused);
    }
    fs::remove((*disk)->root / "filler");
    e.w->toasts.clear();
    e.send(Msg{msg::Save{d.id}});
    EXPECT_TRUE(e.w->toasts.empty()) << e.w->toasts.back().text;
    EXPECT_FALSE(doc_modified(d));
    EXPECT_TRUE(whole(other) == text_of(d));
}

// Another program rewrites the file in place with other bytes of the same size and puts the
// old time back, as a FAT stick's two-second times do by themselves: seen, on this disk and
// on two-second times, whether the watch's notice or a save comes first. An edited document
// gets the banner and nothing is written over the other version; an unedited one reloads.
TEST(Code_Editor_Disk, ARewriteOfTheSameSizeAndTimeIsSeen) {
    auto fat = textfile::testing::start_test_fs(1 << 20, 2);
    testkit::Temp_Dir here;
    std::vector<std::pair<const char*, fs::path>> places{{"this disk", here.path}};
    if (fat) places.emplace_back("two-second times", (*fat)->root);
    for (const auto& [where, folder] : places) {
        for (const bool edited : {true, false}) {
            for (const bool notice_first : {true, false}) {
                SCOPED_TRACE(std::format("{}, {}, {}", where, edited ? "edited" : "unedited",
                                         notice_first ? "noticed" : "saved first"));
                const fs::path file = folder / "t.txt";
                std::ofstream(file, std::ios::binary) << "First version\n";
                ASSERT_TRUE(textfile::testing::set_time(file, 1'000'000'000));
                Code e;
                Doc& d = e.open(file);
                if (edited) e.type_at_end(d, "mine\n");
                const std::string mine = text_of(d);
                const std::string theirs = textfile::testing::rewrite(
                    file, "First version\n", textfile::testing::Way::Other_In_Place, 1'000'000'000);
                if (notice_first) e.send(Msg{msg::Disk_Changed{d.id}});
                if (notice_first && !edited) {
                    EXPECT_EQ(text_of(d), theirs) << "reloaded";
                    EXPECT_FALSE(d.changed_on_disk);
                    continue;
                }
                e.send(Msg{msg::Save{d.id}});
                EXPECT_EQ(whole(file), theirs) << "nothing written over it";
                EXPECT_TRUE(d.changed_on_disk) << "the banner shows";
                EXPECT_EQ(text_of(d), mine);
            }
        }
    }
    if (!fat) GTEST_SKIP() << "seen on this disk; not tried on two-second times: " << fat.error();
}

// Saved, and then rewritten by another program: the unedited document takes the new version
// in, however many reloads of the change are in flight and in whatever order they come back,
// with no banner offering the other program's text as the user's; an edit made after the
// change came in keeps the user's text.
TEST(Code_Editor_Disk, ASavedEditThenARewriteNeverOffersTheirTextAsMine) {
    for (const bool late_first : {false, true}) {
        for (const bool typed_between : {false, true}) {
            SCOPED_TRACE(std::format("{}{}", late_first ? "the later reload back first" : "in order",
                                     typed_between ? ", typed between" : ""));
            Code e;
            const fs::path file = e.dir.path / "n.txt";
            std::ofstream(file, std::ios::binary) << "the notes\n";
            Doc& d = e.open(file);
            e.type_at_end(d, "mine");
            e.send(Msg{msg::Save{d.id}});
            ASSERT_EQ(whole(file), "the notes\nmine");
            std::ofstream(file, std::ios::binary | std::ios::trunc) << "their notes, all new\n";
            // Two notices of the one rewrite, each checked and each starting a reload.
            textfile::Stamp st;
            ASSERT_TRUE(textfile::stamp(file.string(), st));
            const msg::Disk_Checked checked{d.id, st, true, d.saves, false, d.stamp, d.file_print};
            Cmd first = update(e.s, Msg{checked});
            Cmd second = update(e.s, Msg{checked});
            e.rt.run(std::move(late_first ? second : first));
            ASSERT_TRUE(e.rt.settle());
            EXPECT_EQ(text_of(d), "their notes, all new\n");
            if (typed_between) e.type_at_end(d, "more");
            e.rt.run(std::move(late_first ? first : second));
            ASSERT_TRUE(e.rt.settle());
            EXPECT_FALSE(d.changed_on_disk) << "no banner";
            EXPECT_EQ(text_of(d), typed_between ? "their notes, all new\nmore" : "their notes, all new\n");
            EXPECT_EQ(doc_modified(d), typed_between);
        }
    }
}

}  // namespace
}  // namespace veska_code::disk_saves_test
