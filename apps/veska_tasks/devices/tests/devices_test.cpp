// The machine-wide readers over fake /proc and /sys trees: processor sensors, disks with
// their sizes and sensors, interfaces, graphics adapters, and nvidia-smi as a PATH shim
// that answers, answers slowly, or hangs.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "apps/veska_tasks/devices/devices.hpp"
#include "apps/veska_tasks/testing/proc_tree.hpp"

namespace veska_tasks {
namespace {

using testing::Tree;
namespace fs = std::filesystem;

// PATH with a folder of the test's own first, for the time of one test.
struct Path_Shim {
    Tree bin;
    // Read before the constructor's body changes PATH, so the destructor can put the earlier value
    // back.
    std::string old = ::getenv("PATH") ? ::getenv("PATH") : "";
    // The test's folder comes first, so its nvidia-smi is found before an installed one. The old
    // folders stay behind it because the scripts call tools such as `sleep`.
    Path_Shim() { ::setenv("PATH", (bin.path() + ":" + old).c_str(), 1); }
    ~Path_Shim() { ::setenv("PATH", old.c_str(), 1); }
    // Writing the same name again replaces the script, which lets one test go through several
    // behaviours.
    void tool(const std::string& name, const std::string& body) const {
        bin.put(name, "#!/bin/sh\n" + body);
        // The script needs the execute permission to be started from PATH.
        fs::permissions(bin.dir.path / name, fs::perms::owner_all);
    }
};

// Gives a card only its uevent file; a test adds the load, memory and sensor files it wants.
void card(const Tree& t, const std::string& name, const std::string& uevent) {
    t.put("sys/class/drm/" + name + "/device/uevent", uevent);
}

TEST(Devices, ProcessorSensorsInListingOrder) {
    Tree t;
    EXPECT_EQ(cpu_temperature(t.path("sys")), 0.0f) << "no hwmon folder";
    t.put("sys/class/hwmon/hwmon0/name", "acpitz\n");
    t.put("sys/class/hwmon/hwmon0/temp1_input", "30000\n");
    t.put("sys/class/hwmon/hwmon1/name", "coretemp\n");  // no temp1_input: passed over
    // Still 0 with two monitors present: "acpitz" has a reading but isn't a processor sensor, and
    // "coretemp" has no reading.
    EXPECT_EQ(cpu_temperature(t.path("sys")), 0.0f);
    t.put("sys/class/hwmon/hwmon2/name", "k10temp\n");
    t.put("sys/class/hwmon/hwmon2/temp1_input", "41850\n");
    EXPECT_FLOAT_EQ(cpu_temperature(t.path("sys")), 41.85f);
}

// One fake tree covers the disks and the interfaces through `read_system_metrics`, including
// entries that must be left out.
TEST(Devices, DisksWithSizesAndSensorsAndInterfaces) {
    Tree t;
    // After the name, the third figure is the sectors read and the seventh the sectors written, so
    // sda has 8 and 16. The partition sda1 and the loop device are not whole disks and must not be
    // counted.
    t.put("proc/diskstats", "   8 0 sda 100 0 8 0 200 0 16 0 0 0 0\n   8 1 sda1 1 0 8 0 2 0 16 0 0 0 0\n"
                            " 259 0 nvme0n1 5 0 10 0 7 0 20 0 0 0 0\n   7 0 loop0 1 0 1 0 1 0 1 0 0 0 0\n");
    t.put("sys/block/sda/size", "1000\n");
    // This nested sensor isn't the one found: `first_sensor` looks for temp1_input directly inside
    // an entry, so "hwmon" itself gives nothing and the "hwmon3" of the next line does.
    t.put("sys/block/sda/device/hwmon/hwmon3/temp1_input", "41850\n");
    t.put("sys/block/sda/device/hwmon3/temp1_input", "41850\n");
    t.put("sys/block/nvme0n1/size", "garbage\n");
    t.put("sys/block/nvme0n1/device/other", "x");
    // The first figure is the bytes received and the ninth the bytes sent. The loopback is left
    // out, and so is wlan0, whose line stops after eight figures.
    t.put("proc/net/dev", "Inter-| Receive\n face |bytes\n    lo: 1 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0\n"
                          "  eth0: 2000 0 0 0 0 0 0 0 1000 0 0 0 0 0 0 0\n wlan0: 1 2 3 4 5 6 7 8\n");
    Snapshot s;
    read_system_metrics(s, {.proc = t.path("proc"), .sys = t.path("sys")});
    ASSERT_EQ(s.disks.size(), 2u);
    EXPECT_EQ(s.disks[0].name, "sda");
    EXPECT_EQ(s.disks[0].size_bytes, 512000u);
    EXPECT_FLOAT_EQ(s.disks[0].temp_c, 41.85f);
    // The reader fills running totals only; a rate needs two snapshots.
    EXPECT_EQ(s.disks[0].read_bps, 0.0f);
    EXPECT_EQ(s.disks[1].size_bytes, 0u) << "a size that doesn't parse";
    EXPECT_EQ(s.disks[1].temp_c, 0.0f) << "no hwmon entry";
    // The sums cover the two listed disks: 18 sectors read are 9216 bytes, and 36 written are
    // 18432.
    EXPECT_EQ(s.disk_read, (8u + 10u) * 512);
    EXPECT_EQ(s.disk_write, (16u + 20u) * 512);
    ASSERT_EQ(s.nets.size(), 1u);
    EXPECT_EQ(s.nets[0].name, "eth0");
    EXPECT_EQ(s.net_rx, 2000u);
    EXPECT_EQ(s.net_tx, 1000u);
    EXPECT_GT(s.mono_ns, 0);
}

TEST(Devices, GraphicsAdaptersOfTheDrmClass) {
    Tree t;
    const std::string amd = "sys/class/drm/card0/device/";
    card(t, "card0", "DRIVER=amdgpu\nPCI_SLOT_NAME=0000:03:00.0\n");
    t.put(amd + "gpu_busy_percent", "37\n");
    t.put(amd + "mem_info_vram_total", "8589934592\n");
    t.put(amd + "mem_info_vram_used", "1073741824\n");
    // An adapter's sensors sit one folder deeper than a disk's, under device/hwmon.
    t.put(amd + "hwmon/hwmon5/temp1_input", "52000\n");
    card(t, "card0-DP-1", "DRIVER=amdgpu\n");
    // A connector is left out by its name, even with a load file that would otherwise get it
    // listed.
    t.put("sys/class/drm/card0-DP-1/device/gpu_busy_percent", "99\n");
    card(t, "renderD128", "DRIVER=amdgpu\n");
    card(t, "card2", "DRIVER=i915\n");                // listed without figures
    card(t, "card3", "DRIVER=simpledrm\n");           // neither file: not listed
    card(t, "card10", "MODALIAS=x\n");                // no driver, but a busy file
    t.put("sys/class/drm/card10/device/gpu_busy_percent", "5\n");
    card(t, "card4", "DRIVER=weird\n");
    // The driver isn't one of the listed ones, so the load file alone brings this card in.
    t.put("sys/class/drm/card4/device/gpu_busy_percent", "1\n");
    Sample_Stats stats;
    auto g = read_gpus({.sys = t.path("sys")}, &stats);
    std::vector<std::string> names;
    for (const Gpu_Sample& x : g) names.push_back(x.name);
    // Names are sorted as text, which puts 10 before 2, and the indexes below follow that order.
    EXPECT_EQ(names, (std::vector<std::string>{"GPU 0", "GPU 10", "GPU 2", "GPU 4"}));
    EXPECT_EQ(g[0].driver, "amdgpu");
    EXPECT_TRUE(g[0].has_busy);
    EXPECT_EQ(g[0].busy_pct, 37.0f);
    EXPECT_EQ(g[0].vram_total, 8589934592u);
    EXPECT_EQ(g[0].vram_used, 1073741824u);
    EXPECT_EQ(g[0].temp_c, 52.0f);
    EXPECT_EQ(g[1].driver, "drm");
    EXPECT_FALSE(g[2].has_busy);
    EXPECT_EQ(g[2].vram_total, 0u);
    // No card here needs the tool, so it is not started at all.
    EXPECT_EQ(stats.nvidia_runs, 0);
    EXPECT_TRUE(read_gpus({.sys = t.path("none")}).empty());
}

TEST(Devices, NvidiaSmiAnswers) {
    // The three lines cover a carriage return, a load that isn't a number, and a line with too few
    // values.
    const auto rows = nvidia_rows("00000000:01:00.0, 42, 2048, 8192, 61\r\n00000000:02:00.0, [N/A], 1, 2, 3\n"
                                  "00000000:03:00.0, 1, 2, 3\n");
    ASSERT_EQ(rows.size(), 2u) << "a line of four values is passed over";
    EXPECT_EQ(rows[0].bus, "01:00.0");
    EXPECT_EQ(rows[0].busy_pct, 42.0f);
    EXPECT_EQ(rows[0].used, 2147483648u);
    EXPECT_EQ(rows[0].total, 8192ull * 1048576);
    EXPECT_EQ(rows[0].temp_c, 61.0f) << "the carriage return is dropped";
    // The load that doesn't parse becomes 0 and the row is kept.
    EXPECT_EQ(rows[1].busy_pct, 0.0f);

    Tree t;
    card(t, "card1", "DRIVER=nvidia\nPCI_SLOT_NAME=0000:01:00.0\n");
    card(t, "card2", "DRIVER=nvidia\nPCI_SLOT_NAME=0000:02:00.0\n");
    card(t, "card3", "DRIVER=nvidia\n");  // no slot: no figures
    Path_Shim path;
    // The answer lists the second card's bus first, so the figures come out right only when rows
    // are matched by bus id and not by position.
    path.tool("nvidia-smi", "echo \"$0\" >> '" + path.bin.path("runs") +
                                "'\nprintf '00000000:02:00.0, 9, 10, 20, 30\\n00000000:01:00.0, 42, 2048, 8192, 61\\n'\n");
    Sample_Stats stats;
    auto g = read_gpus({.sys = t.path("sys")}, &stats);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(stats.nvidia_runs, 1) << "once a sample, for two cards";
    EXPECT_TRUE(g[0].has_busy);
    EXPECT_EQ(g[0].busy_pct, 42.0f);
    EXPECT_EQ(g[0].vram_used, 2147483648ull);
    EXPECT_EQ(g[1].busy_pct, 9.0f);
    EXPECT_EQ(g[1].temp_c, 30.0f);
    EXPECT_FALSE(g[2].has_busy);

    // Slow but within the deadline, then one that never ends.
    path.tool("nvidia-smi", "sleep 0.3\nprintf '00000000:01:00.0, 7, 1, 2, 3\\n'\n");
    // The default deadline has to be longer than the 0.3 seconds this script sleeps.
    EXPECT_EQ(read_gpus({.sys = t.path("sys")})[0].busy_pct, 7.0f);
    // A complete row is printed before the hang, so the check below shows that output is dropped
    // on a timeout, not merely absent. With `exec`, the sleep takes the place of the shell.
    path.tool("nvidia-smi", "printf '00000000:01:00.0, 7, 1, 2, 3\\n'\nexec sleep 600\n");
    const auto began = std::chrono::steady_clock::now();
    auto hung = read_gpus({.sys = t.path("sys"), .nvidia_deadline = std::chrono::milliseconds(500)});
    // The limit is far above the 500 ms deadline, to allow for a slow machine, and far below the
    // 600 seconds of the sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    // The cards stay listed by their driver even when the tool gives nothing.
    ASSERT_EQ(hung.size(), 3u);
    EXPECT_FALSE(hung[0].has_busy) << "a tool killed at the deadline gives no figures";
}

}  // namespace
}  // namespace veska_tasks
