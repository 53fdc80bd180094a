// Members of archives copied out for a look: one reading for all members asked for, only
// regular files within the limit (or their heads), a scratch file whose place no member
// name chooses, removed afterwards; then their thumbnails in the grid and their text
// heads in the preview pane.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "apps/veska_files/listing/listing.hpp"
#include "apps/veska_files/testing/fixture.hpp"
#include "apps/veska_files/thumbs/tests/fixtures.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_files::archive_members_test {
namespace {

namespace fs = std::filesystem;

// A private runtime folder (where the scratch folders go), a cache and a zip.
struct Packed {
    // Declared first because the members below build their paths from it; being destroyed last,
    // the folder outlives the guards that point the environment into it.
    testkit::Temp_Dir t{"files-arc-look"};
    fs::path run = t.path / "run";
    testkit::Env_Guard runtime{"XDG_RUNTIME_DIR", run.string()};
    testkit::Env_Guard cache{"XDG_CACHE_HOME", (t.path / "cache").string()};
    testkit::Env_Guard config{"XDG_CONFIG_HOME", (t.path / "config").string()};
    // The space and the é take the location through names that are not plain ASCII.
    std::string zip = (t.path / "pack é.zip").string();
    std::string red_png, blue_png;
    Packed() {
        fs::create_directories(run);
        // The runtime folder is meant to be open to its owner alone, so it is given mode 0700.
        fs::permissions(run, fs::perms::owner_all);
        testing_fixtures::write_png(t.path / "red.png", 300, 200, {255, 0, 0});
        testing_fixtures::write_png(t.path / "blue.png", 40, 40, {0, 0, 255});
        red_png = testing_fixtures::read_all(t.path / "red.png");
        blue_png = testing_fixtures::read_all(t.path / "blue.png");
        // Each member is a case: a note of 10000 bytes, over the 8000 limit; a text with a NUL,
        // hence its explicit length of 7; a folder and a text that look like pictures by name; a
        // path with "./" and "//"; one climbing out; and metadata.
        EXPECT_TRUE(testing_fixtures::write_zip(
            zip, {{"red.png", red_png},
                  {"pics/blue.png", blue_png},
                  {"notes.txt", std::string(5000, 'a') + std::string(5000, 'b')},
                  {"short.txt", std::string("one\0two", 7)},
                  {"folder.png/", ""},
                  {"fake.png", "not a picture"},
                  {"./deep//er/x.png", blue_png},
                  {"../../escape.png", blue_png},
                  {"__MACOSX/._red.png", "metadata"}}));
        // Written before any State is made. The preview test needs the pane on, since preview_for
        // returns nothing while both it and quick look are off.
        testing::put((t.path / "config/tanvo-files/prefs.conf").string(), "defview\t2\npreview\t1\n");
    }
    // An empty inner path gives the archive's top.
    std::string at(std::string_view inner) const { return "archive:" + zip + "!/" + std::string(inner); }
    bool run_is_empty() const { return fs::is_empty(run); }
};

struct Got {
    std::string bytes, file;
    mode_t mode = 0;
};

// Runs one extraction and returns what was handed out, keyed by the member's place in the request;
// members that got nothing have no key.
std::map<std::size_t, Got> copied(const Packed& p, const std::vector<std::string>& members, std::int64_t limit,
                                  bool keep_head, bool* opened = nullptr) {
    std::map<std::size_t, Got> out;
    // Everything is gathered inside the callback, as the scratch file is gone once arc_members_out
    // returns.
    const bool ok = arc_members_out(p.zip, members, limit, keep_head, nullptr, [&](std::size_t i, const std::string& f) {
        struct stat st{}, dir{};
        ::lstat(f.c_str(), &st);
        ::stat(fs::path(f).parent_path().c_str(), &dir);
        EXPECT_EQ(dir.st_mode & 0777, 0700u) << "a private folder";
        out[i] = {testing_fixtures::read_all(f), f, st.st_mode & 0777};
    });
    if (opened) *opened = ok;
    return out;
}

TEST(Archive_Members, CopiedOutWithinTheLimit) {
    Packed p;
    // By index: 0 is too long, 1 fits, 2 is a folder, 3 is missing, 4 repeats 0 and 5 fits. So
    // only keys 1 and 5 may appear.
    const std::vector<std::string> members{"notes.txt", "pics/blue.png", "folder.png", "missing.png",
                                           "notes.txt", "short.txt"};
    auto got = copied(p, members, 8000, false);
    // the note is longer than the limit; a folder, a missing member and a second ask for
    // the same member get nothing
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].bytes, p.blue_png);
    EXPECT_EQ(got[1].mode, 0600u);
    // The copy is named after its index in the request plus the member's extension, not after the
    // member.
    EXPECT_EQ(fs::path(got[1].file).filename(), "1.png");
    EXPECT_EQ(got[5].bytes, std::string("one\0two", 7));
    EXPECT_TRUE(p.run_is_empty()) << "scratch files and their folder removed";

    // with the head kept, a long member is cut at the limit
    got = copied(p, {"notes.txt"}, 8000, true);
    ASSERT_EQ(got.size(), 1u);
    // 5000 a's and the first 3000 b's make up the 8000 bytes.
    EXPECT_EQ(got[0].bytes, std::string(5000, 'a') + std::string(3000, 'b'));
    EXPECT_TRUE(p.run_is_empty());
}

