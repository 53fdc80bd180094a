/*
 * Wraps a memory resource, remembers the call stack of each live allocation and prints which
 * source sites have grown. The allocate and free hooks update the live table, the stacks and the
 * totals under `mu`. A report copies what it needs under that lock, then turns new stacks into
 * frames and sites outside it, through caches that have no lock and so belong to one thread. Start
 * sets the period and the reference counts, ticks print the periodic reports, and stop prints what
 * is still held. Return addresses are resolved with addr2line, with the dynamic symbol tables as
 * the fallback.
 */
#include "veska/run/memory_watch.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "sys/procfs/procfs.hpp"
#include "sys/spawn/spawn.hpp"

namespace veska {

namespace {

// The limit applies before the watch's own frames are cut off, so a recorded stack can be shorter.
// Deeper stacks that agree in the kept frames count as one.
constexpr int stack_depth = 32;  // return addresses kept of each allocation
constexpr std::size_t max_site_lines = 12;

}  // namespace

// Mixes by XOR and then multiply, in the manner of FNV-1a but a whole address at a time, so the
// order of the frames matters. A collision costs only time, since the map still compares the full
// stacks.
std::size_t Memory_Stack_Hash::operator()(const std::vector<std::uintptr_t>& pcs) const noexcept {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uintptr_t pc : pcs) h = (h ^ pc) * 1099511628211ull;
    return std::size_t(h);
}

// The backing allocates first, so a throw there leaves nothing recorded. Taking the stack is slow
// and happens before the lock, which covers only the table updates.
void* Memory_Watch::do_allocate(std::size_t bytes, std::size_t align) {
    void* p = backing->allocate(bytes, align);
    // The stack from this procedure's caller on: frames of the watch and of taking the
    // stack say nothing of who allocated.
    void* caller = __builtin_return_address(0);
    void* pcs[stack_depth];
    int n = ::backtrace(pcs, stack_depth);
    int from = 0;
    while (from < n && pcs[from] != caller) ++from;
    // When the caller is not among the frames, the whole stack is kept; frames that resolve to the
    // watch's own source are then skipped when the site is chosen.
    if (from == n) from = 0;
    std::vector<std::uintptr_t> stack;
    stack.reserve(std::size_t(std::max(n - from, 0)));
    for (int i = from; i < n; ++i) stack.push_back(reinterpret_cast<std::uintptr_t>(pcs[i]));
    // The tables below use the default allocator, not this resource. Were they to allocate through
    // the watch, they would re-enter this function and block on a mutex already held.
    std::lock_guard lock(mu);
    // The proposed id is the next index of `stacks` and is used only if the stack is new. Nothing
    // is removed from `stacks`, so an id kept in a live entry stays valid.
    auto [it, fresh] = stack_ids.try_emplace(std::move(stack), std::uint32_t(stacks.size()));
    if (fresh) stacks.push_back(it->first);
    live[p] = Live{bytes, align, it->second};
    live_bytes += std::int64_t(bytes);
    if (live_bytes > peak_bytes) peak_bytes = live_bytes;
    return p;
}

void Memory_Watch::do_deallocate(void* p, std::size_t bytes, std::size_t align) {
    {
        std::lock_guard lock(mu);
        auto it = live.find(p);
        if (it == live.end()) {
            ++untracked_frees;  // from before the watch: counted and passed on
        } else {
            // Subtracts the size recorded at allocation, not the argument, so the total remains
            // the sum of the entries in `live`.
            live_bytes -= std::int64_t(it->second.size);
            live.erase(it);
        }
    }
    // The block goes back only after its entry is gone. In the other order another thread could be
    // given the same address and record it, and the erase here would then remove that new entry.
    backing->deallocate(p, bytes, align);
}

