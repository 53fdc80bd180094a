// The menu bar on the run loop's view pass: each menu opened by a click shows its items,
// disabled where they cannot act, with Undo and Redo naming their steps and every
// shortcut text a chord the window binds.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "apps/veska_paint/core/state.hpp"
#include "apps/veska_paint/view/menus.hpp"
#include "veska/testing/tree_texts.hpp"
#include "veska/testing/view_rig.hpp"
#include "veska/theme/theme_seed.hpp"
#include "testkit/testkit.hpp"
#include "veska/tree/tree.hpp"
#include "veska/widgets/widget_text_input.hpp"

using namespace veska_paint;
using imagecore::Layer_Kind;

namespace menu_test {
namespace {

// Drives the program's whole view in a 1280 × 800 window. The view closure captures `this`, so a
// rig has to stay where it was made and must not be copied or moved.
struct Menu_Rig : vr::Event_Rig {
    // The state is given this object's address in picture(). Declared before the state, it is
    // destroyed after it.
    veska::Canvas_Host host;
    State s;
    Menu_Rig() : Event_Rig({1280, 800}) {
        s.window = {1280, 800};
        // Messages travel in boxes that hide their type; this gives the app the operations for the
        // program's own Msg, which take() unpacks again.
        app.msg_ops = &veska::msg_ops_of<Msg>;
        view = [this](veska::Ui& ui) { veska_paint::view(s, veska::Ui_Of<Msg>{&ui}); };
    }
    // A small white picture on the CPU host.
    void picture() {
        // The host has to be announced first: that message already makes a document, which
        // new_document() then replaces with the small one. A failed assertion here leaves only
        // this function, and the test itself runs on.
        s.view_size = {800, 600};
        update(s, msg::Gpu_Ready{{&host}});
        ASSERT_TRUE(s.doc);
        ASSERT_TRUE(new_document(s, 32, 24, gpu::Canvas_Format::RGBA8, false));
    }
    // A missing text is recorded as a failure, but the empty node is still returned and the test
    // goes on with it.
    veska::Node find(std::string_view text) {
        const veska::Node hit = veska_test::find_named(t(), text);
        EXPECT_NE(hit, veska::Node{}) << text;
        return hit;
    }
    // Whether the row named `text` is shown disabled; a failure when it is not shown at all.
    bool disabled(std::string_view text) {
        // Texts are compared whole, with the suffix the tree listing adds to a disabled control. A
        // row that is missing altogether fails here and returns false, so it cannot pass unnoticed
        // as an enabled one.
        const auto all = veska_test::tree_texts(t(), true);
        if (std::ranges::find(all, std::string(text) + " (disabled)") != all.end()) return true;
        EXPECT_NE(std::ranges::find(all, text), all.end()) << text;
        return false;
    }
    // Copies out the messages and empties the queue without applying them. Tests call it before an
    // action to drop older messages, and pass the result to update() themselves when the state
    // should change.
    std::vector<Msg> take() {
        std::vector<Msg> out;
        for (veska::Msg_Box& b : ui().msgs)
            if (Msg* m = veska::msg_get<Msg>(b)) out.push_back(*m);
        ui().msgs.clear();
        return out;
    }
    // The passes before the click bring the tree up to date with the state, so the menu's title
    // can be found; the one after it builds the items.
    void open(std::string_view menu) {
        build();
        build();
        click(centre(find(menu)));
        build();
    }
};

// One expected menu item: its exact text, and whether it is shown disabled.
struct Row {
    std::string_view label;
    bool disabled;
};

// Opens the menu and leaves it open, so a test can change the state, build again and check the
// same rows anew.
void expect_rows(Menu_Rig& r, std::string_view menu, std::initializer_list<Row> rows) {
    r.open(menu);
    for (const Row& row : rows) EXPECT_EQ(r.disabled(row.label), row.disabled) << menu << " › " << row.label;
}

}  // namespace

TEST(Paint_Menus, WithNoPictureOnlyWhatNeedsNoneIsOffered) {
    const struct {
        std::string_view menu;
        std::initializer_list<Row> rows;
    } table[] = {
        {"File",
         {{"New\u2026", false}, {"Open\u2026", false}, {"Save", true}, {"Save As\u2026", true},
          {"Export\u2026", true}, {"Quit", false}}},
        {"Edit",
         {{"Undo", true}, {"Redo", true}, {"Cut", true}, {"Copy", true}, {"Paste", true},
          {"Fill with Foreground Colour", true}, {"Fill with Background Colour", true}, {"Clear", true},
          {"Free Transform", true}, {"Transform", true}, {"Swap Colours", false}, {"Default Colours", false}}},
        {"Image", {{"Image Size\u2026", true}, {"Mode", true}, {"Rotate 180\u00b0", true}}},
        {"Layer",
         {{"New Layer", true}, {"New Group", true}, {"Duplicate Layer", true}, {"Delete Layer", true},
          {"Group Layer", true}, {"Ungroup", true}, {"Bring Forward", true}, {"Add Layer Mask", true},
          {"Merge Down", true}, {"Flatten Image", true}}},
        {"Select",
         {{"All", true}, {"Deselect", true}, {"Inverse", true}, {"Subject", true}, {"Feather\u2026", true}}},
        {"Filter", {{"Again", true}, {"Gaussian Blur\u2026", true}}},
        {"View",
         {{"Zoom In", false}, {"Zoom Out", false}, {"Fit on Screen", false}, {"100 %", false}, {"Rulers", false},
          {"Task Bar", false}, {"Pixel Grid", false}}},
    };
    // Each menu gets a rig of its own, so no menu is left open from the one before. picture() is
    // not called, so there is no document.
    for (const auto& m : table) {
        Menu_Rig r;
        expect_rows(r, m.menu, m.rows);
    }
}

TEST(Paint_Menus, UndoAndRedoNameTheirStepsAndWaitForAnOpenEdit) {
    Menu_Rig r;
    r.picture();
    update(r.s, msg::Layer_New{Layer_Kind::Pixels});
    expect_rows(r, "Edit", {{"Undo New Layer", false}, {"Redo", true}});

    // The edit is opened directly on the document while the menu stays open, so a view pass is
    // enough to see both items change. Their labels fall back to plain "Undo" and "Redo".
    imagecore::edit_begin(*r.s.doc, "Brush");  // a stroke in progress
    r.build();
    EXPECT_TRUE(r.disabled("Undo")) << "nothing is named while an edit is open";
    EXPECT_TRUE(r.disabled("Redo"));
    imagecore::edit_end(*r.s.doc);

    // Step 0 is the picture before its first change, so nothing is left to undo and the one step
    // lies ahead.
    update(r.s, msg::History_Go{0});
    r.build();
    EXPECT_TRUE(r.disabled("Undo"));
    EXPECT_FALSE(r.disabled("Redo New Layer")) << "after undoing everything Redo names the first step";
}

TEST(Paint_Menus, LayerItemsFollowTheActiveLayer) {
    {
        // The only layer of a picture can be neither deleted nor flattened, and without a mask
        // there is none to delete.
        Menu_Rig r;
        r.picture();
        expect_rows(r, "Layer",
                    {{"New Layer", false}, {"Duplicate Layer", false}, {"Delete Layer", true},
                     {"Flatten Image", true}, {"Ungroup", true}, {"Merge Down", false}, {"Add Layer Mask", false},
                     {"Delete Layer Mask", true}});
    }
    {
        // With the group there are two layers, so Delete and Flatten become available. The group
        // is the active layer: it can be ungrouped, but not duplicated or merged down.
        Menu_Rig r;
        r.picture();
        update(r.s, msg::Layer_New{Layer_Kind::Group});
        expect_rows(r, "Layer",
                    {{"Duplicate Layer", true}, {"Merge Down", true}, {"Ungroup", false}, {"Delete Layer", false},
                     {"Flatten Image", false}});
    }
    {
        // A layer holds one mask, so the two mask items are never enabled together.
        Menu_Rig r;
        r.picture();
        update(r.s, msg::Mask_Add{});
        expect_rows(r, "Layer", {{"Add Layer Mask", true}, {"Delete Layer Mask", false}});
    }
}

TEST(Paint_Menus, ViewSwitchesShowTheirMarksAndAreKept) {
    testkit::Temp_Dir dir;
    // The switch messages below write the settings file. This has to come before them, so that the
    // file lands in the temporary folder and not in the user's own configuration.
    setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
    Menu_Rig r;
    // Start values are set by hand, so the marks do not depend on the program's defaults.
    r.s.rulers = true;
    r.s.task_bar = false;
    r.s.pixel_grid = true;
    r.open("View");
    // An item that is on carries the Checked state, which is read from the node and not from a
    // drawn mark.
    auto checked = [&](std::string_view label) {
        const veska::Node_Data* d = veska::node_get(r.t(), r.find(label));
        return d && veska::has_state(*d, veska::A11y_State::Checked);
    };
    EXPECT_TRUE(checked("Rulers"));
    EXPECT_FALSE(checked("Task Bar"));
    EXPECT_TRUE(checked("Pixel Grid"));
    EXPECT_FALSE(checked("Zoom In")) << "a plain item carries no mark";

    // Rulers go from on to off and the task bar from off to on, while the pixel grid is left as it
    // was.
    update(r.s, msg::Show_Rulers{});
    update(r.s, msg::Task_Bar_Toggle{});
    r.build();
    EXPECT_FALSE(checked("Rulers"));
    EXPECT_TRUE(checked("Task Bar"));
    std::ifstream in(dir.path / "tanvo" / "paint.conf");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The whole file is compared, with its heading and the order of its lines. The untouched pixel
    // grid is written too, so a new setting in the file has to be added here.
    EXPECT_EQ(text, "# Tanvo Paint\nrulers = false\npixel_grid = true\ntask_bar = true\n")
        << "the switches are kept for the next start";
}

TEST(Paint_Menus, ImageItemsSendTheirChangesAndCropWaitsForASelection) {
    Menu_Rig r;
    r.picture();
    expect_rows(r, "Image",
                {{"Image Size\u2026", false}, {"Canvas Size\u2026", false}, {"Crop to Selection", true},
                 {"Mode", false}, {"Rotate 90\u00b0 Clockwise", false}, {"Flip Vertical", false}});
    // Drops whatever opening the menu sent, so that exactly one message is left to check after the
    // click.
    r.take();
    r.click(r.centre(r.find("Rotate 90\u00b0 Clockwise")));
    r.build();
    const auto sent = r.take();
    ASSERT_EQ(sent.size(), 1u);
    // Changes to the whole picture are wrapped: the outer message is msg::Image and the change
    // itself is the alternative inside it, hence the two lookups.
    const auto* image = std::get_if<msg::Image>(&sent[0]);
    ASSERT_NE(image, nullptr);
    const auto* turn = std::get_if<msg::Turn_Image>(&image->m);
    ASSERT_NE(turn, nullptr);
    EXPECT_EQ(turn->turn, imagecore::Turn::Right);
    // The turn was only looked at and not applied. Selecting everything is the one change that
    // makes the crop available.
    update(r.s, msg::Select_All{});
    expect_rows(r, "Image", {{"Crop to Selection", false}});
}

// Edit's fills act on the picture with or without a selection; Clear waits for one, and
// Delete clears it as the item does.
TEST(Paint_Menus, FillsNeedAPictureAndClearASelection) {
    Menu_Rig r;
    r.picture();
    expect_rows(r, "Edit",
                {{"Fill with Foreground Colour", false}, {"Fill with Background Colour", false}, {"Clear", true}});
    r.take();
    r.click(r.centre(r.find("Fill with Background Colour")));
    r.build();
    auto sent = r.take();
    ASSERT_EQ(sent.size(), 1u);
    const auto* fill = std::get_if<msg::Fill_With>(&sent[0]);
    ASSERT_NE(fill, nullptr);
    // Both fill items send the same message type; the flag tells the background from the
    // foreground.
    EXPECT_TRUE(fill->bg);

    update(r.s, msg::Select_All{});
    expect_rows(r, "Edit", {{"Clear", false}});
    r.click(r.centre(r.find("Clear")));
    r.build();
    sent = r.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<msg::Clear_Sel>(sent[0]));
    // The item's message was taken but not applied, so the selection still exists and the key has
    // something to clear.
    r.key(platform::Key::Delete);
    sent = r.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<msg::Clear_Sel>(sent[0])) << "the menu closed, the key reaches the window";
}