TEST(Archive_Members, NoMemberNameChoosesWhereItsCopyGoes) {
    Packed p;
    // The first is stored as "./deep//er/x.png" and is still found by its tidied path. The limit
    // of 1 MiB is far above these members, so size is not why the other two are missing.
    auto got = copied(p, {"deep/er/x.png", "../../escape.png", "__MACOSX/._red.png"}, 1 << 20, false);
    ASSERT_EQ(got.size(), 1u) << "names going up and metadata are skipped";
    EXPECT_EQ(got[0].bytes, p.blue_png);
    EXPECT_EQ(fs::path(got[0].file).filename(), "0.png");
    // Two levels up from the copy is the runtime folder itself: one scratch folder, directly
    // inside it.
    EXPECT_EQ(fs::path(got[0].file).parent_path().parent_path(), p.run);
    EXPECT_FALSE(fs::exists(p.t.path / "escape.png"));
    EXPECT_FALSE(fs::exists(p.t.path.parent_path() / "escape.png"));
    EXPECT_TRUE(p.run_is_empty());
}

TEST(Archive_Members, AnUnreadableArchiveHandsOutNothing) {
    Packed p;
    testing::put((p.t.path / "fake.zip").string(), "no zip at all");
    bool handed = false;
    // A file that is no zip and a file that does not exist must both return false without calling
    // back.
    EXPECT_FALSE(arc_members_out((p.t.path / "fake.zip").string(), {"a.png"}, 1 << 20, false, nullptr,
                                 [&](std::size_t, const std::string&) { handed = true; }));
    EXPECT_FALSE(arc_members_out((p.t.path / "gone.zip").string(), {"a.png"}, 1 << 20, false, nullptr,
                                 [&](std::size_t, const std::string&) { handed = true; }));
    EXPECT_FALSE(handed);
    EXPECT_TRUE(p.run_is_empty());
}

// Keeps the order of posting, which the check that "k5" comes first relies on.
std::vector<msg::Thumb_Ready> ready_of(const testing::Ran& r) {
    std::vector<msg::Thumb_Ready> out;
    for (const Msg& m : r.posted)
        if (m.tag() == Msg_Tag::Thumb_Ready) out.push_back(m.as<Msg_Tag::Thumb_Ready>());
    return out;
}

// A window on the archive's top, its listing loaded.
State in_archive(const Packed& p) {
    State s = testing::state_for({p.t.path.string()});
    testing::settle(s, start(s));
    // The window first settles in the ordinary folder and then enters the archive, so that
    // folder's pictures may already have left thumbnails in the cache.
    testing::settle(s, go_to(s, p.at("")));
    EXPECT_EQ(s.win->path, p.at(""));
    return s;
}

