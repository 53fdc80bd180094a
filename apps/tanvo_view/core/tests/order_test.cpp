// The command line, the folder listing, the order of the list, moving through it and the
// results of jobs matched to what is current.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <fstream>

#include "apps/appdb/testing/entry_argv.hpp"
#include "apps/tanvo_view/core/state.hpp"
#include "apps/tanvo_view/decode/decode.hpp"
#include "apps/tanvo_view/testing/cmds.hpp"
#include "sys/uri/uri.hpp"
#include "testkit/testkit.hpp"

namespace fs = std::filesystem;
using namespace tanvo_view;
using namespace tanvo_view::testing;

namespace {

// Builds an opaque white picture of four bytes a pixel, so 2 by 2 gives 16 bytes of 255. The path
// stays empty here, because update() fills it in when a Decoded message is accepted.
std::shared_ptr<Pic> pic_of(int w, int h) {
    auto p = std::make_shared<Pic>();
    p->img.width = w;
    p->img.height = h;
    p->img.pixels.assign(std::size_t(w) * std::size_t(h) * 4, 255);
    p->img.version = 1;
    p->own = {w, h};
    return p;
}

}  // namespace

TEST(Order, NamesSortByCaseThenWholePath) {
    // The names are compared as text, not as numbers: "img10" comes before "img2" because '1'
    // sorts before '2'. "A.png" and "a.png" are equal once case is folded, so the whole path
    // breaks the tie and puts the capital first.
    std::vector<std::string> names{"/f/b.png", "/f/img2.png", "/f/a.png", "/f/img10.png", "/f/A.png"};
    std::ranges::sort(names, name_less);
    EXPECT_EQ(names, (std::vector<std::string>{"/f/A.png", "/f/a.png", "/f/b.png", "/f/img10.png", "/f/img2.png"}));
    EXPECT_TRUE(name_less("/x/\u00C9t\u00E9.png", "/x/\u00E9z.png")) << "case folded beyond ASCII";
}