// The size dialog: Enter activates Change, dismissing sends the cancel, and the canvas
// dialog shows the nine places with the chosen one marked.
TEST(Paint_Menus, SizeDialogAnswersEnterAndEscape) {
    Menu_Rig r;
    r.picture();
    // The flag chooses between the two dialogs: false asks for the picture's size, true for the
    // canvas's.
    update(r.s, msg::Image{msg::Size_Ask{false}});
    r.build();
    r.build();
    EXPECT_NE(r.find("Image Size"), veska::Node{});
    const veska::Node now = r.find("Now 32 \u00d7 24 pixels.");
    r.click(r.centre(now));  // away from the fields, which take Enter themselves
    r.take();
    r.key(platform::Key::Enter);
    auto sent = r.take();
    // Only the type of `want` matters; its value is never compared.
    auto is = [](const std::vector<Msg>& v, auto want) {
        for (const Msg& m : v)
            if (const auto* i = std::get_if<msg::Image>(&m); i && std::holds_alternative<decltype(want)>(i->m))
                return true;
        return false;
    };
    EXPECT_TRUE(is(sent, msg::Size_Do{})) << "Enter activates the default button";
    // Size_Do was not applied, so the dialog is still open, and this message turns it into the
    // canvas one.
    update(r.s, msg::Image{msg::Size_Ask{true}});
    r.build();
    r.build();
    EXPECT_NE(r.find("Canvas Size"), veska::Node{});
    const auto texts = veska_test::tree_texts(r.t(), true);
    // The marks are compared as a ratio, because a mark may appear more than once in the listing.
    // If the chosen one is listed twice, the other eight places must give 16 dots.
    const auto chosen = std::ranges::count(texts, "\u25cf");
    EXPECT_GT(chosen, 0);
    EXPECT_EQ(std::ranges::count(texts, "\u00b7"), 8 * chosen) << "one place of nine is chosen";
    r.take();
    r.key(platform::Key::Escape);
    sent = r.take();
    EXPECT_TRUE(is(sent, msg::Size_Cancel{})) << "dismissing cancels";
}

