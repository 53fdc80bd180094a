// A window's disk-usage measurement and the messages of the Disk Usage place. The job
// drives the scanner and posts progress; the finished scan stays with the window, so any
// folder inside it shows without reading the disk again.
#include "apps/veska_files/usage/usage.hpp"

#include <ctime>
#include <thread>

#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/paths/paths.hpp"

namespace veska_files {

namespace {

// Wall-clock time in nanoseconds. The same clock stamps the start and the end of a measurement, so
// the two can be subtracted.
std::int64_t real_now_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

constexpr std::string_view prefix = "usage://";

// Empty both for a location outside this place and for the bare prefix; callers take empty as
// nothing to measure.
std::string location_path(const Window& w) {
    return w.path.starts_with(prefix) ? w.path.substr(prefix.size()) : std::string();
}

// Takes the 64-bit index from a message and must run before it is narrowed to 32 bits, where 2^32
// + 1 would pass for node 1. A null scan has no valid node.
bool valid_node(const duscan::Scan* s, std::int64_t node) {
    return s && node >= 0 && std::size_t(node) < s->nodes.size();
}

// Files and smaller-files nodes are ignored, since only a folder can become the centre.
Cmd go_into(State& s, std::int64_t node) {
    const duscan::Scan* scan = usage_scan(*s.win);
    if (!valid_node(scan, node) || scan->nodes[std::size_t(node)].kind != duscan::Kind::Folder) return {};
    return go_to(s, std::string(prefix) + duscan::path(*scan, std::int32_t(node)));
}

// A default key has side 0, so it differs from the key of any ring drawn at a real size and the
// next ring_draw paints again.
void forget_ring(Usage_State& u) {
    u.ring_key = {};
}

Cmd usage_done(State& s, msg::Usage_Done& m) {
    Window& w = *s.win;
    Usage_State& u = usage_of(w);
    // A result for a closed window is handled with the spare window as s.win, which must not keep
    // a scan.
    const bool real = find_window(s, w.id) == &w && w.id != 0;
    if (m.gen != u.gen || m.cancelled || !real || !m.scan) {
        // Only the current generation ends the busy state; after an older answer a newer job may
        // still be running.
        if (m.gen == u.gen) u.busy = false;
        return {};  // the message frees its scan
    }
    u.scan = std::move(m.scan);
    u.busy = false;
    u.took = double(real_now_ns() - u.started) / 1e9;
    // These are indices into the replaced scan and would point at unrelated nodes in the new one.
    u.hover = u.ctx = u.trash_ask = -1;
    forget_ring(u);
    return {};
}

}  // namespace

Usage_State& usage_of(Window& w) {
    if (!w.usage) w.usage = std::make_shared<Usage_State>();
    return *w.usage;
}

// Borrowed from the window and replaced by the next accepted Usage_Done. A running measurement
// leaves it in place, so the previous result stays visible meanwhile.
const duscan::Scan* usage_scan(const Window& w) {
    return w.usage && w.usage->scan ? w.usage->scan->scan.get() : nullptr;
}

std::uint64_t usage_tag(const Window& w) {
    return job_tag(w.id, Job_Kind::Disk_Usage);
}

Cmd usage_measure(State& s, const std::string& path) {
    Window& w = *s.win;
    Usage_State& u = usage_of(w);
    // Raised before the job is made, so whatever the cancelled job still posts carries an older
    // number and is dropped.
    ++u.gen;
    u.busy = true;
    u.files = u.bytes = u.dirs = 0;
    u.started = real_now_ns();
    u.path = path;
    const std::uint64_t tag = usage_tag(w);
    // Both commands use the same tag, so the cancel has to come first or it would hit the new job.
    return veska::batch(veska::cancel<Msg>(tag),
                        veska::job<Msg>(usage_work, Usage_Job{w.id, u.gen, path}, {}, tag));
}

void usage_work(veska::Job& job) {
    std::unique_ptr<Usage_Job> r = veska::job_take<Usage_Job>(job);
    if (!r) return;
    std::unique_ptr<duscan::Scan> scan = duscan::start(r->path);
    if (!scan->threads.empty()) {
        while (duscan::running(*scan)) {
            // Stopping only asks; the loop goes on until the scanner no longer runs, and finish
            // follows in either case.
            if (veska::job_stopped(job)) duscan::stop(*scan);
            veska::job_post(job, Msg(msg::Usage_Progress{r->win, r->gen, scan->seen_files.load(),
                                                         scan->seen_bytes.load(), scan->seen_dirs.load()}));
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        duscan::finish(*scan);
    }
    auto done = std::make_shared<Usage_Scan>();
    done->scan = std::move(scan);
    // Posted after a stop too, with the cancelled flag set, so the partial scan is not shown.
    veska::job_post(job, Msg(msg::Usage_Done{r->win, r->gen, std::move(done), veska::job_stopped(job)}));
}

Cmd usage_load(State& s) {
    Window& w = *s.win;
    w.loading = false;
    w.entries.clear();
    // Built from the emptied entries, so no rows of the previous folder remain.
    rebuild_rows(s, {});
    const std::string p = location_path(w);
    if (p.empty()) return {};
    Usage_State& u = usage_of(w);
    const duscan::Scan* scan = usage_scan(w);
    // With /home measured, /home/me is found and starts no job, while / is not found and is
    // measured.
    if (scan && duscan::find(*scan, p) >= 0) return {};
    if (u.busy && u.path == p) return {};
    return usage_measure(s, p);
}

Cmd usage_update(State& s, Msg& m) {
    Window& w = *s.win;
    Usage_State& u = usage_of(w);
    const duscan::Scan* scan = usage_scan(w);
    switch (m.tag()) {
        case Msg_Tag::Usage_Progress: {
            const auto& p = m.as<Msg_Tag::Usage_Progress>();
            if (p.gen == u.gen) {
                u.files = p.files;
                u.bytes = p.bytes;
                u.dirs = p.dirs;
            }
            return {};
        }
        case Msg_Tag::Usage_Done:
            return usage_done(s, m.as<Msg_Tag::Usage_Done>());
        case Msg_Tag::Usage_Measure: {
            const std::uint64_t v = m.as<Msg_Tag::Usage_Measure>().value;
            std::string p = "/";
            // Values from 2 up pick a device, 2 being the first. With two devices, 5 gives 3 < 2,
            // which fails, and the path stays "/". Testing v >= 2 first keeps the unsigned
            // subtraction from wrapping.
            if (v == 0) p = s.home;
            else if (v >= 2 && v - 2 < s.devices.size() && !s.devices[std::size_t(v - 2)].path.empty())
                p = s.devices[std::size_t(v - 2)].path;
            return go_to(s, std::string(prefix) + p);
        }
        case Msg_Tag::Usage_Go:
            return go_into(s, m.as<Msg_Tag::Usage_Go>().node);
        case Msg_Tag::Usage_Hover:
            u.hover = ring_hit(u, m.as<Msg_Tag::Usage_Hover>().at);
            return {};
        case Msg_Tag::Usage_Click: {
            if (!scan || u.hover < 0) return {};
            const std::string here = location_path(w);
            const std::int32_t c = duscan::find(*scan, here);
            // The centre disc hits the centre node itself, so clicking it goes up to the parent;
            // another node is entered if it is a folder.
            if (u.hover != c) return go_into(s, u.hover);
            return go_to(s, std::string(prefix) + parent_of(here));
        }
        case Msg_Tag::Usage_Ctx:
            u.ctx = std::int32_t(m.as<Msg_Tag::Usage_Ctx>().node);
            return {};
        case Msg_Tag::Usage_Ctx_Close:
            u.ctx = -1;
            return {};
        case Msg_Tag::Usage_Open: {
            u.ctx = -1;
            const std::int64_t node = m.as<Msg_Tag::Usage_Open>().node;
            if (!valid_node(scan, node)) return {};
            const std::string p = duscan::path(*scan, std::int32_t(node));
            if (scan->nodes[std::size_t(node)].kind == duscan::Kind::Folder) return go_to(s, p);
            const std::string_view name = base_name(p);
            // Set before the move, so that the file is selected once its folder is listed.
            w.keep_names = {name.empty() ? std::string(".") : std::string(name)};
            return go_to(s, parent_of(p));
        }
        case Msg_Tag::Usage_Trash_Ask:
            u.ctx = -1;
            u.trash_ask = std::int32_t(m.as<Msg_Tag::Usage_Trash_Ask>().node);
            return {};
        case Msg_Tag::Usage_Trash_No:
            u.trash_ask = -1;
            return {};
        case Msg_Tag::Usage_Trash: {
            u.ctx = u.trash_ask = -1;
            const std::int64_t node = m.as<Msg_Tag::Usage_Trash>().node;
            // Node 0 is the measured root and is never binned.
            if (!valid_node(scan, node) || node < 1) return {};
            duscan::Scan& owned = *u.scan->scan;
            const duscan::Node& n = owned.nodes[std::size_t(node)];
            if (n.kind == duscan::Kind::Small || n.parent < 0) return {};
            // The path is read while the node is still in the tree. Its size then leaves the
            // totals at once, without waiting for the transfer.
            const std::string p = duscan::path(owned, std::int32_t(node));
            duscan::remove(owned, std::int32_t(node));
            forget_ring(u);
            return start_transfer(s, FS_Op::Trash, {p}, {}, Conflict_Policy::Keep_Both);
        }
        case Msg_Tag::Usage_Rescan: {
            const std::string p = location_path(w);
            // Skips the kept-scan check of usage_load, so the disk is read again.
            return p.empty() ? Cmd{} : usage_measure(s, p);
        }
        case Msg_Tag::Usage_Cancel:
            if (!u.busy) return {};
            u.busy = false;
            // The stopped job's last answer no longer matches and cannot replace the kept scan.
            ++u.gen;
            return veska::cancel<Msg>(usage_tag(w));
        case Msg_Tag::Usage_Here:
            if (is_virtual(w.path)) return {};
            return go_to(s, std::string(prefix) + w.path);
        case Msg_Tag::Usage_Row: {
            const std::int64_t row = w.selection.cursor;
            if (row < 0 || std::size_t(row) >= w.rows.size()) return {};
            // The cursor counts visible rows, and each row holds an index into entries, hence the
            // two lookups.
            return go_to(s, std::string(prefix) + entry_path(s, w.entries[std::size_t(w.rows[std::size_t(row)])]));
        }
        case Msg_Tag::Usage_Side: {
            const std::string p = side_path(s, m.as<Msg_Tag::Usage_Side>().tag);
            if (p.empty() || is_virtual(p)) return {};
            return go_to(s, std::string(prefix) + p);
        }
        default:
            return {};
    }
}

}  // namespace veska_files