TEST(Order, CommandLines) {
    struct Case {
        std::vector<std::string> args;
        // A value is the path to open, and an empty one means that the command line named no
        // picture. The unexpected side holds the exact message for a refused address, so one
        // comparison covers both outcomes.
        std::expected<std::string, std::string> path;
    };
    // Escapes in a file URI are decoded, so %20 turns into a space. After the first "--" each word
    // is a file name, even "-odd.png" or a second "--". Of two files the first is taken.
    const Case cases[] = {
        {{"tanvo-view", "file:///home/u/Pictures/a%20b.png"}, "/home/u/Pictures/a b.png"},
        {{"tanvo-view", "file://elsewhere/tmp/x.png"},
         std::unexpected("\u201cfile://elsewhere/tmp/x.png\u201d can't be opened: it doesn't name a file on this "
                         "computer.")},
        {{"tanvo-view", "https://example.org/x.png"},
         std::unexpected("\u201chttps://example.org/x.png\u201d can't be opened: only files on this computer can, "
                         "not \u201chttps:\u201d addresses.")},
        {{"tanvo-view", "--", "-odd.png"}, "-odd.png"},
        {{"tanvo-view", "--fullscreen", "a.png", "b.png"}, "a.png"},
        {{"tanvo-view", "--decode-frames"}, ""},
        {{"tanvo-view", "-"}, ""},
        {{"tanvo-view", "--", "--", "x"}, "--"},
        {{"tanvo-view"}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(open_argument(c.args), c.path) << c.args.back();
}

// The program refuses an option it doesn't take before it looks for a display, saying so
// with its usage; its children's words and files after "--" it takes.
TEST(Order, AnUnknownOptionIsRefused) {
    const std::string program = (testkit::program_dir() / "tanvo-view").string();
    // Both display variables are emptied, so the refusal can't depend on a display that happens to
    // be running on the test machine.
    const std::vector<std::string> no_display = {"WAYLAND_DISPLAY=", "DISPLAY="};
    const auto refused = testkit::run({program, "-x"}, no_display);
    EXPECT_EQ(refused.status, 2) << refused.output;
    EXPECT_TRUE(refused.output.starts_with("tanvo-view: no option called -x\nusage: tanvo-view")) << refused.output;
    // The file doesn't exist, so svg_size_main can't read it and returns 1. A status of 2 would
    // mean that the option had been refused as unknown.
    const auto child = testkit::run({program, "--svg-size", "/nonexistent.svg"}, no_display);
    EXPECT_EQ(child.status, 1) << "the measuring child's answer: " << child.output;
}

// What the launcher and Open With hand over: the entry's Exec line with the picture's URI,
// and the path itself, open the picture among its folder's.
TEST(Order, OpensWhatItsEntryHandsOver) {
    testkit::Temp_Dir dir;
    // The awkward name has to survive the trip into a URI and back: entry_argv yields the encoded
    // form, and open_argument must return exactly this path.
    const std::string picture = (dir.path / (std::string(appdb_testing::awkward_name) + ".png")).string();
    // One file sorts on each side of the picture where its name allows, so the index has to be
    // found and can't be taken for granted. The contents are no real pictures, which doesn't
    // matter because the listing doesn't decode them.
    for (const std::string& p : {(dir.path / "a.png").string(), picture, (dir.path / "z.png").string()})
        std::ofstream(p) << "x";
    const auto by_entry = appdb_testing::entry_argv(appdb_testing::source_entry("tanvo_view", "tanvo-view"), picture);
    ASSERT_EQ(by_entry, (std::vector<std::string>{"tanvo-view", uri::file_uri(picture)}));
    for (const auto& argv : {by_entry, std::vector<std::string>{"tanvo-view", picture}}) {
        const auto named = open_argument(argv);
        ASSERT_EQ(named, picture) << argv[1];
        const Listing l = list_folder(*named);
        ASSERT_EQ(l.files.size(), 3u);
        EXPECT_EQ(l.files[std::size_t(l.index)], picture) << argv[1];
    }
}

TEST(Order, FolderListing) {
    testkit::Temp_Dir dir;
    const fs::path d = dir.path;
    // The endings are matched without regard to case, so "A.JPG" and "c.Png" count as pictures.
    // "x.jpeg.bak" doesn't, as only the last ending matters.
    for (const char* name : {"b.png", "A.JPG", "c.Png", ".hidden.png", ".x.png", "notes.txt", "x.jpeg.bak"})
        std::ofstream(d / name) << "x";
    // This folder, the FIFO and the link to a device all have a picture's ending but aren't
    // regular files, so the listings of the folder must leave them out. The link to b.png leads to
    // a regular file and is listed.
    fs::create_directories(d / "sub.png");
    ASSERT_EQ(::mkfifo((d / "pipe.png").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", d / "zero.png");
    fs::create_symlink(d / "b.png", d / "link.png");
    auto names = [](const Listing& l) {
        std::vector<std::string> out;
        for (const auto& f : l.files) out.push_back(std::string(file_name(f)));
        return out;
    };
    Listing folder = list_folder(d);
    EXPECT_EQ(names(folder), (std::vector<std::string>{"A.JPG", "b.png", "c.Png", "link.png"}));
    EXPECT_EQ(folder.index, 0);
    // A hidden file named outright joins the list, while the other hidden one stays out. The dot
    // sorts before the letters, which puts it at index 0.
    Listing hidden = list_folder(d / ".x.png");
    EXPECT_EQ(names(hidden), (std::vector<std::string>{".x.png", "A.JPG", "b.png", "c.Png", "link.png"}));
    EXPECT_EQ(hidden.index, 0);
    // A file without a picture's ending is added too when it is the one asked for: the four
    // pictures and notes.txt make five.
    Listing notes = list_folder(d / "notes.txt");
    EXPECT_EQ(notes.files.size(), 5u);
    EXPECT_EQ(file_name(notes.files[static_cast<std::size_t>(notes.index)]), "notes.txt");
    // A name that isn't in a readable folder adds nothing, so the four pictures remain and the
    // first is current.
    Listing missing = list_folder(d / "gone.png");
    EXPECT_EQ(missing.files.size(), 4u);
    EXPECT_EQ(missing.index, 0);
    // When the folder itself can't be read, the path asked for stays as the only entry.
    Listing unreadable = list_folder("/nonexistent/folder/x.png");
    EXPECT_EQ(unreadable.files, (std::vector<std::string>{"/nonexistent/folder/x.png"}));
    // A FIFO given at start is listed without being opened (start-up does not wait on it).
    const auto t0 = std::chrono::steady_clock::now();
    // Opening a FIFO to read normally blocks until a writer opens it, and this one has no writer.
    Listing pipe = list_folder(d / "pipe.png");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(file_name(pipe.files[static_cast<std::size_t>(pipe.index)]), "pipe.png");
}

TEST(Order, StepsWrapAndJumpsClamp) {
    State s = with_files(3, 2);
    // Runs one message and then forgets the decodes it started, so each message begins with both
    // decoder slots free.
    auto run = [&](Msg m) {
        Cmd c = update(s, std::move(m));
        take_decodes(c);
        s.decoding.clear();
    };
    // A step hands its target to go_to unclamped: 2 + 1 is 3, which wraps to 0, and 0 - 1 wraps
    // back to 2. A jump is clamped before go_to, so -5 gives 0 and 1000 gives 2.
    run(msg::Step{1});
    EXPECT_EQ(s.index, 0);
    run(msg::Step{-1});
    EXPECT_EQ(s.index, 2);
    run(msg::Jump{-5});
    EXPECT_EQ(s.index, 0);
    run(msg::Jump{1000});
    EXPECT_EQ(s.index, 2);
    EXPECT_EQ(s.title, "c.png \u2014 Image Viewer");
    State empty;
    Cmd nothing = update(empty, msg::Step{1});
    EXPECT_EQ(kinds(nothing), std::vector<veska::Cmd_Kind>{});
    // Calling go_to directly passes by the check for an empty list in the Step handler, so this
    // covers go_to's own handling of it.
    Cmd moved = go_to(empty, 4);
    EXPECT_EQ(kinds(moved), std::vector<veska::Cmd_Kind>{});
    EXPECT_EQ(empty.index, 0);
    EXPECT_EQ(empty.title, "Image Viewer");
}

TEST(Order, MovingAwayCancelsAndFreesWhatIsFar) {
    State s = with_files(10, 5);
    // Five decodes are under way around position 5, tagged as want_decodes does it, with a number
    // in the low bits of the base.
    for (int i = 3; i <= 7; ++i) s.decoding[s.files[std::size_t(i)]] = decode_tag_base | std::uint64_t(i);
    s.pics[s.files[3]] = pic_of(2, 2);
    s.pics[s.files[9]] = pic_of(2, 2);
    // A zoom made by hand is set first, so that the return to fitting below shows that the move
    // reset it.
    s.fit = false;
    s.zoom = 3;
    Cmd c = update(s, msg::Jump{0});
    EXPECT_EQ(s.index, 0);
    EXPECT_TRUE(s.fit);
    // Positions 3 to 7 are far from 0: their decodes are cancelled; 8, 9, 0, 1, 2 are near.
    auto k = kinds(c);
    EXPECT_EQ(std::ranges::count(k, veska::Cmd_Kind::Cancel), 5);
    EXPECT_FALSE(s.pics.contains(s.files[3]));
    // With ten files the list wraps, so position 9 is one step from 0 and its picture is kept.
    EXPECT_TRUE(s.pics.contains(s.files[9]));
    // The current picture's decode starts, then a neighbour's: two decoders at once at most.
    EXPECT_EQ(take_decodes(c), (std::vector<std::string>{s.files[0], s.files[1]}));
    EXPECT_EQ(s.decoding.size(), 2u);
}

TEST(Order, JobResultsAreMatchedToWhatIsCurrent) {
    State s = with_files(10, 0);
    s.decoding[s.files[5]] = 1;
    auto run = [&](Msg m) {
        Cmd c = update(s, std::move(m));
        return take_decodes(c);
    };
    // Position 5 is as far from 0 as ten files allow. The picture is dropped, but its entry in
    // decoding must go all the same, or its slot would stay taken.
    run(msg::Decoded{s.files[5], pic_of(4, 4)});
    EXPECT_FALSE(s.pics.contains(s.files[5])) << "a picture far from the current one is dropped";
    EXPECT_FALSE(s.decoding.contains(s.files[5]));
    run(msg::Decoded{s.files[1], pic_of(4, 4)});
    EXPECT_TRUE(s.pics.contains(s.files[1]));
    EXPECT_EQ(s.pics[s.files[1]]->path, s.files[1]);
    // A null picture with neither flag set is recorded as unreadable.
    run(msg::Decoded{s.files[2], nullptr});
    EXPECT_TRUE(s.failed.contains(s.files[2]));
    // A failed path is never asked for again, also after going away and back.
    s.decoding.clear();
    // The jump leads away from position 2. Clearing decoding before and after it keeps full slots
    // from being the reason that files[2] isn't asked for.
    run(msg::Jump{6});
    s.decoding.clear();
    // Position 2 is now current and so first in the order; only its entry in failed keeps it from
    // being decoded.
    auto asked = run(msg::Jump{2});
    EXPECT_EQ(std::ranges::count(asked, s.files[2]), 0);
    EXPECT_FALSE(s.decoding.contains(s.files[2]));
}

TEST(Order, Toasts) {
    State s;
    s.toast_seq = 7;
    toast_add(s, "one");
    toast_add(s, "two", true);
    // Ids count on from toast_seq, so after 7 come 8 and 9.
    EXPECT_EQ(s.toasts[0].id, 8);
    EXPECT_EQ(s.toasts[1].id, 9);
    toast_remove(s, 8);
    // Removing an id that has already gone does nothing, so a toast's late Toast_Done after an
    // undo is harmless.
    toast_remove(s, 8);
    ASSERT_EQ(s.toasts.size(), 1u);
    EXPECT_EQ(s.toasts[0].text, "two");
    (void)update(s, msg::Done{"Opening in Paint", false});
    EXPECT_FALSE(s.toasts.back().danger);
}