// The Filter menu opens each filter's dialog; once one was applied Again names it. The
// dialog shows the filter's controls, Enter is OK and Escape cancels.
TEST(Paint_Menus, FilterItemsOpenTheirDialogAndAgainNamesTheLast) {
    Menu_Rig r;
    r.picture();
    expect_rows(r, "Filter", {{"Again", true}, {"Pixelate\u2026", false}});
    r.take();
    r.click(r.centre(r.find("Pixelate\u2026")));
    const auto sent = r.take();
    ASSERT_EQ(sent.size(), 1u);
    const auto* f = std::get_if<msg::Filter>(&sent[0]);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(std::holds_alternative<msg::Filter_Ask>(f->m));
    EXPECT_EQ(std::get<msg::Filter_Ask>(f->m).kind, imagecore::Filter_Effect::Pixelate);

    // The click's message was not applied, so no dialog is open yet. This one opens a filter with
    // several controls, and the labels below include the values it starts with.
    update(r.s, msg::Filter{msg::Filter_Ask{imagecore::Filter_Effect::Unsharp_Mask}});
    r.build();
    r.build();
    for (std::string_view label : {"Amount", "Radius", "Threshold", "80 %", "2.0 px", "OK"})
        EXPECT_NE(r.find(label), veska::Node{}) << label;
    // Each call takes the whole queue, so a second question about the same key press would find
    // nothing.
    auto sends = [&](auto want) {
        for (const Msg& m : r.take())
            if (const auto* g = std::get_if<msg::Filter>(&m); g && std::holds_alternative<decltype(want)>(g->m))
                return true;
        return false;
    };
    r.take();
    r.key(platform::Key::Enter);
    EXPECT_TRUE(sends(msg::Filter_Ok{})) << "Enter is OK";
    // Filter_Ok was only read from the queue, so the dialog is still open to receive Escape.
    r.key(platform::Key::Escape);
    EXPECT_TRUE(sends(msg::Filter_Cancel{})) << "Escape cancels";
    // Now the message is applied, and only this makes the menu's first item name a filter.
    update(r.s, msg::Filter{msg::Filter_Ok{}});
    expect_rows(r, "Filter", {{"Again: Unsharp Mask", false}});
}

