// The tray thread's bookkeeping, properties, icons and menus, driven through its
// procedures with messages made here; the bus itself is tray_bus_test.cpp's.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/tanvo_shell/core/state.hpp"
#include "apps/tanvo_shell/tray/tray.hpp"
#include "testkit/cost.hpp"
#include "testkit/testkit.hpp"

using namespace tanvo_shell;
using dbus::Value;

namespace {

// Builds a signal the way the handlers would receive it. The sender is filled in afterwards
// because the handlers judge a signal by it, so each test picks its own: the watcher's owner, the
// bus or a stranger.
dbus::Message signal_from(std::string sender, std::string interface, std::string member, std::vector<Value> body) {
    dbus::Message m =
        dbus::signal_message("/StatusNotifierWatcher", std::move(interface), std::move(member), std::move(body));
    m.sender = std::move(sender);
    return m;
}

// Collects the posted messages of one type; they land in `posted` because these pumps have no job.
// Matches are moved out but the vector is not cleared, so a later call counts the earlier ones
// again, though their contents may be gone.
template <class M>
std::vector<M> posted(Tray_Pump& p) {
    std::vector<M> out;
    for (Msg& m : p.posted)
        if (auto* x = std::get_if<M>(&m)) out.push_back(std::move(*x));
    return out;
}

// One (iiay) entry. The byte count is given apart from the sides so that a test can make them
// disagree, and `fill` marks the pixels so that the winner can be told from its first byte.
Value pixmap(int w, int h, std::size_t bytes, std::uint8_t fill = 0) {
    dbus::Bytes b(bytes, fill);
    return dbus::Struct{{Value(std::int32_t(w)), Value(std::int32_t(h)), Value(std::move(b))}};
}
// The element signature is written out because an empty list, as in the tooltips below, has no
// item to take it from.
Value pixmaps(std::vector<Value> items) {
    return dbus::Array{.sig = "(iiay)", .items = std::move(items)};
}

}  // namespace

// The split is at the first "/" past the first byte, so a path keeps all its later slashes. A key
// without such a slash is the service as a whole and gets the default path.
TEST(TrayHost, RegistrationKeysSplitIntoServiceAndPath) {
    struct Case {
        std::string_view key, service, path;
    };
    // The fourth key has its only slash at byte 0, which doesn't count, so the whole key becomes
    // the service. The empty key gives an empty service rather than a failure.
    const Case cases[] = {
        {":1.5/org/ayatana/NotificationItem/x", ":1.5", "/org/ayatana/NotificationItem/x"},
        {":1.5/StatusNotifierItem", ":1.5", "/StatusNotifierItem"},
        {"org.kde.StatusNotifierItem-42-1", "org.kde.StatusNotifierItem-42-1", "/StatusNotifierItem"},
        {"/StatusNotifierItem", "/StatusNotifierItem", "/StatusNotifierItem"},
        {"", "", "/StatusNotifierItem"},
    };
    for (const Case& c : cases) {
        Item_Address a = item_address(c.key);
        EXPECT_EQ(a.service, c.service) << c.key;
        EXPECT_EQ(a.path, c.path) << c.key;
    }
}

// Adding the same key twice must leave one item, or its icon would show twice. Ids come from
// `last_id`, which pump_clear leaves alone, so a late message for an old id can't hit a newer
// item.
TEST(TrayHost, ARepeatedKeyIsOneItemAndIdsAreNeverReused) {
    Tray_Pump p;
    pump_add(p, ":1.5/StatusNotifierItem");
    pump_add(p, ":1.5/StatusNotifierItem");
    pump_add(p, "org.example.Item");
    ASSERT_EQ(p.items.size(), 2u);
    EXPECT_EQ(p.items[0]->id, 1);
    EXPECT_EQ(p.items[0]->owner, ":1.5") << "a unique name is its own owner";
    EXPECT_EQ(p.items[1]->id, 2);
    EXPECT_EQ(p.items[1]->owner, "") << "a well-known name's owner is asked of the bus";
    pump_clear(p);
    EXPECT_EQ(posted<Tray_Item_Gone>(p).size(), 2u);
    // The same key comes back after the clear as a new item: 1 and 2 are spent, so it gets 3.
    pump_add(p, ":1.5/StatusNotifierItem");
    ASSERT_EQ(p.items.size(), 1u);
    EXPECT_EQ(p.items[0]->id, 3) << "ids count on across a watcher's restart";
}

