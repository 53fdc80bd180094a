/*
 * Reads the machine's clock, sensor, disk, network and adapter figures out of small text files
 * and, for some NVIDIA cards, out of the nvidia-smi tool. `read_system_metrics` is the way in for
 * a snapshot: it stamps the time, then calls the processor, disk, interface and adapter readers in
 * turn. The parsing helpers turn a missing or malformed value into nothing or 0, so one bad file
 * doesn't stop the rest. Readers share a buffer between files, so a text must be parsed or copied
 * before the next read.
 */
#include "apps/veska_tasks/devices/devices.hpp"

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <optional>

#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"
#include "sys/procfs/procfs.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska_tasks {

namespace {

constexpr std::size_t metrics_buffer = 32 * 1024;
using files::trim_ascii;

// The whole trimmed text must be a number: "garbage", "[N/A]", a negative value, an empty text and
// one too large for 64 bits all give nothing.
std::optional<std::uint64_t> unsigned_of(std::string_view s) {
    s = trim_ascii(s);
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}
// Parses as strictly as `unsigned_of`, but a failure is 0, so an "[N/A]" load doesn't cost the row
// its other figures.
float float_of(std::string_view s) {
    s = trim_ascii(s);
    float v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return s.empty() || ec != std::errc{} || end != s.data() + s.size() ? 0.0f : v;
}

// The entries of a folder in listing order, "." and ".." left out.
std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> out;
    DIR* d = ::opendir(folder.c_str());
    // A folder that can't be opened gives an empty list, so callers loop over it without a check.
    if (!d) return out;
    while (const dirent* e = ::readdir(d))
        if (std::string_view n = e->d_name; n != "." && n != "..") out.emplace_back(n);
    ::closedir(d);
    return out;
}

// Overwrites `buf`, so a view of a text read into it earlier must not be used after this call.
std::optional<std::uint64_t> read_number(const std::string& path, std::span<char> buf) {
    auto text = procfs::read_into(path.c_str(), buf);
    return text ? unsigned_of(*text) : std::nullopt;
}

// The first hwmon* of `folder` whose temp1_input reads, in °C.
float first_sensor(const std::string& folder, std::span<char> buf) {
    for (const std::string& e : entries(folder)) {
        if (!e.starts_with("hwmon")) continue;
        // The file holds thousandths of a degree: 41850 gives 41.85. An entry without a reading is
        // passed over and the next one tried.
        if (auto v = read_number(folder + "/" + e + "/temp1_input", buf)) return float(double(*v) / 1000.0);
    }
    return 0;
}

// The value after `key` in a uevent text, to the end of its line, trimmed.
std::string uevent_value(std::string_view text, std::string_view key) {
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) return {};
    std::string_view rest = text.substr(at + key.size());
    // On a last line without a newline `find` gives npos, and `substr` then takes everything that
    // is left.
    return std::string(trim_ascii(rest.substr(0, rest.find('\n'))));
}

// Cuts the PCI domain off a bus id. The kernel writes "0000:01:00.0" and nvidia-smi
// "00000000:01:00.0"; both become "01:00.0" and can be compared. A text without a colon is kept
// whole.
std::string after_colon(std::string_view s) {
    s = trim_ascii(s);
    const std::size_t c = s.find(':');
    return std::string(c == std::string_view::npos ? s : s.substr(c + 1));
}

// Adapters with these drivers are listed even when they offer no load or memory file.
bool listed_driver(std::string_view d) {
    for (std::string_view n : {"amdgpu", "radeon", "nvidia", "xe", "i915", "nouveau", "nvidia-drm", "virtio_gpu"})
        if (d == n) return true;
    return false;
}

}  // namespace

float cpu_temperature(const std::string& sys) {
    char buf[256];
    const std::string folder = sys + "/class/hwmon";
    for (const std::string& e : entries(folder)) {
        auto name = procfs::read_into((folder + "/" + e + "/name").c_str(), buf);
        if (!name) continue;
        const std::string_view n = trim_ascii(*name);
        // `n` points into `buf`, so it is compared here, before `read_number` fills the buffer
        // again.
        if (n != "k10temp" && n != "zenpower" && n != "coretemp") continue;
        if (auto v = read_number(folder + "/" + e + "/temp1_input", buf)) return float(double(*v) / 1000.0);
    }
    return 0;
}