// The unsaved-changes question names the picture; Escape cancels. Built after the New
// picture dialog that can ask it, it stands in front of it.
TEST(Paint_Menus, TheQuestionNamesThePictureAndEscapeCancels) {
    Menu_Rig r;
    r.picture();
    // The new layer gives the picture an unsaved change. Creating another one then opens the
    // question instead of replacing the picture at once.
    update(r.s, msg::Layer_New{Layer_Kind::Pixels});
    update(r.s, msg::New_Picture{msg::New_Ask{}});
    update(r.s, msg::New_Create{});
    ASSERT_TRUE(r.s.ask_open);
    // Set by hand so that the dialog and the question are both built, which is the case where it
    // matters who receives Escape.
    r.s.new_open = true;  // both at once
    r.build();
    r.build();
    EXPECT_NE(r.find("Save the changes to \u201cUntitled\u201d?"), veska::Node{});
    EXPECT_NE(r.find("If you don't, they're gone."), veska::Node{});
    EXPECT_NE(r.find("New picture"), veska::Node{});
    const auto dialogs = r.overlays();
    ASSERT_GE(dialogs.size(), 2u);
    r.take();
    r.key(platform::Key::Escape);
    // Stays false when no answer is sent at all, so a key that went to the dialog behind fails the
    // test too.
    bool cancelled = false;
    for (const Msg& m : r.take())
        if (const auto* a = std::get_if<msg::Answered>(&m)) cancelled = a->a == Answer::Cancel;
    EXPECT_TRUE(cancelled) << "Escape answers the question in front";
}