// Drives the three signal handlers with right and wrong senders in turn. Each spoofed signal is
// followed by a check that items, watcher and posts are as before, then the genuine one shows that
// the same content does work.
TEST(TrayHost, WatcherSignalsCountOnlyFromTheWatchersOwnerAndTheBus) {
    Tray_Pump p;
    p.watcher = ":1.7";
    // Only fills the handlers' first parameter; their state comes through the user pointer, which
    // is the pump.
    dbus::Connection c;
    const std::string w(watcher_name);
    // Anyone may send a signal with the watcher's interface; only its owner's count.
    auto registered = [&](std::string sender, std::string key) {
        on_item_registered(c, signal_from(sender, w, "StatusNotifierItemRegistered", {Value(key)}), &p);
    };
    auto unregistered = [&](std::string sender, std::string key) {
        on_item_unregistered(c, signal_from(sender, w, "StatusNotifierItemUnregistered", {Value(key)}), &p);
    };
    registered(":1.9", ":1.9/StatusNotifierItem");
    EXPECT_TRUE(p.items.empty()) << "a spoofed registration adds nothing";
    registered(":1.7", ":1.5/StatusNotifierItem");
    ASSERT_EQ(p.items.size(), 1u);
    // Marks the item's menu as open, so that the removal further down has something to forget.
    p.open_menu = p.items[0]->id;

    unregistered(":1.9", ":1.5/StatusNotifierItem");
    EXPECT_EQ(p.items.size(), 1u) << "a spoofed ItemUnregistered changes nothing";
    EXPECT_TRUE(posted<Tray_Item_Gone>(p).empty());

    // A NameOwnerChanged that does not come from the bus itself would empty the tray.
    dbus::Message spoof = signal_from(":1.9", "org.freedesktop.DBus", "NameOwnerChanged",
                                      {Value(w), Value(std::string(":1.7")), Value(std::string())});
    // The body is the same as that of the genuine signal below; only the sender differs, so the
    // sender alone must decide.
    on_name_owner_changed(c, spoof, &p);
    EXPECT_EQ(p.items.size(), 1u);
    EXPECT_EQ(p.watcher, ":1.7");

    unregistered(":1.7", "other");
    EXPECT_EQ(p.items.size(), 1u) << "an unknown key";
    unregistered(":1.7", ":1.5/StatusNotifierItem");
    EXPECT_TRUE(p.items.empty());
    // Removing the item whose menu is open also resets `open_menu`, or it would go on naming an
    // item that no longer exists.
    EXPECT_EQ(p.open_menu, 0);
    ASSERT_EQ(posted<Tray_Item_Gone>(p).size(), 1u);

    registered(":1.7", ":1.5/StatusNotifierItem");
    // The arguments are name, old owner and new owner. An empty new owner means that nobody holds
    // the watcher's name now.
    dbus::Message gone = signal_from("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                     {Value(w), Value(std::string(":1.7")), Value(std::string())});
    on_name_owner_changed(c, gone, &p);
    EXPECT_TRUE(p.items.empty()) << "the watcher went: every item goes";
    EXPECT_EQ(p.watcher, "");
    // One from the unregistration and one from the watcher's going: posted() leaves earlier
    // messages in the vector, so the count is a running total.
    EXPECT_EQ(posted<Tray_Item_Gone>(p).size(), 2u);
}

// Fills the channel without a reader. The 65 sends must not block, the last must be lost and not
// overwrite an older one, and the loss is told once on standard error.
TEST(TrayHost, TheSixtyFifthRequestIsDroppedWithOneLine) {
    auto link = channel_make<Tray_Request>(tray_capacity);
    ASSERT_TRUE(link);
    // Capturing has to begin before the sends, as the line is written during the 65th.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 65; ++i) tray_send(link.get(), {.kind = std::uint8_t(Tray_Request_Kind::Activate), .item = i});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tanvo-shell: the tray is behind; a request was dropped\n");
    for (int i = 0; i < 64; ++i) {
        auto r = channel_take(*link);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->item, i) << "the first 64 in order";
    }
    // Empty after 64 takes, so the 65th request was not stored anywhere.
    EXPECT_FALSE(channel_take(*link));
    tray_send(nullptr, {});  // no link: nothing
}