TEST(Archive_Members, ThumbnailsInTheGrid) {
    Packed p;
    State s = in_archive(p);
    const fs::path large = p.t.path / "cache/thumbnails/large";
    auto cached = [&] {
        // With the error code a cache folder that does not exist yet counts as 0 instead of
        // throwing.
        std::error_code ec;
        return std::distance(fs::directory_iterator(large, ec), fs::directory_iterator());
    };
    const auto cached_before = cached();  // the pictures of the folder the window started in
    testing::settle(s, update(s, Msg(msg::Set_Grid{true})));
    // the grid's job ran while settling: its results are taken into the window
    std::map<std::string, bool> pictures;
    // Cut at the last colon, which precedes the modification time; the location has a colon of its
    // own after "archive".
    for (const auto& [key, img] : s.win->thumbs) pictures[key.substr(0, key.rfind(':'))] = bool(img);
    for (const std::string& key : s.win->thumb_failed) pictures[key.substr(0, key.rfind(':'))] = false;
    // Only the top level is listed: blue.png and x.png lie in folders, and folder.png is a folder
    // despite its name.
    EXPECT_EQ(pictures, (std::map<std::string, bool>{{p.at("red.png"), true}, {p.at("fake.png"), false}}));
    const auto names = testing::row_names(s);
    EXPECT_EQ(std::count(names.begin(), names.end(), ".."), 0) << "no folder up out of the archive";
    EXPECT_EQ(std::count(names.begin(), names.end(), "__MACOSX"), 0);
    ASSERT_EQ(s.win->thumbs.size(), 1u);
    const std::string red_key = s.win->thumbs.begin()->first;
    const auto& red = *s.win->thumbs.begin()->second;
    // 300 by 200 is scaled until its longer side is 256, while pic_sizes below keeps the original
    // size.
    EXPECT_EQ(red.width, 256);
    EXPECT_EQ(red.pixels[0], 255);
    EXPECT_EQ(red.pixels[2], 0);
    EXPECT_EQ(s.win->pic_sizes[red_key], (std::array<std::int64_t, 2>{300, 200}));
    EXPECT_TRUE(p.run_is_empty());
    EXPECT_EQ(cached(), cached_before) << "members never touch the shared cache";

    // two items naming one member: the first gets the picture; a folder and a missing
    // member none; the plain files of a batch come first
    testing::put((p.t.path / "plain.png").string(), "x");
    // Calls thumb_job directly, to give it a batch no listing would produce: a repeated member, a
    // folder, a missing one and a plain file.
    auto got = ready_of(testing::run(thumb_job(*s.win,
                                               {{p.at("pics/blue.png"), "k1"},
                                                {p.at("pics/blue.png"), "k2"},
                                                {p.at("folder.png"), "k3"},
                                                {p.at("gone.png"), "k4"},
                                                {(p.t.path / "plain.png").string(), "k5"}},
                                               Job_Kind::Thumbs)));
    // Every item is answered, those without a picture too, so none is left waiting.
    ASSERT_EQ(got.size(), 5u);
    std::map<std::string, bool> by_key;
    for (auto& m : got) by_key[m.key] = bool(m.img);
    // Given last but answered first. Its content "x" is no picture, so its result is empty all the
    // same.
    EXPECT_EQ(got[0].key, "k5");
    EXPECT_EQ(by_key, (std::map<std::string, bool>{{"k1", true}, {"k2", false}, {"k3", false}, {"k4", false},
                                                   {"k5", false}}));
    EXPECT_TRUE(p.run_is_empty());
}

TEST(Archive_Members, TextHeadsInThePreview) {
    Packed p;
    State s = in_archive(p);
    // Selects the row of that name and returns the text its job posts. The last return is a
    // marker, so that no request at all cannot pass for an unreadable file.
    auto head_of = [&](const std::string& name) -> std::string {
        const auto names = testing::row_names(s);
        const auto at = std::find(names.begin(), names.end(), name);
        EXPECT_NE(at, names.end()) << name;
        const std::int64_t row = at - names.begin();
        veska::selection_set(s.win->selection, row);
        auto r = testing::run(update(s, Msg(msg::Select_Row{row})));
        for (const Msg& m : r.posted)
            if (m.tag() == Msg_Tag::Text_Head_Ready) return m.as<Msg_Tag::Text_Head_Ready>().text;
        return "(no head asked for)";
    };
    EXPECT_EQ(head_of("notes.txt"), std::string(5000, 'a') + std::string(3000, 'b'));
    // The NUL has become a space in text_head.
    EXPECT_EQ(head_of("short.txt"), "one two");
    EXPECT_TRUE(p.run_is_empty());
    // a member that is not there any more
    fs::remove(p.zip);
    // The window still lists the old members, so the row for notes.txt is found although the new
    // zip no longer has it.
    ASSERT_TRUE(testing_fixtures::write_zip(p.zip, {{"other.txt", "x"}}));
    // preview_for asks nothing for a path equal to text_head_path, so it is cleared to be sure of
    // a new request.
    s.win->text_head_path.clear();
    veska::selection_set(s.win->selection, 0);
    EXPECT_EQ(head_of("notes.txt"), "(this file can't be read)");
}

}  // namespace
}  // namespace veska_files::archive_members_test