namespace {

// A loaded program or library: its file and the address ranges of its segments.
struct Loaded_Object {
    std::string path;
    // Added to an address in the object's file to give its address in this process.
    std::uintptr_t bias = 0;
    // Half-open: the second address is the first one past the segment.
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
};

std::vector<Loaded_Object> loaded_objects() {
    std::vector<Loaded_Object> out;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto& objects = *static_cast<std::vector<Loaded_Object>*>(data);
            Loaded_Object o;
            // Only the first object may take the program's path. A later one without a name keeps
            // an empty path, which sends its addresses to the symbol tables instead of addr2line.
            if (info->dlpi_name && *info->dlpi_name) {
                o.path = info->dlpi_name;
            } else if (objects.empty()) {  // the program itself comes first, unnamed
                char buf[PATH_MAX];
                // readlink writes no terminator, so the string is built from the returned length;
                // on failure the path stays empty.
                ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
                if (n > 0) o.path.assign(buf, std::size_t(n));
            }
            o.bias = info->dlpi_addr;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto& ph = info->dlpi_phdr[i];
                // The size in memory, unlike the size in the file, includes the zero-filled tail
                // of a segment.
                if (ph.p_type == PT_LOAD) o.ranges.emplace_back(o.bias + ph.p_vaddr, o.bias + ph.p_vaddr + ph.p_memsz);
            }
            objects.push_back(std::move(o));
            return 0;
        },
        &out);
    return out;
}

std::string demangled(const char* name) {
    if (!name) return "??";
    int status = 0;
    // The result comes from malloc and must be released with free. A name that is not a mangled
    // one gives null and is returned as it stands.
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && d ? d : name;
    std::free(d);
    return out;
}

// A frame from the dynamic symbol table alone: the object and the exported symbol around
// the address, else the address's offset in the object.
Memory_Frame symbol_frame(std::uintptr_t pc, const std::string& object, std::uintptr_t bias) {
    Dl_info info{};
    Memory_Frame f{.file = object.empty() ? "?" : object, .line = 0, .procedure = "??"};
    // A return address points after the call. If the call ends its function, that is already the
    // next function, so the lookup uses the byte before.
    if (::dladdr(reinterpret_cast<void*>(pc - 1), &info) && info.dli_sname) {
        f.procedure = demangled(info.dli_sname);
    } else if (!object.empty()) {
        char buf[32];
        // With a bias of 0x1000, the return address 0x1234 is shown as 0x233.
        std::snprintf(buf, sizeof buf, "%#lx", static_cast<unsigned long>(pc - 1 - bias));
        f.procedure = buf;
    }
    return f;
}

// "file:line", "file:line (discriminator 2)", "??:0" or "??:?".
void parse_location(std::string_view text, Memory_Frame& f) {
    if (auto d = text.find(" (discriminator"); d != std::string_view::npos) text = text.substr(0, d);
    auto colon = text.rfind(':');
    std::string_view file = colon == std::string_view::npos ? text : text.substr(0, colon);
    if (colon != std::string_view::npos)
        for (char c : text.substr(colon + 1)) {
            if (c < '0' || c > '9') break;
            f.line = f.line * 10 + (c - '0');
        }
    // An unknown file leaves the object's path, which the caller has already put in the frame.
    if (!file.empty() && file != "??") f.file = file;
}

// Looks up the addresses `rel` (relative to the object's load bias) in one object with
// addr2line; false when it could not be run or its answer does not fit.
bool addr2line_frames(const std::string& path, std::span<const std::uintptr_t> rel,
                      std::vector<std::vector<Memory_Frame>>& out) {
    spawn::Options o;
    // With -i an address can yield several frames, so -a is needed: the address line it prints
    // marks where each answer begins.
    o.argv = {"addr2line", "-a", "-f", "-i", "-C", "-e", path};
    // The addresses go through standard input, one per line, so their number is not bound by the
    // length limit of a command line.
    o.input = spawn::Input::Bytes;
    for (std::uintptr_t a : rel) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%#lx\n", static_cast<unsigned long>(a));
        o.input_bytes += buf;
    }
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    o.capture_max = std::size_t(256) << 20;
    auto r = spawn::run(o, std::chrono::seconds(60));
    // Output that was cut is refused even after a clean exit, because answers at its end would be
    // missing.
    if (!r || !r->exit.exited || r->exit.code != 0 || r->out_cut) return false;
    std::vector<std::vector<Memory_Frame>> got;
    std::string_view text = r->out;
    std::vector<std::string_view> lines;
    // The views point into `r->out`, which lives until the return. A newline at the very end adds
    // no empty line.
    while (!text.empty()) {
        auto nl = text.find('\n');
        lines.push_back(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    }
    // Each group is an address line followed by pairs of procedure and location. An address line
    // followed by f, a.cpp:3, g, b.cpp:9 gives one group of two frames, with f inlined into g. A
    // procedure without its location fails the whole answer.
    for (std::size_t i = 0; i < lines.size();) {
        if (!lines[i].starts_with("0x")) return false;
        got.emplace_back();
        for (++i; i < lines.size() && !lines[i].starts_with("0x"); i += 2) {
            if (i + 1 >= lines.size()) return false;
            Memory_Frame f{.file = path, .line = 0, .procedure = std::string(lines[i])};
            parse_location(lines[i + 1], f);
            got.back().push_back(std::move(f));
        }
    }
    // The k-th group must belong to the k-th address. `out` is written only after this check, so
    // the caller gets it back untouched on failure.
    if (got.size() != rel.size()) return false;
    for (std::size_t k = 0; k < got.size(); ++k) out[k] = std::move(got[k]);
    return true;
}