// Two request kinds that depend on the pump's state rather than on the bus. Closing must work
// without finding the item, since it may have gone while its menu was open.
TEST(TrayHost, CloseForAGoneItemStillForgetsTheMenuAndTintRepostsIdleItems) {
    Tray_Pump p;
    p.open_menu = 9;
    pump_request(p, {.kind = std::uint8_t(Tray_Request_Kind::Menu_Close), .item = 9});
    EXPECT_EQ(p.open_menu, 0);
    pump_add(p, ":1.5/a");
    pump_add(p, ":1.5/b");
    p.items[0]->fetching = false;  // read; the second still being read
    // The item still being read is passed over, so just one change is posted. The new tint is
    // stored in the pump as well.
    pump_request(p, {.kind = std::uint8_t(Tray_Request_Kind::Tint), .tint = {1, 0, 0, 1}});
    auto changed = posted<Tray_Item_Changed>(p);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].item->id, p.items[0]->id);
    EXPECT_EQ(p.tint, (std::array<float, 4>{1, 0, 0, 1}));
    // Nothing is checked afterwards: the test passes if the call returns without harm.
    pump_request(p, {.kind = 8});  // unknown kinds are skipped
}

// Each pixmap has its own fill value, so the first byte of the result names the one chosen. A
// refused pixmap leaves a width of 0.
TEST(TrayIcons, ThePixmapOfTheLargestAreaWinsAndUnsoundOnesAreSkipped) {
    // The areas are 256, 484 and 400. The largest stands in the middle, so that taking just the
    // first or the last would fail.
    Pixmap px = read_pixmap(
        pixmaps({pixmap(16, 16, 16 * 16 * 4, 1), pixmap(22, 22, 22 * 22 * 4, 2), pixmap(20, 20, 20 * 20 * 4, 3)}));
    EXPECT_EQ(px.width, 22);
    ASSERT_EQ(px.bytes.size(), 22u * 22 * 4);
    EXPECT_EQ(px.bytes[0], 2);
    // Both have 16 pixels and 64 bytes, so only their order can decide.
    px = read_pixmap(pixmaps({pixmap(8, 2, 64, 1), pixmap(4, 4, 64, 2)}));
    EXPECT_EQ(px.bytes[0], 1) << "equal areas: the first";
    // The byte count fits the sides here, so the limit of 512 a side is the one thing that refuses
    // it.
    px = read_pixmap(pixmaps({pixmap(600, 600, 600 * 600 * 4, 1)}));
    EXPECT_EQ(px.width, 0) << "a 600-pixel pixmap is refused even alone";
    // The first needs 64 bytes and has 63. The second's 0 bytes agree with its 0 pixels, so the
    // side itself must be checked. The third has the bytes of a 4 × 4 pixmap but a negative width.
    px = read_pixmap(pixmaps({pixmap(4, 4, 63, 1), pixmap(0, 4, 0), pixmap(-4, 4, 64)}));
    EXPECT_EQ(px.width, 0) << "byte counts that don't match, empty and negative sides";
    px = read_pixmap(Value(std::string("no")));
    EXPECT_EQ(px.width, 0);
}

