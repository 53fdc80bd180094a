/*
 * Turns each snapshot into the current figures in Perf and appends to the graph histories. Every
 * call of adopt_figures compares the snapshot with the totals, time and device lists the last call
 * left in Perf, then replaces them, so snapshots must come in time order. Histories are kept by
 * device name and outlive the device: one that disappears keeps its old values, and nothing is
 * removed here.
 */
#include "apps/veska_tasks/perf/perf.hpp"

#include <algorithm>

#include "sys/procfs/procfs.hpp"

namespace veska_tasks {

void push(History& h, float value) {
    h.push_back(value);
    if (h.size() > history_max) h.erase(h.begin(), h.begin() + std::ptrdiff_t(h.size() - history_max));
}

History_Pair& hist_pair(History_Map& map, std::string_view name) {
    auto it = map.find(name);
    if (it == map.end()) it = map.emplace(std::string(name), History_Pair{}).first;
    return it->second;
}

namespace {

// Rates of the devices that were there last time by name, when no counter went back.
template <class D, class C, class R>
void device_rates(std::vector<D>& now, const std::vector<D>& then, double dt, C D::*a, C D::*b, R D::*ra, R D::*rb) {
    for (D& d : now) {
        auto was = std::ranges::find(then, d.name, &D::name);
        // A skipped device keeps the rates it came with. Equal counters pass and give a rate of 0.
        if (was == then.end() || dt <= 0 || d.*a < (*was).*a || d.*b < (*was).*b) continue;
        // 1,000,000 bytes more over 2 seconds give 500,000 a second.
        d.*ra = float(double(d.*a - (*was).*a) / dt);
        d.*rb = float(double(d.*b - (*was).*b) / dt);
    }
}

}  // namespace

void adopt_figures(Perf& p, Snapshot& snap) {
    const double dt = p.last_mono != 0 && snap.mono_ns > p.last_mono ? double(snap.mono_ns - p.last_mono) / 1e9 : 0;
    // Taken before last_total is overwritten below; a total of 0 counts as no earlier snapshot.
    const bool previous = p.last_total != 0;
    // Without a result the old percentage stays, and is pushed again below.
    if (auto busy = procfs::cpu_busy({p.last_total, p.last_idle}, {snap.total, snap.idle})) p.cpu_pct = *busy;
    p.last_total = snap.total;
    p.last_idle = snap.idle;
    p.last_mono = snap.mono_ns;
    p.cpu_mhz = snap.cpu_mhz;
    p.cpu_temp = snap.cpu_temp;
    p.load = snap.load;
    p.uptime_s = snap.uptime_s;
    p.mem_total_kb = snap.mem_total_kb;
    p.mem_cached_kb = snap.mem_cached_kb;
    p.swap_total_kb = snap.swap_total_kb;
    p.mem_used_kb = snap.mem_total_kb - snap.mem_avail_kb;
    p.swap_used_kb = snap.swap_total_kb - snap.swap_free_kb;
    p.nprocs = std::int64_t(snap.rows.size());
    p.nthreads = 0;
    for (const PSample& r : snap.rows) p.nthreads += r.threads;

    // Must run before the moves below, while p still holds the previous lists.
    device_rates(snap.disks, p.disks, dt, &Disk_Sample::read_bytes, &Disk_Sample::write_bytes, &Disk_Sample::read_bps,
                 &Disk_Sample::write_bps);
    device_rates(snap.nets, p.nets, dt, &Net_Sample::rx_bytes, &Net_Sample::tx_bytes, &Net_Sample::rx_bps,
                 &Net_Sample::tx_bps);
    p.disks = std::move(snap.disks);
    p.nets = std::move(snap.nets);
    p.gpus = std::move(snap.gpus);
    // A moved-from vector has no promised content; clearing makes it surely empty.
    snap.disks.clear();
    snap.nets.clear();
    snap.gpus.clear();

    if (previous) push(p.cpu_hist, p.cpu_pct);
    const double d = p.mem_total_kb >= 2 ? double(p.mem_total_kb) : 1.0;
    push(p.mem_hist, float(double(p.mem_used_kb) / d * 100));
    for (const Disk_Sample& disk : p.disks) {
        // Made even on the first snapshot, so the device has an entry before it has rates.
        History_Pair& h = hist_pair(p.disk_hist, disk.name);
        if (!previous) continue;
        push(h[0], disk.read_bps);
        push(h[1], disk.write_bps);
    }
    for (const Net_Sample& net : p.nets) {
        History_Pair& h = hist_pair(p.net_hist, net.name);
        if (!previous) continue;
        push(h[0], net.rx_bps);
        push(h[1], net.tx_bps);
    }
    for (const Gpu_Sample& g : p.gpus) {
        auto it = p.gpu_hist.find(g.name);
        if (it == p.gpu_hist.end()) it = p.gpu_hist.emplace(g.name, History{}).first;
        // Pushed from the first snapshot on, as this figure needs no earlier one.
        push(it->second, g.busy_pct);
    }
}

}  // namespace veska_tasks