// The procedure without its parameter list, qualifiers and clone suffix.
std::string short_procedure(std::string p) {
    if (auto c = p.find(" [clone "); c != std::string::npos) p.resize(c);
    auto close = p.rfind(')');
    if (close == std::string::npos) return p;
    int depth = 0;
    // Walks back from the last parenthesis to its partner, so nested ones are skipped: "ns::f(int
    // (*)(char)) const" becomes "ns::f".
    for (std::size_t i = close + 1; i-- > 0;) {
        if (p[i] == ')') ++depth;
        if (p[i] == '(' && --depth == 0) {
            // "operator()" is a name, not a parameter list
            bool call_operator = std::string_view(p).substr(0, i).ends_with("operator") && close == i + 1;
            // At index 0 the parenthesis opens the name itself, as in "(anonymous namespace)::f",
            // and cutting there would leave nothing.
            if (i > 0 && !call_operator) p.resize(i);
            break;
        }
    }
    return p;
}

// Frames of the standard library and of libraries without line tables that say nothing
// of who allocated.
bool machinery(const Memory_Frame& f) {
    if (f.file.ends_with("/memory_watch.cpp") || f.file.starts_with("/usr/include/")) return true;
    // With a line number the file alone decides; names are judged only for frames without one.
    if (f.line != 0) return false;
    return f.procedure == "??" || f.procedure.starts_with("std::") || f.procedure.starts_with("__gnu_cxx::") ||
           f.procedure.starts_with("operator new");
}

Memory_Site site_of(const Memory_Frame& f) {
    return {.file = f.file, .line = f.line, .column = 0, .procedure = short_procedure(f.procedure)};
}

std::string site_key(const Memory_Site& s) {
    std::string key = s.file + ':' + std::to_string(s.line);
    if (s.line == 0) key += ' ' + s.procedure;  // without line tables the procedure tells sites apart
    return key;
}

// The part of a path after its second-to-last separator.
std::string_view last_two(std::string_view path) {
    auto last = path.find_last_of("/\\");
    // A separator at index 0 has nothing before it to search, and `last - 1` would wrap around.
    // "src/app/main.cpp" gives "app/main.cpp", while "/main.cpp" is returned whole.
    if (last == std::string_view::npos || last == 0) return path;
    auto before = path.find_last_of("/\\", last - 1);
    return before == std::string_view::npos ? path : path.substr(before + 1);
}

}  // namespace