// Checks the conversion by itself and then through pump_icon, which must give the same bytes.
TEST(TrayIcons, ArgbBecomesRgbaExactly) {
    // Two pixels with unlike channels, so a swap would show. The first, 80 10 20 30, becomes 10 20
    // 30 80; its colours stay as they are although its alpha is only 0x80, so nothing is
    // multiplied or divided by alpha.
    const std::uint8_t argb[] = {0x80, 0x10, 0x20, 0x30, 0xff, 0x00, 0xc0, 0x01};
    std::uint8_t rgba[8] = {};
    argb_to_rgba(argb, rgba);
    const std::uint8_t want[] = {0x10, 0x20, 0x30, 0x80, 0x00, 0xc0, 0x01, 0xff};
    EXPECT_TRUE(std::equal(std::begin(rgba), std::end(rgba), std::begin(want)));
    Tray_Pump p;
    // With no icon name the pump goes straight to this 2 × 1 pixmap.
    Pixmap px{2, 1, {argb, argb + 8}};
    veska::Image img = pump_icon(p, "", "", px);
    ASSERT_EQ(img.width, 2);
    EXPECT_EQ(img.version, 1u);
    EXPECT_TRUE(std::equal(img.pixels.begin(), img.pixels.end(), std::begin(want)));
}

