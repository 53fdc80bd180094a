// The capture editor's model: edits burnt into the pixels, undo copies, the label, and the
// copy and save that reach wl-copy and zenity (stand-ins on PATH answering as a user would).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "apps/morrin_shot/editor/model.hpp"
#include "e2e/tests/drive.hpp"
#include "testkit/testkit.hpp"

namespace {

using namespace morrin_shot;
namespace fs = std::filesystem;

// Opaque black, four bytes a pixel: the loop starts at byte 3 and steps by 4, so it touches just
// the alpha. Tests compare whole pixel vectors against it.
Picture black(int w, int h) {
    Picture p{.width = w, .height = h};
    p.pixels.assign(std::size_t(w) * std::size_t(h) * 4, 0);
    for (std::size_t i = 3; i < p.pixels.size(); i += 4) p.pixels[i] = 255;
    return p;
}

State editor(Picture p) {
    return initial_state(std::move(p), Work_Dir{}, morrin::Theme{});
}

// Plays one whole drag without a window. Drag_End carries no point, so the Move before it is what
// supplies the far corner. Points are picture pixels and may lie outside the picture.
void drag(State& s, Point a, Point b) {
    update(s, msg::Drag_Begin{a});
    update(s, msg::Drag_Move{b});
    update(s, msg::Drag_End{});
}

TEST(Morrin_Shot_Editor, TheOldestOfTwentyFiveUndoCopiesGoesFirst) {
    State s = editor(black(200, 20));
    ASSERT_TRUE(s.has_shot);
    EXPECT_EQ(s.status, "Copied to clipboard.");
    update(s, msg::Set_Tool{Tool::Rectangle});
    std::vector<std::vector<std::uint8_t>> after;  // the pixels after each edit
    for (int i = 0; i < 30; ++i) {
        // Edit i spans x from 6i to 6i + 5, so the last ends at 179, inside the width of 200, and
        // no two drags overlap. Each edit must therefore change the picture.
        drag(s, {float(i * 6), 2}, {float(i * 6 + 5), 12});
        after.push_back(s.pic.pixels);
        // The first edit has no predecessor in `after`, so it is compared with a blank picture.
        ASSERT_NE(after.size() > 1 ? after[after.size() - 2] : black(200, 20).pixels, s.pic.pixels) << "edit " << i;
    }
    EXPECT_EQ(s.undo.size(), undo_max);
    // Each copy holds the pixels from before an edit. Of 30, the 24 kept are those from before
    // edits 6 to 29, counted from 0, and the oldest of them equals the picture after edit 5.
    for (int i = 0; i < 24; ++i) update(s, msg::Undo{});
    EXPECT_EQ(s.status, "Undid last edit");
    EXPECT_EQ(s.pic.pixels, after[5]) << "24 undos after 30 edits: the picture after the sixth";
    update(s, msg::Undo{});
    EXPECT_EQ(s.status, "Nothing to undo");
    EXPECT_EQ(s.pic.pixels, after[5]);
}

// A drag that draws nothing must leave no undo copy either, or a later Undo would seem to do
// nothing.
TEST(Morrin_Shot_Editor, SmallOrOutsideDragsChangeNothingAndReversedDragsAreTheSame) {
    State s = editor(black(40, 30));
    const auto blank = s.pic.pixels;
    update(s, msg::Set_Tool{Tool::Rectangle});
    drag(s, {10, 10}, {11, 20});  // one pixel wide
    drag(s, {50, 40}, {70, 60});  // outside the picture
    drag(s, {-9, 5}, {-1, 20});   // left of it
    EXPECT_EQ(s.pic.pixels, blank);
    EXPECT_TRUE(s.undo.empty());
    EXPECT_FALSE(s.dragging);

    State a = editor(black(40, 30)), b = editor(black(40, 30));
    for (State* e : {&a, &b}) update(*e, msg::Set_Tool{Tool::Blur});
    // Sets the red byte of pixel (5, 5), at index 820, straight in the pixels. Blurring plain
    // black would give black again, and the comparisons below would prove nothing.
    a.pic.pixels[(5 * 40 + 5) * 4] = 255;
    b.pic.pixels = a.pic.pixels;
    // Both corners overshoot the 40 × 30 picture except for the fractional 12.2, which must round
    // the same way in either direction.
    drag(a, {-5, -5}, {50, 12.2f});
    drag(b, {50, 12.2f}, {-5, -5});
    EXPECT_EQ(a.pic.pixels, b.pic.pixels);
    EXPECT_NE(a.pic.pixels[(5 * 40 + 5) * 4], 255) << "the bright pixel was averaged into its block";

    // Tool None: the drag ends and draws nothing.
    State n = editor(black(40, 30));
    drag(n, {2, 2}, {30, 20});
    EXPECT_EQ(n.pic.pixels, blank);
}

TEST(Morrin_Shot_Editor, BlurAndTextSizesStayInTheirRanges) {
    State s = editor(black(10, 10));
    struct Case {
        int start, d, want;
    };
    // A step of 2 from an odd start can pass the limit: 5 - 2 gives 3 and is held at 4. Below, 159
    // + 2 gives 161 and is held at 160.
    for (Case c : {Case{64, 2, 64}, Case{4, -2, 4}, Case{14, 2, 16}, Case{5, -2, 4}}) {
        s.blur = c.start;
        update(s, msg::Blur_Delta{c.d});
        EXPECT_EQ(s.blur, c.want) << c.start << " " << c.d;
    }
    for (Case c : {Case{160, 2, 160}, Case{8, -2, 8}, Case{159, 2, 160}, Case{28, -2, 26}}) {
        s.text_size = c.start;
        update(s, msg::Text_Size_D{c.d});
        EXPECT_EQ(s.text_size, c.want) << c.start << " " << c.d;
    }
}

TEST(Morrin_Shot_Editor, ALabelFollowsTheFieldMovesAndIsBurntInOrDropped) {
    State s = editor(black(200, 80));
    const auto blank = s.pic.pixels;
    update(s, msg::Set_Tool{Tool::Text});
    EXPECT_TRUE(s.text_focus);
    update(s, msg::Text_Focus_Done{});
    EXPECT_FALSE(s.text_focus);
    update(s, msg::Set_Text_Draft{"Hi"});
    update(s, msg::Text_Place{{20, 10}});
    ASSERT_TRUE(s.pending.active);
    // While a label is pending, draft and size changes reach it at once; the default size 28 plus
    // 4 gives 32.
    update(s, msg::Set_Text_Draft{"Hello"});
    update(s, msg::Text_Size_D{4});
    EXPECT_EQ(s.pending.text, "Hello");
    EXPECT_EQ(s.pending.size, 32);
    // The grab lies 5 pixels right of and below the label's corner at (20, 10). Dragging to (45,
    // 35) keeps that offset, so the corner lands on (40, 30) instead of jumping to the pointer.
    update(s, msg::Text_Grab{{25, 15}});
    update(s, msg::Text_Drag{{45, 35}});
    update(s, msg::Text_Drop{});
    EXPECT_EQ(s.pending.pos, (Point{40, 30}));
    // Undo takes the label away and leaves the pixels.
    update(s, msg::Undo{});
    EXPECT_EQ(s.status, "Removed the text");
    EXPECT_FALSE(s.pending.active);
    EXPECT_EQ(s.pic.pixels, blank);
    // Placed again and committed: ink in the picture and one undo copy.
    update(s, msg::Text_Place{{20, 10}});
    // No new text was sent since the undo: the label placed again takes its words from the draft,
    // which the undo left alone.
    update(s, msg::Text_Commit{});
    EXPECT_FALSE(s.pending.active);
    EXPECT_NE(s.pic.pixels, blank);
    EXPECT_EQ(s.undo.size(), 1u);
    // A tool change commits a pending label; an empty one leaves nothing.
    update(s, msg::Set_Text_Draft{""});
    update(s, msg::Text_Place{{5, 5}});
    update(s, msg::Set_Tool{Tool::Rectangle});
    EXPECT_EQ(s.undo.size(), 1u);
    // New goes back to the chooser.
    update(s, msg::New_Shot{});
    EXPECT_FALSE(s.has_shot);
    EXPECT_EQ(s.tool, Tool::None);
    EXPECT_TRUE(s.status.empty());
}

// A folder of stand-ins put first on PATH for this test.
struct Shims {
    // The destructor's body runs before the members are destroyed, so PATH stops naming the folder
    // before the folder goes. A PATH that was unset comes back as an empty one.
    testkit::Temp_Dir dir;
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    Shims() { ::setenv("PATH", (dir.path.string() + ":" + old_path).c_str(), 1); }
    ~Shims() { ::setenv("PATH", old_path.c_str(), 1); }
    void add(const std::string& name, const std::string& body) {
        e2e::write_file(dir.path / name, "#!/bin/sh\n" + body);
        // The execute bit is what lets a PATH search run the script.
        fs::permissions(dir.path / name, fs::perms::owner_all);
    }
};

TEST(Morrin_Shot_Editor, SaveAddsPngToTheAnswerAndCopyReachesTheClipboard) {
    Shims shims;
    testkit::Temp_Dir out;
    // zenity answers with the file in ANSWER and notes its arguments.
    shims.add("zenity", "printf '%s\\n' \"$@\" > \"$ANSWER.args\"\nprintf '%s\\n' \"$ANSWER\"\n");
    shims.add("wl-copy", "cat > \"$CLIP\"\n");
    State s = editor(black(12, 9));
    // One byte unlike the rest, so a blank picture read back would not pass.
    s.pic.pixels[0] = 200;
    struct Case {
        std::string answer, saved;
    };
    // The suffix match is exact: ".PNG" gets a second ".png", while ".png" stays as it is. The
    // name with a space and an apostrophe must come through whole.
    const Case cases[] = {
        {"a.PNG", "a.PNG.png"},
        {"b", "b.png"},
        {"c.png", "c.png"},
        {"it's here.png", "it's here.png"},
    };
    for (const Case& c : cases) {
        const fs::path answer = out.path / c.answer;
        ::setenv("ANSWER", answer.c_str(), 1);
        update(s, msg::Do_Save{});
        EXPECT_EQ(s.status, "Saved " + (out.path / c.saved).string());
        Picture back = read_picture((out.path / c.saved).string());
        EXPECT_EQ(back.pixels, s.pic.pixels) << c.saved;
    }
    // The zenity script wrote its arguments, one to a line, beside the answer's path; these are
    // from the first case.
    const std::string args = e2e::file_text(out.path.string() + "/a.PNG.args");
    EXPECT_NE(args.find("--filename=" + std::string(std::getenv("HOME")) + "/Pictures/Screenshots/Screenshot-"),
              std::string::npos)
        << args;
    EXPECT_TRUE(fs::is_directory(std::string(std::getenv("HOME")) + "/Pictures/Screenshots"));
    // Cancelled: zenity prints nothing.
    shims.add("zenity", "exit 1\n");
    update(s, msg::Do_Save{});
    EXPECT_EQ(s.status, "Save cancelled.");

    // Copy: the picture goes through the private folder to wl-copy.
    auto dir = work_dir_make();
    ASSERT_TRUE(dir);
    // Replaces the default Work_Dir, since Copy writes the shot in this folder on its way to
    // wl-copy.
    s.dir = *dir;
    const fs::path clip = out.path / "clip.png";
    ::setenv("CLIP", clip.c_str(), 1);
    update(s, msg::Do_Copy{});
    EXPECT_EQ(s.status, "Copied to clipboard.");
    EXPECT_EQ(read_picture(clip.string()).pixels, s.pic.pixels);
    struct stat st {};
    ASSERT_EQ(::stat(dir->path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    work_dir_remove(*dir);

    // An empty picture gives the chooser, where Save and Copy must still answer with a status.
    State empty = initial_state(Picture{}, Work_Dir{}, morrin::Theme{});
    EXPECT_FALSE(empty.has_shot);
    update(empty, msg::Do_Save{});
    EXPECT_EQ(empty.status, "Nothing to save.");
    update(empty, msg::Do_Copy{});
    EXPECT_EQ(empty.status, "Nothing to copy.");
}

}  // namespace