std::vector<Disk_Sample> read_disks(const Sample_Source& src) {
    std::vector<Disk_Sample> out;
    std::vector<char> buf(metrics_buffer);
    auto text = procfs::read_into((src.proc + "/diskstats").c_str(), buf);
    if (!text) return out;
    for (procfs::Disk_Counters& d : procfs::disk_counters(*text))
        out.push_back({.name = std::move(d.name), .read_bytes = d.read_bytes, .write_bytes = d.write_bytes});
    // The counters are already copied into `out`, so this second pass can reuse `buf` for the size
    // and sensor files.
    for (Disk_Sample& d : out) {
        const std::string block = src.sys + "/block/" + d.name;
        // The size is in sectors of 512 bytes: 1000 gives 512000. A count whose product would not
        // fit in 64 bits leaves the size unset.
        if (auto sectors = read_number(block + "/size", buf); sectors && *sectors <= UINT64_MAX / 512)
            d.size_bytes = *sectors * 512;
        d.temp_c = first_sensor(block + "/device", buf);
    }
    return out;
}

std::vector<Nvidia_Row> nvidia_rows(std::string_view csv) {
    std::vector<Nvidia_Row> out;
    while (!csv.empty()) {
        const std::size_t nl = csv.find('\n');
        std::string_view line = csv.substr(0, nl);
        csv = nl == std::string_view::npos ? std::string_view{} : csv.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::vector<std::string_view> parts;
        // Empty fields are kept, so a blank value doesn't shift the columns after it.
        for (std::string_view rest = line;;) {
            const std::size_t c = rest.find(',');
            parts.push_back(rest.substr(0, c));
            if (c == std::string_view::npos) break;
            rest = rest.substr(c + 1);
        }
        if (parts.size() < 5) continue;
        // Turns MiB into bytes, 2048 into 2147483648; a value that doesn't parse or would overflow
        // is 0.
        auto mib = [](std::string_view s) {
            auto v = unsigned_of(s);
            return v && *v <= UINT64_MAX / 1048576 ? *v * 1048576 : 0;
        };
        // The positions follow the order of the fields in the query of `nvidia_readings`, so the
        // two must change together.
        out.push_back({after_colon(parts[0]), float_of(parts[1]), mib(parts[2]), mib(parts[3]), float_of(parts[4])});
    }
    return out;
}

std::vector<Nvidia_Row> nvidia_readings(std::chrono::milliseconds deadline) {
    spawn::Options o;
    o.argv = {"nvidia-smi", "--query-gpu=pci.bus_id,utilization.gpu,memory.used,memory.total,temperature.gpu",
              "--format=csv,noheader,nounits"};
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    o.capture_max = 4095;
    o.new_group = true;  // the deadline ends what it started too
    auto r = spawn::run(o, deadline);
    // Rows printed before the deadline are dropped as well when the tool had to be killed.
    if (!r || r->exit.timed_out) return {};
    return nvidia_rows(r->out);
}