// Tags go, entities are decoded, and the outer white space is trimmed after the tags, as " x "
// inside <i> shows.
TEST(TrayIcons, MarkupIsStrippedToPlainText) {
    struct Case {
        std::string_view in, out;
    };
    // In "&amp;lt;" the ampersand is decoded first and the "&lt;" it leaves is decoded too. A lone
    // ">" is dropped and its two spaces stay. A byte that isn't UTF-8 becomes U+FFFD, and an
    // unclosed tag takes the rest of the text with it.
    const Case cases[] = {
        {"<b>Mail</b>", "Mail"},
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&amp;lt;", "<"},
        {"a > b", "a  b"},
        {"  <i> x </i>\n", "x"},
        {"1 &lt; 2 &gt; 0", "1 < 2 > 0"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
        {"<unclosed tag", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(strip_markup(c.in), c.out) << c.in;
}

// Applies three values in turn to the same item, so that each step also shows what is left over
// from the one before.
TEST(TrayIcons, PropertiesAreReadWithTheirTypesAndTheTooltipJoined) {
    Pump_Item item;
    // An old title that the first dictionary doesn't mention; it must be gone afterwards.
    item.title = "old";
    // In an a{sv} dictionary each value is wrapped in a variant, so the reader has to unwrap it
    // before looking at its type.
    auto entry = [](std::string k, Value v) {
        return dbus::Dict_Entry{Value(std::move(k)), dbus::variant(std::move(v))};
    };
    dbus::Dict d{.key_sig = "s", .value_sig = "v"};
    d.entries.push_back(entry("Id", Value(std::string("mail"))));
    d.entries.push_back(entry("Status", Value(std::int32_t(3))));  // no string: empty
    d.entries.push_back(
        entry("ToolTip", dbus::Struct{{Value(std::string("")), pixmaps({}), Value(std::string("<b>Mail</b>")),
                                       Value(std::string("Tom &amp; Jerry"))}}));
    d.entries.push_back(entry("Menu", dbus::object_path("/")));
    d.entries.push_back(entry("ItemIsMenu", Value(true)));
    ASSERT_TRUE(pump_apply_props(item, Value(d)));
    EXPECT_EQ(item.id_text, "mail");
    EXPECT_EQ(item.title, "") << "every property is reset first";
    EXPECT_EQ(item.status, "");
    EXPECT_EQ(item.tooltip, "Mail\nTom & Jerry");
    EXPECT_EQ(item.menu, "") << "a menu at \"/\" is none";
    EXPECT_TRUE(item.item_is_menu);

    // Without a title the tooltip is the body alone; joining blindly would give "\nbody".
    dbus::Dict only_body{.key_sig = "s", .value_sig = "v"};
    only_body.entries.push_back(entry("ToolTip", dbus::Struct{{Value(std::string("")), pixmaps({}),
                                                               Value(std::string("")), Value(std::string("body"))}}));
    only_body.entries.push_back(entry("Menu", dbus::object_path("/Menu")));
    ASSERT_TRUE(pump_apply_props(item, Value(only_body)));
    EXPECT_EQ(item.tooltip, "body") << "no leading line feed";
    EXPECT_EQ(item.menu, "/Menu");
    // A value of the wrong type must be refused before the reset, so the menu path from the last
    // good dictionary is still there.
    EXPECT_FALSE(pump_apply_props(item, Value(std::string("no dictionary"))));
    EXPECT_EQ(item.menu, "/Menu");
}

// Every file that must be refused is offered with a green 1 × 1 fallback, so a green result proves
// the refusal. The two measured cases also bound the memory used, since reading first and refusing
// later would give the same picture.
TEST(TrayIcons, IconFilesArePickedOnlyWhenSmallRegularAndOfSaneSize) {
    testkit::Temp_Dir dir("tray-icons");
    Tray_Pump p;
    // The bytes are in ARGB order, so ff 00 ff 00 comes out of pump_icon as the 00 ff 00 ff that
    // `green` looks for.
    const Pixmap fallback{1, 1, {0xff, 0x00, 0xff, 0x00}};  // opaque green
    auto green = [](const veska::Image& img) {
        return img.width == 1 && img.pixels == std::vector<std::uint8_t>{0x00, 0xff, 0x00, 0xff};
    };

    // A 1 GiB sparse file: refused by its size, nothing read into memory.
    const std::string big = (dir.path / "big.png").string();
    {
        int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data, so the test needs no real gigabyte on disk.
        ASSERT_EQ(::ftruncate(fd, off_t(1) << 30), 0);
        ::close(fd);
    }
    auto cost = testkit::cost_of([&] { EXPECT_TRUE(green(pump_icon(p, big, "", fallback))); });
    // 16 MiB is far below the file's 1 GiB, so reading even a small part of it into memory would
    // show.
    EXPECT_LT(cost.peak_bytes, std::int64_t(16) << 20);

    // A PNG whose header claims 100000 × 100000 pixels: refused before decoding.
    std::vector<std::uint8_t> png = {0x89, 'P',  'N', 'G', '\r', '\n', 0x1a, '\n', 0,    0,    0,
                                     13,   'I',  'H', 'D', 'R',  0x00, 0x01, 0x86, 0xa0, 0x00, 0x01,
                                     0x86, 0xa0, 8,   6,   0,    0,    0,    0,    0,    0,    0};
    const std::string huge = (dir.path / "huge.png").string();
    // Only a few dozen bytes are written, well under the file size limit, so it has to be the
    // pixel limit that stops this one.
    std::ofstream(huge, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    cost = testkit::cost_of([&] { EXPECT_TRUE(green(pump_icon(p, huge, "", fallback))); });
    // Decoded at four bytes a pixel, the claimed picture would take 40 GB.
    EXPECT_LT(cost.peak_bytes, std::int64_t(16) << 20);

    // A FIFO would block the thread: it is not opened.
    const std::string fifo = (dir.path / "fifo.png").string();
    // Opening a FIFO for reading waits for a writer, and there is none here, so a mistake would
    // make this test hang rather than fail.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_TRUE(green(pump_icon(p, fifo, "", fallback)));

    // A sound small icon file is taken.
    veska::Image red;
    // Four pixels wide against the fallback's one, so the width alone tells which was used.
    red.width = red.height = 4;
    red.pixels.assign(4 * 4 * 4, 0);
    for (std::size_t i = 0; i < red.pixels.size(); i += 4) red.pixels[i] = 255, red.pixels[i + 3] = 255;
    auto encoded = veska::image_encode_png(red);
    ASSERT_TRUE(encoded);
    const std::string small = (dir.path / "small.png").string();
    std::ofstream(small, std::ios::binary)
        .write(reinterpret_cast<const char*>(encoded->data()), std::streamsize(encoded->size()));
    veska::Image got = pump_icon(p, small, "", fallback);
    EXPECT_EQ(got.width, 4);
    EXPECT_EQ(pump_icon(p, "", "", {}).width, 0) << "neither file nor pixmap";
}

// A single underscore goes, a doubled one leaves one, and one at the end is dropped. "a_b__c_" has
// all three and gives "ab_c".
TEST(TrayMenu, LabelsLoseTheirMnemonicUnderscores) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"_Open", "Open"}, {"Save __as", "Save _as"}, {"Quit_", "Quit"}, {"a_b__c_", "ab_c"}, {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(menu_label(c.in), c.out) << c.in;
}

// One layout holds a child for each rule, and the result is compared as a whole, so a child
// wrongly kept or dropped shows as well as a wrong field.
TEST(TrayMenu, ALevelIsReadWithItsPropertiesAndDefaults) {
    auto prop = [](std::string k, Value v) {
        return dbus::Dict_Entry{Value(std::move(k)), dbus::variant(std::move(v))};
    };
    // Builds one menu node: id, properties and children, wrapped in a variant as the layout's
    // child array holds them.
    auto node = [](std::int32_t id, std::vector<dbus::Dict_Entry> props, std::vector<Value> kids = {}) {
        return dbus::variant(
            dbus::Struct{{Value(id), Value(dbus::Dict{.key_sig = "s", .value_sig = "v", .entries = std::move(props)}),
                          Value(dbus::Array{.sig = "v", .items = std::move(kids)})}});
    };
    std::vector<Value> kids;
    // Its child makes this a submenu although it has no children-display property. The child, 9,
    // is not in the result, as only one level is read.
    kids.push_back(node(1, {prop("label", Value(std::string("_File"))), prop("icon-name", Value(std::string("doc")))},
                        {node(9, {})}));
    // Invisible entries are left out, even one that has a submenu.
    kids.push_back(node(2, {prop("visible", Value(false)), prop("children-display", Value(std::string("submenu")))}));
    kids.push_back(node(3, {}));
    // The type is given twice and the later value wins, so entry 4 is an ordinary one.
    kids.push_back(
        node(4, {prop("type", Value(std::string("separator"))), prop("type", Value(std::string("standard")))}));
    kids.push_back(node(5, {prop("toggle-type", Value(std::string("checkmark"))),
                            prop("toggle-state", Value(std::int32_t(1))), prop("enabled", Value(false))}));
    // A toggle-state of -1 doesn't count as checked; only the 1 of entry 5 does.
    kids.push_back(
        node(6, {prop("toggle-type", Value(std::string("radio"))), prop("toggle-state", Value(std::int32_t(-1)))}));
    // The label has the wrong type and is read as empty, while the rest of the entry still counts.
    kids.push_back(node(7, {prop("type", Value(std::string("separator"))), prop("label", Value(std::int32_t(5)))}));
    // A malformed child is skipped without spoiling its neighbours or the return value.
    kids.push_back(Value(std::string("not a struct")));
    Value layout = dbus::Struct{{Value(std::int32_t(0)), Value(dbus::Dict{.key_sig = "s", .value_sig = "v"}),
                                 Value(dbus::Array{.sig = "v", .items = std::move(kids)})}};
    std::vector<Tray_Menu_Entry> got;
    ASSERT_TRUE(read_menu_level(layout, got));
    // Fields not named here keep their defaults and are compared too, so an entry without
    // properties must be enabled, visible and no toggle.
    const std::vector<Tray_Menu_Entry> want = {
        {.id = 1, .label = "File", .icon = "doc", .submenu = true},
        {.id = 3},
        {.id = 4},
        {.id = 5, .enabled = false, .toggle = Tray_Toggle::Check, .checked = true},
        {.id = 6, .toggle = Tray_Toggle::Radio},
        {.id = 7, .separator = true},
    };
    EXPECT_EQ(got, want);
    EXPECT_FALSE(read_menu_level(Value(std::string("x")), got));
}
