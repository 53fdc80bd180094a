// The desktop information card: its settings, figures sampled from the real /proc and root
// filesystem beside free and df, the amounts and uptimes it writes, and its ink.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/tanvo_shell/applets/deskinfo.hpp"
#include "apps/tanvo_shell/core/keys.hpp"
#include "apps/tanvo_shell/core/state.hpp"
#include "apps/tanvo_shell/testing/helpers.hpp"
#include "testkit/testkit.hpp"
#include "veska/surface/legible.hpp"
#include "veska/theme/theme_seed.hpp"

namespace tanvo_shell {
namespace {

// The total alone picks the unit, before any rounding: 2^40 bytes are "1.0 TiB", one byte less is
// "1024 GiB". Each number then picks its own decimals, also before rounding: 9.96 is under 10 and
// prints as "10.0", while 10.4 prints as "10". Zero is a bare "0", and a negative amount counts as
// zero.
TEST(DeskInfo, AmountsTakeTheUnitOfTheTotal) {
    struct Case {
        std::int64_t used, total;
        std::string_view text;
    } cases[] = {
        {8'000'000'000, 16'000'000'000, "7.5 / 15 GiB"},
        {0, 536'870'912, "0 / 512 MiB"},
        {0, std::int64_t(1) << 40, "0 / 1.0 TiB"},
        {0, (std::int64_t(1) << 40) - 1, "0 / 1024 GiB"},
        {-5, 0, "0 / 0 MiB"},
        {std::int64_t(9.96 * double(1 << 30)), std::int64_t(10.4 * double(1 << 30)), "10.0 / 10 GiB"},
    };
    for (const Case& c : cases) EXPECT_EQ(deskinfo_amount(c.used, c.total), c.text) << c.total;
}

// Seconds are cut off, not rounded, so 86'399.9 stays "23h 59m". 90'061 is 86'400 + 3'600 + 60 +
// 1, hence "1d 1h 1m". Leading units that are zero are left out, but the minutes remain even at 0.
TEST(DeskInfo, UptimesInDaysHoursAndMinutes) {
    struct Case {
        double s;
        std::string_view text;
    } cases[] = {{59, "0m"}, {3600, "1h 0m"}, {90'061, "1d 1h 1m"}, {86'399.9, "23h 59m"}, {-1, "0m"}};
    for (const Case& c : cases) EXPECT_EQ(deskinfo_uptime(c.s), c.text) << c.s;
}

TEST(DeskInfo, MeminfoAndStatAreRead) {
    // The meminfo cases are procfs's (Procfs.KibibytesOfAKey).
    Desk_Info d;
    // The total is the sum of the "cpu" line, 100 + 100 + 700 + 100 = 1000, and idle takes the
    // fourth and fifth numbers together, 700 + 100. The line of the single core, cpu0, adds
    // nothing.
    deskinfo_cpu_times(d, "cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 1 2 3 4 5 6 7 8\n");
    EXPECT_FALSE(d.have_cpu) << "the first sample only primes the counters";
    EXPECT_EQ(d.cpu_total, 1000u);
    EXPECT_EQ(d.cpu_idle, 800u);
    // The load comes from the differences: the total grows by 200 to 1200 and idle by 100 to 900,
    // so half the time was busy.
    deskinfo_cpu_times(d, "cpu  150 0 150 750 150 0 0 0 0 0\n");
    EXPECT_TRUE(d.have_cpu);
    EXPECT_NEAR(d.cpu, 50.0f, 1e-4);
    deskinfo_cpu_times(d, "cpu  10 0 10 10 10 0 0 0\n");  // counters went back: reprimed only
    EXPECT_NEAR(d.cpu, 50.0f, 1e-4);
    EXPECT_EQ(d.cpu_total, 40u);
    // Neither a text without a "cpu" line nor one with too few numbers may touch the stored
    // counters, or the next difference would be wrong.
    deskinfo_cpu_times(d, "intr 1 2 3 4 5 6 7 8 9\n");
    deskinfo_cpu_times(d, "cpu 1 2 3\n");
    EXPECT_EQ(d.cpu_total, 40u);
}

// A State whose configuration paths all lie in a directory of its own, so the settings of whoever
// runs the tests don't reach it.
struct Conf {
    testkit::Temp_Dir tmp;
    State s;
    Conf() {
        s.conf_dir = tmp.path.string();
        s.appearance_conf = (tmp.path / "appearance.conf").string();
        s.compositor_conf = (tmp.path / "compositor.conf").string();
    }
    void read(std::string_view text) {
        // Replaces the whole file. The temporary stream closes at the end of this statement, so
        // the text is on disk before it is read back; the 1 below is the time in nanoseconds given
        // to that read.
        std::ofstream(s.appearance_conf) << text;
        deskinfo_read_conf(s, 1);
    }
};

TEST(DeskInfo, TheSettingsAndTheirDefaults) {
    Conf c;
    struct Case {
        std::string_view text;
        bool on;
        float size;
        std::string_view screens;
    } cases[] = {
        {"", false, 1, "primary"},
        {"desktop_info = yes\n", true, 1, "primary"},
        {"desktop_info = True\n", true, 1, "primary"},
        {"desktop_info = shown\n", false, 1, "primary"},
        {"desktop_info = on\ndesktop_info_size = 3\n", true, 2, "primary"},
        {"desktop_info = 1\ndesktop_info_size = 0.5\ndesktop_info_screens = all\n", true, 0.7f, "all"},
        {"desktop_info = true\ndesktop_info_size = large\ndesktop_info_screens = HDMI-A-1, DP-2\n", true, 1,
         "HDMI-A-1, DP-2"},
        {"desktop_info = true\ndesktop_info_size = 1.25\ndesktop_info_screens =\n", true, 1.25f, "primary"},
    };
    // One State serves all the rows, so a key missing from the text must go back to its default
    // and not keep the last row's value. Sizes are held to 0.7 to 2: 3 becomes 2 and 0.5 becomes
    // 0.7, while a word such as "large" gives 1.
    for (const auto& k : cases) {
        c.read(k.text);
        EXPECT_EQ(c.s.deskinfo_on, k.on) << k.text;
        EXPECT_FLOAT_EQ(c.s.deskinfo_size, k.size) << k.text;
        EXPECT_EQ(c.s.deskinfo_outputs, k.screens) << k.text;
    }
}

TEST(DeskInfo, SwitchingOnSamplesAtOnceAndTheTickEveryOneAndAHalfSeconds) {
    Conf c;
    c.read("desktop_info = no\n");
    // 0 means never sampled; the read that switches the card on passes 1 as its time, and that
    // becomes the time of the first sample.
    EXPECT_EQ(c.s.deskinfo.sampled_at, 0);
    c.read("desktop_info = yes\n");
    EXPECT_EQ(c.s.deskinfo.sampled_at, 1);
    EXPECT_TRUE(c.s.deskinfo.keys_loaded);
    // A single sample only primes the processor counters, so there is no load to show yet.
    EXPECT_FALSE(c.s.deskinfo.have_cpu);
    // One nanosecond short of the interval nothing is sampled; at exactly the interval it is.
    deskinfo_tick(c.s, 1 + deskinfo_every_ns - 1);
    EXPECT_EQ(c.s.deskinfo.sampled_at, 1);
    deskinfo_tick(c.s, 1 + deskinfo_every_ns);
    EXPECT_EQ(c.s.deskinfo.sampled_at, 1 + deskinfo_every_ns);
    c.read("desktop_info = no\n");
    deskinfo_tick(c.s, 10 * deskinfo_every_ns);
    EXPECT_EQ(c.s.deskinfo.sampled_at, 1 + deskinfo_every_ns) << "nothing is sampled while off";
}

// The number at a 1-based place after the first word, on the first line that starts with
// line_start; -1 when no line does. For index 6 the loop reads past five words and the sixth is
// taken.
std::int64_t field(const std::string& text, std::string_view line_start, int index) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string w;
        words >> w;
        if (w != line_start) continue;
        for (int i = 1; i < index; ++i) words >> w;
        std::int64_t v = 0;
        words >> v;
        return v;
    }
    return -1;
}