// Every shortcut text a menu shows is a chord the window binds, in the toolkit's spelling.
TEST(Paint_Menus, ShortcutTextsAreBoundChords) {
    // Menus show the sign itself where the bindings spell it out. "Ctrl++" loses its last two
    // characters and gains "+Plus", giving "Ctrl+Plus". A replaced text ends in a letter, or in
    // "_R" or "_L", so no later pair matches it again.
    auto spelled = [](std::string text) {
        for (auto [shown, bound] : {std::pair{"++", "+Plus"}, {"+-", "+Minus"}, {"+]", "+Bracket_R"},
                                    {"+[", "+Bracket_L"}})
            if (text.ends_with(shown)) text = text.substr(0, text.size() - 2) + bound;
        return text;
    };
    // A chord may be bound in either of two tables, the window's key bindings or the keys that
    // choose a tool.
    auto bound = [](std::string_view chord) {
        for (const Key_Binding& k : key_bindings())
            if (k.keys == chord) return true;
        return std::ranges::find(TOOL_KEYS, chord) != TOOL_KEYS.end();
    };
    int seen = 0;
    for (std::string_view menu : {"File", "Edit", "Image", "Layer", "Select", "Filter", "View", "Help"}) {
        Menu_Rig r;
        r.picture();
        r.open(menu);
        for (const std::string& text : veska_test::tree_texts(r.t(), true)) {
            // Picks out the texts that look like shortcuts: those beginning with a modifier, and
            // single capital letters. Named keys without a modifier, such as Delete, are passed
            // over.
            const bool chord = text.starts_with("Ctrl+") || text.starts_with("Shift+") || text.starts_with("Alt+") ||
                               (text.size() == 1 && text[0] >= 'A' && text[0] <= 'Z');
            if (!chord) continue;
            ++seen;
            EXPECT_TRUE(bound(spelled(text))) << menu << ": " << text;
        }
    }
    // Without this count the test would pass if no shortcut text were recognised.
    EXPECT_GE(seen, 30) << "the menus show their shortcut texts";
}