// Groups the addresses by object so that addr2line runs at most once for each, and puts each
// result at the index of its address in `pcs`.
std::vector<std::vector<Memory_Frame>> memory_frames(std::span<const std::uintptr_t> pcs) {
    std::vector<std::vector<Memory_Frame>> out(pcs.size());
    std::vector<Loaded_Object> objects = loaded_objects();
    std::vector<std::vector<std::size_t>> by_object(objects.size());
    for (std::size_t i = 0; i < pcs.size(); ++i) {
        bool found = false;
        for (std::size_t k = 0; k < objects.size() && !found; ++k)
            for (auto [lo, hi] : objects[k].ranges)
                if (pcs[i] >= lo && pcs[i] < hi) {
                    by_object[k].push_back(i);
                    found = true;
                    break;
                }
        if (!found) out[i] = {symbol_frame(pcs[i], "", 0)};
    }
    for (std::size_t k = 0; k < objects.size(); ++k) {
        if (by_object[k].empty()) continue;
        std::vector<std::uintptr_t> rel;
        for (std::size_t i : by_object[k]) rel.push_back(pcs[i] - objects[k].bias - 1);  // the call, not the return
        std::vector<std::vector<Memory_Frame>> got(rel.size());
        // Only an absolute path is handed to addr2line; an object known by a bare name, such as
        // the kernel's vDSO, need not exist as a file.
        bool named = !objects[k].path.empty() && objects[k].path.starts_with('/');
        if (named && addr2line_frames(objects[k].path, rel, got)) {
            for (std::size_t j = 0; j < rel.size(); ++j) {
                // Frames addr2line could not name get a second try in the symbol table. That takes
                // the original return address, since it subtracts the 1 itself.
                for (auto& f : got[j])
                    if (f.procedure == "??" && f.line == 0)
                        f = symbol_frame(pcs[by_object[k][j]], objects[k].path, objects[k].bias);
                out[by_object[k][j]] = std::move(got[j]);
            }
        } else {
            for (std::size_t i : by_object[k]) out[i] = {symbol_frame(pcs[i], objects[k].path, objects[k].bias)};
        }
    }
    return out;
}

Memory_Site memory_site(std::span<const Memory_Frame> frames) {
    for (const auto& f : frames)
        if (!machinery(f)) return site_of(f);
    if (!frames.empty()) return site_of(frames.front());  // only the standard library: its first frame
    return {.file = "?", .line = 0, .column = 0, .procedure = "??"};
}
// 1023 gives "1023 B" and 1536 gives "1.5 KB". A negative size would stay in bytes however large,
// so the report passes magnitudes where a difference can be negative.
std::string memory_size(std::int64_t n) {
    char buf[32];
    if (n < 1024)
        std::snprintf(buf, sizeof buf, "%lld B", static_cast<long long>(n));
    else if (n < 1048576)
        std::snprintf(buf, sizeof buf, "%.1f KB", double(n) / 1024);
    else
        std::snprintf(buf, sizeof buf, "%.1f MB", double(n) / 1048576);
    return buf;
}

