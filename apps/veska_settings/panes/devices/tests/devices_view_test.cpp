// The Devices pane as drawn: the sections that follow the plugged-in devices, the
// descriptions built from the settings, the Bluetooth and printer rows and the chooser.
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/veska_settings/testing/kit.hpp"
#include "veska/tree/containers.hpp"

namespace devices_view_test {

using namespace settings_test;

namespace {

// Every text and every accessible name of the pane as built, the dialogs included.
struct Drawn {
    std::vector<std::string> texts;
    // Compares whole texts, so a sentence has to match to its last full stop and a part of one is
    // not found.
    bool has(std::string_view t) const { return std::ranges::find(texts, t) != texts.end(); }
};

// Builds the pane from nothing in a Ui of its own, so two drawings of the same State share no
// nodes and a row that has gone can't be left over from the one before.
Drawn draw(State& s) {
    veska::Ui ui;
    veska::build_begin(ui);
    veska::column(ui, {.align = veska::Align::Stretch, .flex = 1}, 1);
    devices_view(s, ui);
    veska::end(ui);
    veska::build_finish(ui);
    veska::layout(ui, {980, 6000});
    Drawn d;
    // Goes down through first and across through next until node_get finds no node. The lambda
    // gets itself as an argument because it can't name itself. The node it starts from is not
    // looked at, just what lies below it.
    auto walk = [&](auto& self, veska::Node n) -> void {
        for (veska::Node c = veska::node_get(ui.tree, n)->first; veska::Node_Data* nd = veska::node_get(ui.tree, c);
             c = nd->next) {
            if (auto* t = std::get_if<veska::Text_Kind>(&nd->kind)) d.texts.emplace_back(t->str);
            // A node with both a text and an accessible name adds two entries, so the number of
            // times a text is found is not the number of widgets.
            if (!nd->access.name.empty()) d.texts.emplace_back(nd->access.name);
            self(self, c);
        }
    };
    walk(walk, ui.tree.root);
    // The overlay has its own tree beside the root, and the dialogs' texts are found there; it may
    // be absent.
    if (veska::node_get(ui.tree, ui.tree.overlay)) walk(walk, ui.tree.overlay);
    return d;
}

// Sets loaded by hand and reads no file, so the input settings are the defaults, which is where
// "Normal" for the speed comes from.
State pane() {
    State s;
    s.pane = Pane::Devices;
    s.devices.loaded = true;
    return s;
}

TEST(Devices_View, SectionsFollowThePluggedInDevices) {
    State s = pane();
    Drawn none = draw(s);
    EXPECT_TRUE(none.has("Normal. Nothing is plugged in yet, but this is ready for when it is."));
    EXPECT_TRUE(none.has("Mouse") && none.has("Keyboard") && none.has("Bluetooth") && none.has("Printers"));
    EXPECT_FALSE(none.has("Touchpad") || none.has("Drawing tablet") || none.has("Touchscreen"));
    // The mouse section is there with or without a mouse, while the touchpad, tablet and
    // touchscreen sections need a device of their kind. "tablet-pad" is a kind apart from
    // "tablet".
    s.devices.inputs = {{"mouse", "Logitech M705"}, {"mouse", "Trackball"}, {"tablet-pad", "Wacom Pad"},
                        {"touchpad", "SynPS/2 Touchpad"}};
    Drawn two = draw(s);
    EXPECT_TRUE(two.has("Normal. 2 mice."));
    EXPECT_TRUE(two.has("Touchpad"));
    EXPECT_TRUE(two.has("Normal. SynPS/2 Touchpad."));
    EXPECT_FALSE(two.has("Drawing tablet")) << "a pad alone is no tablet";
    s.devices.inputs.push_back({"tablet", "Wacom Intuos"});
    s.devices.inputs.push_back({"touchscreen", "ELAN Touch"});
    Drawn all = draw(s);
    EXPECT_TRUE(all.has("Wacom Intuos. A pen points at one place, so it belongs to one screen."));
    EXPECT_TRUE(all.has("Touchscreen"));
}

TEST(Devices_View, SpeedWordsAndLayoutTexts) {
    // The values sit on both sides of each limit: -60 is the last "Very slow", -59 to -20 is
    // "Slow", -19 to 19 "Normal", 20 to 59 "Fast", and "Very fast" starts at 60.
    struct Case {
        int speed;
        const char* word;
    } words[] = {{-100, "Very slow"}, {-60, "Very slow"}, {-59, "Slow"}, {-20, "Slow"}, {-19, "Normal"},
                 {19, "Normal"},      {20, "Fast"},       {59, "Fast"},  {60, "Very fast"}};
    for (const Case& k : words) EXPECT_EQ(dev_speed_word(k.speed), k.word) << k.speed;

    State s = pane();
    s.devices.layouts = {{"us", "", "English (US)"}, {"de", "", "German"}, {"fr", "", "French"}};
    EXPECT_TRUE(draw(s).has("Not set here, and the machine doesn't say"));
    // The machine's layout is shown as long as none is chosen here. The blank after the comma must
    // not spoil the lookup of "de". Two layouts are both named; from three on the first is named
    // and the others counted, so us,de,fr gives "2 more".
    s.devices.system_layout = "us, de";
    EXPECT_TRUE(draw(s).has("English (US) and German"));
    s.devices.system_layout = "us,de,fr";
    EXPECT_TRUE(draw(s).has("English (US) and 2 more"));
    EXPECT_FALSE(draw(s).has("At the login screen"));
    // A layout chosen here takes the place of the machine's in the text, and brings the login
    // screen's row, which has nothing to copy before that.
    s.devices.in.layout = "de";
    s.devices.inputs = {{"keyboard", "AT keyboard"}};
    Drawn d = draw(s);
    EXPECT_TRUE(d.has("German. AT keyboard."));
    EXPECT_TRUE(d.has("Use this one there"));
}

TEST(Devices_View, BluetoothRows) {
    State s = pane();
    EXPECT_TRUE(draw(s).has("The Bluetooth service isn't running, so there's nothing to show."));
    btipc::Bt& bt = s.devices.bt;
    // All three are set so that the blocked text is the one tested; without ok the pane would
    // still say that the service isn't running.
    bt.ok = bt.available = bt.blocked = true;
    Drawn blocked = draw(s);
    EXPECT_TRUE(blocked.has("Bluetooth is switched off by a switch on the machine, or by airplane mode."));
    EXPECT_FALSE(blocked.has("Add a device…"));
    bt.blocked = false;
    bt.powered = true;
    // One device for each sort of row: connected with a battery level, not connected with 255 for
    // an unknown level, and not connected with a level that is still shown. The word in front,
    // such as "Headphones", comes from the icon name.
    bt.devices = {{"AA:01", "Buds", "audio-headset", true, true, 80}, {"AA:02", "Phone", "phone", true, false, 255},
                  {"AA:03", "Old Mouse", "input-mouse", true, false, 100}};
    // The busy device is found by its address, and its row says "Connecting…" although the device
    // itself isn't connected.
    s.devices.bt_busy = "AA:02";
    Drawn on = draw(s);
    EXPECT_TRUE(on.has("On. One device is connected."));
    EXPECT_TRUE(on.has("Headphones · Connected · 80% battery"));
    EXPECT_TRUE(on.has("Phone · Connecting…")) << "no battery text for 255";
    EXPECT_TRUE(on.has("Mouse · 100% battery"));
    EXPECT_TRUE(on.has("Forget Buds"));
    // The address opens the question, and the name for its text is held separately.
    s.devices.bt_forget = "AA:02";
    s.devices.bt_forget_name = "Phone";
    EXPECT_TRUE(draw(s).has("Phone will be unpaired. To use it again you'd pair with it from the start."));
    // The devices stay in the State, but their rows must go while Bluetooth is off.
    bt.powered = false;
    Drawn off = draw(s);
    EXPECT_TRUE(off.has("Bluetooth is off, so nothing can be found or connected."));
    EXPECT_FALSE(off.has("Forget Buds"));
}

TEST(Devices_View, PrinterRows) {
    State s = pane();
    EXPECT_TRUE(draw(s).has("Asking CUPS what is set up…"));
    // Tells an empty answer from one that hasn't come; the same empty list reads "Asking CUPS"
    // before this and "No printer" after it.
    s.devices.printers_loaded = true;
    EXPECT_TRUE(draw(s).has("No printer is set up on this machine yet."));
    // Three parts in one text: the printers, the default after #default and the waiting jobs after
    // #jobs. A job is counted for the name before its last hyphen, so Lab has two and Office_Laser
    // one.
    s.devices.printers = printers_parse(
        "printer Office_Laser is idle.\n\tLocation: Room 2\nprinter Lab disabled since now - Paused\n"
        "#default\nsystem default destination: Office_Laser\n#jobs\nLab-1 x\nLab-2 x\nOffice_Laser-3 x\n");
    Drawn d = draw(s);
    EXPECT_TRUE(d.has("2 printers are set up. Adding another opens CUPS's own manager, where a driver is chosen."));
    EXPECT_TRUE(d.has("Room 2 · Ready · 1 waiting · Prints by default"));
    // Compares two counts instead of fixed numbers because a button's text may be collected twice.
    // Both printers offer a test page and one of them can still be made the default, hence the
    // factor of two.
    EXPECT_TRUE(d.has("Stopped — Paused · 2 waiting"));
    EXPECT_EQ(2 * std::ranges::count(d.texts, "Print to this one"), std::ranges::count(d.texts, "Test page"))
        << "not on the default printer";
}

TEST(Devices_View, TheChooserListsTwoHundredMatches) {
    State s = pane();
    s.devices.choosing = true;
    EXPECT_TRUE(draw(s).has("This machine has no layout list installed."));
    // 250 entries match "layout" and German doesn't. The first 200 are drawn, 0 to 199, and the
    // rest is counted from the matches, not from the list of 251: 250 - 200 = 50.
    for (int i = 0; i < 250; ++i) s.devices.layouts.push_back({"x" + std::to_string(i), "", "Layout " + std::to_string(i)});
    s.devices.layouts.push_back({"de", "", "German"});
    veska::text_set(s.devices.layout_search, "layout");
    Drawn d = draw(s);
    EXPECT_TRUE(d.has("Layout 199"));
    EXPECT_FALSE(d.has("Layout 200"));
    EXPECT_TRUE(d.has("…and 50 more. Type to find yours."));
    veska::text_set(s.devices.layout_search, "nothing like it");
    EXPECT_TRUE(draw(s).has("No layout matches that."));
}

}  // namespace

}  // namespace devices_view_test