TEST(DeskInfo, MemoryAndDiskAgreeWithFreeAndDf) {
    Conf c;
    // Sampled directly, without the card being switched on, and just before free and df run so
    // that the figures lie close together.
    deskinfo_sample(c.s, 1);
    const Desk_Info& d = c.s.deskinfo;
    testkit::Run_Result free = testkit::run({"free", "-b"});
    ASSERT_EQ(free.status, 0) << free.output;
    // "Mem: total used free shared buff/cache available": used is total less available.
    EXPECT_EQ(d.mem_total, field(free.output, "Mem:", 1)) << free.output;
    const std::int64_t available = field(free.output, "Mem:", 6);
    // Usage moves between the sample and the command, so it may differ by 256 MiB; the totals
    // don't move and must match exactly.
    EXPECT_NEAR(double(d.mem_used), double(d.mem_total - available), 256.0 * (1 << 20)) << free.output;
    EXPECT_EQ(d.swap_total, field(free.output, "Swap:", 1));

    testkit::Run_Result df = testkit::run({"df", "-B1", "--output=size,used", "/"});
    ASSERT_EQ(df.status, 0) << df.output;
    std::istringstream in(df.output);
    std::string header;
    // The first line holds df's column titles.
    std::getline(in, header);
    std::int64_t size = 0, used = 0;
    in >> size >> used;
    EXPECT_EQ(d.disk_total, size) << df.output;
    EXPECT_NEAR(double(d.disk_used), double(used), 256.0 * (1 << 20)) << df.output;
    EXPECT_FALSE(d.host.empty());
    EXPECT_GT(d.uptime, 0);
}