std::vector<Gpu_Sample> read_gpus(const Sample_Source& src, Sample_Stats* stats) {
    std::vector<Gpu_Sample> out;
    std::vector<char> buf(metrics_buffer);
    // An empty optional means not run yet, while an empty list means run without an answer. A
    // failing tool is therefore not waited for again at the next card.
    std::optional<std::vector<Nvidia_Row>> nvidia;  // run at most once a sample
    const std::string drm = src.sys + "/class/drm";
    for (const std::string& e : entries(drm)) {
        // Only "card" followed by digits is an adapter; connectors such as "card0-DP-1" and nodes
        // such as "renderD128" are skipped.
        if (e.size() <= 4 || !e.starts_with("card") ||
            !std::ranges::all_of(std::string_view(e).substr(4), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        int card = 0;
        if (std::from_chars(e.data() + 4, e.data() + e.size(), card).ec != std::errc{}) continue;
        const std::string dev = drm + "/" + e + "/device";
        auto uevent_text = procfs::read_into((dev + "/uevent").c_str(), buf);
        // Copied because the reads below reuse `buf`, and the slot name is still needed after
        // them.
        const std::string uevent = uevent_text ? std::string(*uevent_text) : std::string();
        const std::string driver = uevent_value(uevent, "DRIVER=");
        auto busy = read_number(dev + "/gpu_busy_percent", buf);
        auto total = read_number(dev + "/mem_info_vram_total", buf);
        if (!listed_driver(driver) && !busy && !total) continue;
        Gpu_Sample g;
        g.name = "GPU " + std::to_string(card);
        g.driver = driver.empty() ? "drm" : driver;
        g.vram_total = total.value_or(0);
        g.vram_used = read_number(dev + "/mem_info_vram_used", buf).value_or(0);
        g.temp_c = first_sensor(dev + "/hwmon", buf);
        if (busy) {
            g.busy_pct = float(std::min<std::uint64_t>(*busy, 100));
            g.has_busy = true;
        } else if (driver == "nvidia" || driver == "nvidia-drm") {
            const std::string slot = after_colon(uevent_value(uevent, "PCI_SLOT_NAME="));
            if (!slot.empty()) {
                if (!nvidia) {
                    nvidia = nvidia_readings(src.nvidia_deadline);
                    if (stats) ++stats->nvidia_runs;
                }
                auto row = std::ranges::find(*nvidia, slot, &Nvidia_Row::bus);
                // A matching row replaces the memory and temperature read from sys as well.
                // Without one, the card stays listed with no load.
                if (row != nvidia->end()) {
                    g.busy_pct = row->busy_pct;
                    g.has_busy = true;
                    g.vram_used = row->used;
                    g.vram_total = row->total;
                    g.temp_c = row->temp_c;
                }
            }
        }
        out.push_back(std::move(g));
    }
    // The order is that of text, so "GPU 10" comes before "GPU 2".
    std::ranges::sort(out, {}, &Gpu_Sample::name);
    return out;
}

void read_system_metrics(Snapshot& snap, const Sample_Source& src, Sample_Stats* stats) {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    // Seconds are widened to 64 bits before the multiplication. The clock is not moved by setting
    // the system time, so stamps of two snapshots can be subtracted.
    snap.mono_ns = std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    {
        std::vector<char> buf(metrics_buffer);
        if (auto info = procfs::read_into((src.proc + "/cpuinfo").c_str(), buf)) snap.cpu_mhz = procfs::cpu_mhz(*info);
    }
    snap.cpu_temp = cpu_temperature(src.sys);
    snap.disks = read_disks(src);
    // The sums here and for the interfaces are added to what `snap` holds, so it must come in
    // fresh.
    for (const Disk_Sample& d : snap.disks) {
        snap.disk_read += d.read_bytes;
        snap.disk_write += d.write_bytes;
    }
    {
        std::vector<char> buf(metrics_buffer);
        if (auto dev = procfs::read_into((src.proc + "/net/dev").c_str(), buf))
            for (procfs::Net_Counters& n : procfs::net_counters(*dev)) {
                snap.net_rx += n.rx_bytes;
                snap.net_tx += n.tx_bytes;
                snap.nets.push_back({.name = std::move(n.name), .rx_bytes = n.rx_bytes, .tx_bytes = n.tx_bytes});
            }
    }
    snap.gpus = read_gpus(src, stats);
}

std::string disk_model(std::string_view sys, std::string_view name) {
    // The name must be a single folder name, since it becomes one part of the path.
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") return {};
    bool ok = false;
    const std::string text =
        files::read_small_file(std::string(sys) + "/block/" + std::string(name) + "/device/model", 256, &ok);
    return ok ? std::string(files::trim_ascii(text)) : std::string();
}

}  // namespace veska_tasks