std::string memory_count(std::int64_t n) {
    // Negating as unsigned is defined even for the smallest 64-bit value, whose positive
    // counterpart does not fit the signed type.
    std::uint64_t magnitude = n < 0 ? std::uint64_t(0) - std::uint64_t(n) : std::uint64_t(n);
    std::string digits = std::to_string(magnitude);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits remains: 1234567 gets one before the 2
        // and one before the 5.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

// `s` may be a bare magnitude, as the report passes for sizes, or carry its own minus, as
// memory_count gives; the minus is not doubled. Zero drops the unit.
std::string memory_signed(std::int64_t n, std::string_view s) {
    if (n == 0) return "0";
    if (n < 0) return s.starts_with('-') ? std::string(s) : "-" + std::string(s);
    return "+" + std::string(s);
}

namespace {

// The process's resident size; 0 when it cannot be read.
std::int64_t resident_bytes() {
    return procfs::read_resident_bytes(procfs::self).value_or(0);
}

}  // namespace

Memory_Watch* memory_watch_start(std::pmr::memory_resource* backing) {
    const char* v = std::getenv("VESKA_DEBUG_MEMORY");
    if (!v || !*v || std::string_view(v) == "0") return nullptr;
    char* end = nullptr;
    double s = std::strtod(v, &end);
    // The whole value must be a number of at least 1: "30" means 30000 ms, while "5s", "yes" and
    // "0.5" fall back to 10000.
    double period = end && *end == '\0' && s >= 1 ? s * 1000 : 10000;
    // Never freed: pmr containers the run made may outlive it and free through it.
    static Memory_Watch* w = new Memory_Watch;
    std::lock_guard lock(w->mu);
    // A later start keeps the first backing, because blocks still out were allocated from it and
    // are freed through it.
    if (!w->backing) w->backing = backing;
    w->active = true;
    w->period_ms = period;
    w->last_ms = 0;
    // What is live at the start becomes the reference, so the first periodic header counts only
    // changes since then.
    w->last_count = static_cast<std::int64_t>(w->live.size());
    w->last_bytes = w->live_bytes;
    std::fprintf(stderr, "veska/memory: watching the heap; a report every %.0f s of activity\n", period / 1000);
    return w;
}

namespace {

// One site's growth since the last report.
struct Site_Line {
    // Points into the report's totals, which must outlive the lines.
    const Memory_Site* site;
    std::int64_t count, bytes;
};

// This report's totals per site: allocations grouped by stack under the lock, stacks seen
// for the first time resolved to their sites outside it.
std::unordered_map<std::string, Memory_Site_Total> site_totals(Memory_Watch& w, std::int64_t& count,
                                                               std::int64_t& bytes, std::int64_t& peak,
                                                               std::int64_t& untracked) {
    std::vector<std::pair<std::int64_t, std::int64_t>> per_stack;
    // Copies of the stacks, since another thread's allocation may grow and move `stacks` once the
    // lock is released.
    std::vector<std::pair<std::uint32_t, std::vector<std::uintptr_t>>> unresolved;
    {
        std::lock_guard lock(w.mu);
        per_stack.assign(w.stacks.size(), {0, 0});
        for (const auto& [p, e] : w.live) {
            per_stack[e.stack].first += 1;
            per_stack[e.stack].second += std::int64_t(e.size);
        }
        if (w.stack_site.size() < w.stacks.size()) w.stack_site.resize(w.stacks.size(), -1);
        // A stack with nothing live is left at -1 and costs no lookup until some report finds it
        // holding memory.
        for (std::uint32_t id = 0; id < w.stacks.size(); ++id)
            if (w.stack_site[id] < 0 && per_stack[id].first > 0) unresolved.emplace_back(id, w.stacks[id]);
        count = static_cast<std::int64_t>(w.live.size());
        bytes = w.live_bytes;
        peak = w.peak_bytes;
        untracked = w.untracked_frees;
    }
    std::vector<std::uintptr_t> lookup;
    for (const auto& [id, stack] : unresolved)
        for (std::uintptr_t pc : stack)
            if (!w.frames.contains(pc) && std::find(lookup.begin(), lookup.end(), pc) == lookup.end())
                lookup.push_back(pc);
    if (!lookup.empty()) {
        // May run addr2line and wait for it, so the lock must not be held here: allocations on
        // other threads would stall. Cached frames spare later reports the same lookup.
        auto found = memory_frames(lookup);
        for (std::size_t i = 0; i < lookup.size(); ++i) w.frames[lookup[i]] = std::move(found[i]);
    }
    for (const auto& [id, stack] : unresolved) {
        std::vector<Memory_Frame> all;
        for (std::uintptr_t pc : stack) {
            const auto& f = w.frames[pc];
            all.insert(all.end(), f.begin(), f.end());
        }
        Memory_Site site = memory_site(all);
        // Stacks that lead to the same key share one entry. The proposed index is the next slot of
        // `site_table`, which is filled only when the key is new.
        auto [it, fresh] = w.site_index.try_emplace(site_key(site), std::int32_t(w.site_table.size()));
        if (fresh) w.site_table.push_back(std::move(site));
        w.stack_site[id] = it->second;
    }
    std::unordered_map<std::string, Memory_Site_Total> totals;
    totals.reserve(std::max<std::size_t>(w.sites.size(), 64));
    for (std::uint32_t id = 0; id < per_stack.size(); ++id) {
        if (per_stack[id].first == 0) continue;
        // The index cannot be -1 here: each stack with live memory in this snapshot was resolved
        // above. Stacks recorded since then lie beyond `per_stack` and wait for the next report.
        const Memory_Site& site = w.site_table[std::size_t(w.stack_site[id])];
        auto [it, fresh] = totals.try_emplace(site_key(site));
        if (fresh) it->second.site = site;
        it->second.count += per_stack[id].first;
        it->second.bytes += per_stack[id].second;
    }
    return totals;
}

}  // namespace

void memory_watch_report(Memory_Watch& w, std::string_view title) {
    std::int64_t count, bytes, peak, untracked;
    auto totals = site_totals(w, count, bytes, peak, untracked);
    std::vector<Site_Line> grew;
    for (const auto& [key, t] : totals) {
        auto before = w.sites.find(key);
        std::int64_t c0 = before == w.sites.end() ? 0 : before->second.count;
        std::int64_t b0 = before == w.sites.end() ? 0 : before->second.bytes;
        // Growth in either is enough, so the other can be negative: going from 10 blocks of 100
        // bytes in all to 4 of 400 lists -6 and +300 B.
        if (t.count > c0 || t.bytes > b0) grew.push_back({&t.site, t.count - c0, t.bytes - b0});
    }
    // The hash map's order is arbitrary; ties in bytes fall to count, then file and line.
    std::sort(grew.begin(), grew.end(), [](const Site_Line& a, const Site_Line& b) {
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        if (a.count != b.count) return a.count > b.count;
        if (a.site->file != b.site->file) return a.site->file < b.site->file;
        return a.site->line < b.site->line;
    });

    std::string line = "veska/memory: ";
    if (!title.empty()) {
        line += std::string(title) + ": " + memory_size(bytes) + " in " + memory_count(count) + " allocations";
    } else {
        line +=
            memory_size(bytes) + " live in " + memory_count(count) + " allocations (peak " + memory_size(peak) + ")";
        if (std::int64_t rss = resident_bytes(); rss >= 1024) line += "; process " + memory_size(rss);
        line += "; since the last: ";
        // memory_count writes its own minus, so only the plus is added. The byte difference below
        // is passed as a magnitude and needs both signs.
        line += count >= w.last_count ? "+" : "";
        line += memory_count(count - w.last_count) + " allocations, ";
        line += bytes < w.last_bytes ? "-" : "+";
        line += memory_size(bytes < w.last_bytes ? w.last_bytes - bytes : bytes - w.last_bytes);
    }
    if (untracked > 0) line += "; " + std::to_string(untracked) + " frees of memory from before the run";
    line += '\n';
    for (std::size_t i = 0; i < grew.size() && i < max_site_lines; ++i) {
        const Site_Line& g = grew[i];
        std::int64_t magnitude = g.bytes < 0 ? -g.bytes : g.bytes;
        char buf[1024];
        // The path is a view without a terminator, hence the explicit length.
        std::snprintf(buf, sizeof buf, "  %8s  %10s  %.*s:%d %s\n",
                      memory_signed(g.count, memory_count(g.count)).c_str(),
                      memory_signed(g.bytes, memory_size(magnitude)).c_str(), int(last_two(g.site->file).size()),
                      last_two(g.site->file).data(), g.site->line, g.site->procedure.c_str());
        line += buf;
    }
    if (grew.size() > max_site_lines)
        line += "  … and " + std::to_string(grew.size() - max_site_lines) + " more lines that grew\n";
    std::fputs(line.c_str(), stderr);
    // Replaces the reference only after the lines are built. A site with nothing live drops out,
    // so if it returns it counts from zero.
    w.sites = std::move(totals);
    w.last_count = count;
    w.last_bytes = bytes;
}

void memory_watch_tick(Memory_Watch* w, double now_ms) {
    if (!w || !w->active) return;
    // With a period of 10000, turns at 500, 6000 and 10600 set the reference, do nothing, and
    // report. The next period runs from 10600, so periods missed while idle are not made up.
    if (w->last_ms == 0) {
        w->last_ms = now_ms;
    } else if (now_ms - w->last_ms >= w->period_ms) {
        w->last_ms = now_ms;
        memory_watch_report(*w, "");
    }
}

void memory_watch_stop(Memory_Watch* w) {
    if (!w || !w->active) return;
    // With the reference emptied, each site still holding memory counts as grown from zero and is
    // eligible for the list.
    w->sites.clear();
    w->last_count = w->last_bytes = 0;
    memory_watch_report(*w, "left after the run (the app's own state is here too)");
    // Only reporting ends. The hooks do not look at this flag and go on counting, so later frees
    // still find their entries.
    w->active = false;
}

}  // namespace veska