// The colour panel: a plain colour's swatch clicked becomes the edited colour and the hex
// field shows its digits; the swatches name themselves.
TEST(Paint_Colour_Panel, APlainSwatchSetsTheColourAndTheFieldShowsIt) {
    // No picture is made here: the colour panel works without one.
    Menu_Rig r;
    r.build();
    r.build();
    EXPECT_FALSE(r.disabled("Edit the foreground colour"));
    EXPECT_FALSE(r.disabled("Hex colour"));
    r.click(r.centre(r.find("#1E88E5")));
    // The click only queues its message; the state changes once it is applied here.
    for (Msg& m : r.take()) update(r.s, std::move(m));
    r.build();
    EXPECT_EQ(r.s.hex_text, "1E88E5");
    // Reads the text held by the field itself and not the state's copy, so the test sees whether
    // the view passed the new digits on. The fallback text makes a missing field readable in the
    // failure.
    auto field = [&] {
        const veska::Text_Input_State* st = veska::text_input_state(r.t(), r.find("Hex colour"));
        return st && st->value ? std::string(veska::text_view(*st->value)) : std::string("(no field)");
    };
    EXPECT_EQ(field(), "1E88E5") << "the field shows the new digits";
    // Digits the field refuses are replaced by the colour's own.
    update(r.s, msg::Hex_Set{"12345"});
    // Five digits do not make a colour, so the colour stays as it was and its six digits return to
    // the field.
    r.build();
    EXPECT_EQ(field(), "1E88E5");
}

// The recent colours: no row before a stroke used one; then a swatch per colour, newest
// first, named by its digits, and a click makes it the edited colour.
TEST(Paint_Colour_Panel, RecentColoursShowOnceUsedAndAreChosenByAClick) {
    Menu_Rig r;
    r.build();
    r.build();
    const auto texts = [&] { return veska_test::tree_texts(r.t(), true); };
    const auto before = texts();
    EXPECT_EQ(std::ranges::find(before, "Recent"), before.end());
    // Recent colours are kept in encoded sRGB. The green of 0.5 is 127.5 of 255, rounded to 128 or
    // hex 80, hence the name #FF8000.
    r.s.recent_colours = {{1, 0.5f, 0, 1}, {0, 0, 1, 1}};
    r.build();
    const auto all = texts();
    const auto orange = std::ranges::find(all, "#FF8000"), blue = std::ranges::find(all, "#0000FF");
    ASSERT_NE(std::ranges::find(all, "Recent"), all.end());
    ASSERT_NE(orange, all.end());
    ASSERT_NE(blue, all.end());
    EXPECT_LT(orange - all.begin(), blue - all.begin()) << "the newest first";
    r.click(r.centre(r.find("#FF8000")));
    for (Msg& m : r.take()) update(r.s, std::move(m));
    EXPECT_EQ(r.s.hex_text, "FF8000");
    // 0.5 decodes to about 0.2140, while the rounded digit 80 would give about 0.2159. The
    // tolerance tells them apart, so the swatch has to pass on its exact colour and not the one
    // read back from its name.
    EXPECT_NEAR(r.s.fg[1], veska::srgb_decode(0.5f), 1e-4) << "kept in linear light";
}

}  // namespace menu_test