TEST(DeskInfo, BindingsAreLoadedAgainOnlyWhenAFileChanges) {
    Conf c;
    const std::string keybinds = c.s.conf_dir + "/keybinds.conf";
    // Sets the modification time by hand, so whether the file counts as changed depends on the
    // number given and not on how fast the test runs.
    auto write = [&](std::string_view text, std::int64_t mtime) {
        std::ofstream(keybinds) << text;
        timespec t[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, keybinds.c_str(), t, 0), 0);
    };
    // The argument of the binding that spawns the terminal, or "" when no binding does.
    auto terminal = [&] {
        auto found = keybinds::find(c.s.deskinfo.keys.binds, "spawn", "$terminal");
        return found.empty() ? std::string() : found[0].arg;
    };
    // With an empty file the built-in bindings apply, the terminal's among them.
    write("", 1000);
    deskinfo_sample(c.s, 1);
    EXPECT_EQ(terminal(), "$terminal");
    write("$mod+Return = spawn foot\n", 1000);
    deskinfo_sample(c.s, 2);
    EXPECT_EQ(terminal(), "$terminal") << "the same modification time: not read again";
    write("$mod+Return = spawn foot\n", 2000);
    deskinfo_sample(c.s, 3);
    EXPECT_EQ(terminal(), "") << "foot took the terminal's chord";
}

// The WCAG contrast of two luminances, the same whichever comes first: 1 for equal ones, 21 for
// black against white.
float contrast(float a, float b) {
    return (std::max(a, b) + 0.05f) / (std::min(a, b) + 0.05f);
}

TEST(DeskInfo, InkOverBusyDarkAndHighContrastBackdrops) {
    const veska::Color grey = *veska::color_parse_hex("656667");
    const float grey_y = veska::ink_luminance(grey);

    // Lows near 0.05 and highs near 0.6: no grey reaches 3 against both.
    std::vector<Desk_Band> busy(6, Desk_Band{0.05f, 0.3f, 0.6f});
    // A contrast of 3 against 0.05 needs a luminance of at least 3 * 0.10 - 0.05 = 0.25, and
    // against 0.6 at most 0.65 / 3 - 0.05, about 0.17. No single ink does both, so it goes to
    // black and a white glow and backing make up the rest.
    Desk_Ink ink = deskinfo_choose(busy, grey, 3);
    EXPECT_LT(veska::ink_luminance(ink.color), 0.001f) << "black";
    EXPECT_EQ(ink.glow.color, (veska::Color{1, 1, 1, 0.85f}));
    EXPECT_FLOAT_EQ(ink.glow.radius, 2.5f);
    EXPECT_EQ(ink.glow.passes, 3);
    EXPECT_EQ(ink.backing, (veska::Color{1, 1, 1, 0.51f}));

    // An even backdrop needs no glow. The grey's luminance is about 0.13, a contrast of only 2.6
    // against 0.02, so it is lightened just far enough: 3 * 0.07 - 0.05 = 0.16 will do.
    std::vector<Desk_Band> dark(4, Desk_Band{0.02f, 0.02f, 0.02f});
    ink = deskinfo_choose(dark, grey, 3);
    const float y = veska::ink_luminance(ink.color);
    EXPECT_GT(y, grey_y) << "a lighter grey";
    EXPECT_LT(y, grey_y * 2);
    EXPECT_GE(contrast(y, 0.02f), 3.0f);
    EXPECT_EQ(ink.glow, veska::Glow{});
    EXPECT_EQ(ink.backing, veska::Color{});

    // Mostly dark yet busy: light ink with a black glow.
    std::vector<Desk_Band> night = {{0.01f, 0.05f, 0.7f}, {0.01f, 0.05f, 0.7f}, {0.2f, 0.5f, 0.7f}};
    ink = deskinfo_choose(night, grey, 3);
    EXPECT_EQ(ink.glow.color, (veska::Color{0, 0, 0, 0.85f}));
    EXPECT_GT(veska::ink_luminance(ink.color), 0.7f);

    // High contrast asks 7 of its own ink.
    std::vector<Desk_Band> white(3, Desk_Band{0.9f, 0.95f, 1.0f});
    // Against 1.0 a contrast of 7 needs a luminance of 1.05 / 7 - 0.05 = 0.10 or less. Asked for 3
    // only, the same backdrop leaves the ink lighter than that, as the last check shows.
    ink = deskinfo_choose(white, veska::Color{0.5f, 0.5f, 0.5f, 1}, 7);
    EXPECT_GE(contrast(veska::ink_luminance(ink.color), 1.0f), 7.0f);
    EXPECT_EQ(ink.glow, veska::Glow{});
    EXPECT_LT(contrast(veska::ink_luminance(deskinfo_choose(white, grey, 3).color), 1.0f), 7.0f);

    // Without any bands there is nothing to adapt to, and the wanted colour comes back with no
    // glow or backing.
    EXPECT_EQ(deskinfo_choose({}, grey, 3), Desk_Ink{.color = grey});
}

TEST(DeskInfo, BandsAreTheTwentiethMiddleAndEightiethSamples) {
    // Unsorted on purpose. In order these are 0.0 to 1.0 in steps of 0.1, so of the places 0 to 10
    // the bands are the 2nd, 5th and 8th. A single sample serves as all three.
    std::vector<float> s = {0.9f, 0.1f, 0.5f, 0.3f, 0.7f, 0.2f, 0.4f, 0.8f, 0.6f, 0.0f, 1.0f};
    Desk_Band b = deskinfo_band(s);
    EXPECT_FLOAT_EQ(b.low, 0.2f);
    EXPECT_FLOAT_EQ(b.mid, 0.5f);
    EXPECT_FLOAT_EQ(b.high, 0.8f);
    std::vector<float> one = {0.3f};
    b = deskinfo_band(one);
    EXPECT_FLOAT_EQ(b.low, 0.3f);
    EXPECT_FLOAT_EQ(b.high, 0.3f);
}

TEST(DeskInfo, TheCardListsTheFiguresAndTheShortcuts) {
    Conf c;
    // Written before the card is switched on, because that is when the bindings are loaded.
    std::ofstream(c.s.compositor_conf) << "super_tap = menu\n";
    c.read("desktop_info = yes\n");
    Desk_Info& d = c.s.deskinfo;
    // Switching on has just sampled the real machine, so the known figures go in afterwards. No
    // swap drops its row, while a load not yet known keeps its row and shows "…".
    d.host = "box";
    d.uptime = 90'061;
    d.swap_total = 0;
    d.have_cpu = false;
    std::vector<veska::Screen> screens = {shelltest::screen("A")};
    veska::Ui ui;
    // The tag tells the view which surface to build, here the card of screen A.
    ui.surface_tag = deskinfo_key("A");
    shelltest::build_view(c.s, ui, screens, {240, 400});
    std::vector<std::string> t = shelltest::shown_texts(ui);
    auto has = [&](std::string_view x) { return std::ranges::find(t, x) != t.end(); };
    for (std::string_view x : {"S Y S T E M    I N F O", "Host:", "box", "1d 1h 1m", "RAM:", "CPU:", "…",
                               "S H O R T C U T    K E Y S", "Super", "Menu", "Super+Enter", "Terminal", "Log out"})
        EXPECT_TRUE(has(x)) << x << "\n" << testing::PrintToString(t);
    EXPECT_FALSE(has("Swap:"));
    EXPECT_FALSE(has("Search"));
    EXPECT_EQ(std::ranges::count(t, "Menu"), 1) << "with the menu tap no separate menu chord";

    // Two columns in each block: the values start at one edge, right of the widest label.
    auto box_of = [&](std::string_view text) {
        // Stays empty when the text isn't found, which the width check below catches for the first
        // value of each block.
        veska::Rect found{};
        auto walk = [&](auto& self, veska::Node n) -> void {
            // The loop goes through the siblings and the recursion into the children. If a text
            // appears more than once, the last one met is kept.
            for (const veska::Node_Data* nd; (nd = veska::node_get(ui.tree, n)); n = nd->next) {
                if (const auto* k = std::get_if<veska::Text_Kind>(&nd->kind); k && k->str == text) found = nd->abs;
                self(self, nd->first);
            }
        };
        walk(walk, ui.tree.root);
        return found;
    };
    for (const std::vector<std::string_view>& block : {std::vector<std::string_view>{"box", "1d 1h 1m", "…"},
                                                       std::vector<std::string_view>{"Menu", "Terminal", "Log out"}}) {
        const float x = box_of(block[0]).x;
        EXPECT_GT(box_of(block[0]).w, 0) << block[0];
        for (std::string_view v : block) EXPECT_FLOAT_EQ(box_of(v).x, x) << v;
    }
    const veska::Rect chord = box_of("Super+Enter"), value = box_of("Terminal");
    EXPECT_LE(chord.x + chord.w, value.x) << "the widest label ends before its value";
    EXPECT_LE(value.x + value.w, 240.0f) << "the value stays on the card";
}

}  // namespace
}  // namespace tanvo_shell
