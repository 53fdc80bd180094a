/*
 * Runs a target's procedure over its stored inputs, then over random mutations of them for a set
 * time, and stops at the first failure. Each input runs on the calling thread while a second
 * thread looks at its processor time, elapsed time and memory, and ends the process when a limit
 * is passed. Both threads share one Watch, which the death and abort callbacks reach through a
 * global pointer. An input that goes over a limit but returns between two looks is reported in the
 * result instead. Mutated inputs that cost much more than their parent join the pool, which steers
 * the loop towards expensive work.
 */
#include "testkit/fuzz.hpp"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "sys/procfs/procfs.hpp"
#include "testkit/cost.hpp"
#include "testkit/testkit.hpp"

extern "C" {
// Weak, so both addresses are null in a build without a sanitizer runtime; test them before each
// call.
void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));
void __sanitizer_print_stack_trace() __attribute__((weak));
}

namespace testkit {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Serves both the monotonic clock and the processor clock of another thread, so the limits are all
// compared in nanoseconds.
std::int64_t now_ns(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// Stands in for the heap meter where there is none: the watchdog compares its growth since the
// input began with the heap limit.
std::int64_t resident_bytes() {
    return procfs::read_resident_bytes(procfs::self).value_or(0);
}

// The 64-bit FNV-1a hash, whose product wraps by design. It names kept inputs and derives the
// default seed, so it has to give the same value in each run.
std::uint64_t fnv1a(std::span<const std::uint8_t> b) {
    std::uint64_t h = 0xcbf29ce484222325u;
    for (std::uint8_t c : b) h = (h ^ c) * 0x100000001b3u;
    return h;
}

// The input as a C string literal, for a short one.
std::string quoted(std::span<const std::uint8_t> b) {
    std::string out = "\"";
    for (std::uint8_t c : b) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out + "\"";
}

// What the watchdog and the death callback need to know about the input running now.
struct Watch {
    std::string_view name;
    // Points into the caller's input and owns nothing; it is to be read only while `running` is
    // set. These fields are atomic because the watchdog reads them from its own thread.
    std::atomic<const std::uint8_t*> data{nullptr};
    std::atomic<std::size_t> size{0};
    std::atomic<bool> running{false};
    std::atomic<std::int64_t> cpu_start{0}, wall_start{0}, rss_start{0};
    // Plain fields, unlike those above: they are written before the watchdog thread starts and not
    // changed after.
    std::int64_t cpu_limit_ns = 0, heap_limit = 0;
    clockid_t cpu_clock{};
    pthread_t thread{};
    std::atomic<bool> stop{false};
    // Claimed with an exchange by whichever of `give_up` and `on_death` comes first, so one
    // failure is not reported twice.
    std::atomic<bool> reported{false};
};

// A global because the sanitizer callback and the signal handler are given no state. It points at
// a local of `fuzz`, so two calls of `fuzz` must not overlap in one process.
Watch* current = nullptr;

// Writes the input to a file named from the target, the kind of failure and the hash of the bytes,
// and returns the text that tells where. The same input failing the same way again lands on the
// same name, so repeated runs don't pile up copies.
std::string keep_failure(std::string_view name, std::string_view kind, std::span<const std::uint8_t> input) {
    const char* env = std::getenv("TANVO_FUZZ_FAILURES");
    fs::path dir = env && *env ? fs::path(env) : fs::path(TANVO_BINARY_DIR) / "fuzz-failures";
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Sixteen hex digits and the ending zero.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(input)));
    fs::path file = dir / (std::string(name) + "-" + std::string(kind) + "-" + hash);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    std::string text = "the input (" + std::to_string(input.size()) + " bytes) is kept in " + file.string();
    if (input.size() <= 512) text += ": " + quoted(input);
    return text;
}

std::span<const std::uint8_t> running_input(const Watch& w) {
    return {w.data.load(), w.size.load()};
}

// Ends the process for an input that cannot be stopped any other way.
[[noreturn]] void give_up(Watch& w, std::string_view kind, const std::string& what) {
    // The report comes before anything else, as the input still lives in the memory of the stuck
    // thread.
    if (!w.reported.exchange(true)) {
        std::string text =
            "fuzz " + std::string(w.name) + ": " + what + "; " + keep_failure(w.name, kind, running_input(w));
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        // The handler runs on the thread that gets the signal, so this must go to the thread
        // running the input: the watchdog's own stack would say nothing.
        pthread_kill(w.thread, SIGUSR2);  // its stack, where it is stuck
        // Nothing tells when the other thread has printed its stack, so it gets a second before
        // the process ends.
        struct timespec ts{1, 0};
        nanosleep(&ts, nullptr);
    }
    // Ends without destructors or exit handlers, which could wait on the thread that is stuck.
    _exit(1);
}

void print_stack(int) {
    if (__sanitizer_print_stack_trace) __sanitizer_print_stack_trace();
}

void on_death() {
    Watch* w = current;
    // A death outside an input is not blamed on one. The exchange stands last so that the flag is
    // taken only when there is an input to report.
    if (!w || !w->running.load() || w->reported.exchange(true)) return;
    std::string text = "fuzz " + std::string(w->name) + ": the sanitizer stopped an input; " +
                       keep_failure(w->name, "crash", running_input(*w));
    std::fprintf(stderr, "%s\n", text.c_str());
}

// An input that makes the code under test (or a driver's own check) call abort: the input
// is kept like a sanitizer's find, then the abort goes on as it would have.
struct sigaction abort_before{};

void on_abort(int sig) {
    on_death();
    // The earlier action must be back before the raise, or this handler would be entered again.
    // SIGABRT is blocked while its handler runs, so the raised signal arrives once this returns.
    sigaction(SIGABRT, &abort_before, nullptr);
    raise(sig);
}

void watchdog(Watch* w) {
    // Catches an input that waits without using processor time. The limit is twenty times the
    // processor limit but at least a minute: 2000 ms would give 40 s and so becomes 60 s, while
    // 5000 ms gives 100 s.
    const std::int64_t wall_limit = std::max<std::int64_t>(20 * w->cpu_limit_ns, 60'000'000'000);
    const bool meter = heap_meter_available();
    while (!w->stop.load()) {
        struct timespec ts{0, 5'000'000};
        nanosleep(&ts, nullptr);
        // Between inputs the start values belong to the input before, so nothing is compared.
        if (!w->running.load()) continue;
        const std::int64_t cpu = now_ns(w->cpu_clock) - w->cpu_start.load();
        if (cpu > w->cpu_limit_ns)
            give_up(*w, "slow",
                    "an input ran over " + std::to_string(w->cpu_limit_ns / 1'000'000) + " ms of processor time");
        if (now_ns(CLOCK_MONOTONIC) - w->wall_start.load() > wall_limit)
            give_up(*w, "hang", "an input ran over " + std::to_string(wall_limit / 1'000'000'000) + " s");
        // With the meter, the tripwire remembers a rise that has already gone down again; resident
        // memory shows only what is held at this look.
        const bool over = meter ? heap_tripwire_tripped() : resident_bytes() - w->rss_start.load() > w->heap_limit;
        if (over) give_up(*w, "heap", "an input held over " + std::to_string(w->heap_limit >> 20) + " MiB");
    }
}

// ---- mutations ----

struct Mutator {
    std::mt19937_64 rng;
    std::span<const std::string_view> tokens;
    std::size_t max_len = 0;

    // From 0 to n - 1, and 0 for n = 0, which spares the division by zero.
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : rng() % n; }
    bool chance(int one_in) { return below(static_cast<std::uint64_t>(one_in)) == 0; }
    // A place to insert at, so the end of the input counts too: 5 bytes give 0 to 5.
    std::size_t pos(const Bytes& b) { return static_cast<std::size_t>(below(b.size() + 1)); }
    // The index of an existing byte. Callers check first that there is one, since an empty input
    // also gives 0.
    std::size_t at(const Bytes& b) { return static_cast<std::size_t>(below(b.size())); }
    // A length that is mostly short and sometimes long.
    std::size_t span_len(std::size_t most) {
        if (most == 0) return 0;
        // Three times in four the length is at most 16, otherwise up to the whole of `most`. For
        // 1000 that is 1 to 16 or 1 to 1000.
        std::size_t cap = chance(4) ? most : std::min<std::size_t>(most, 16);
        return 1 + static_cast<std::size_t>(below(cap));
    }
    // Tests before subtracting because the sizes are unsigned: a seed may be longer than
    // `max_len`, and the difference would wrap.
    std::size_t room(const Bytes& b) const { return b.size() < max_len ? max_len - b.size() : 0; }

    void insert(Bytes& b, std::size_t where, std::span<const std::uint8_t> what, std::size_t times) {
        if (what.empty()) return;
        // Only whole copies go in, as many as there is room for: with 10 bytes left, a 4-byte
        // piece asked for 32 times goes in twice. A piece longer than the room is dropped.
        times = std::min(times, room(b) / what.size());
        if (times == 0) return;
        // The copies are put together first so that the bytes after `where` move once, not once
        // for each copy.
        Bytes block;
        block.reserve(what.size() * times);
        for (std::size_t k = 0; k < times; ++k) block.insert(block.end(), what.begin(), what.end());
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(where), block.begin(), block.end());
    }

    std::size_t repeats() {
        // Half the time a single copy. Otherwise a power of two: up to 32 copies two times in
        // three, up to 8192 the third time.
        if (chance(2)) return 1;
        return std::size_t{1} << below(chance(3) ? 14 : 6);
    }

    // Makes one random change. A case that needs bytes, tokens or a pool it doesn't have leaves
    // the input as it is, so a change can come to nothing.
    void one(Bytes& b, const std::vector<Bytes>& pool) {
        static constexpr std::uint8_t bytes[] = {0, 1, 0x7F, 0x80, 0xFF, ' ', '\n', '0', '9', '-', '"', '<', '>'};
        static constexpr std::uint32_t words[] = {0,          1,          2,          0x7F,   0x80,    0xFF,
                                                  0x100,      0x7FFF,     0x8000,     0xFFFF, 0x10000, 0x7FFFFFFF,
                                                  0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 16384,  4096,    65535};
        static constexpr std::string_view numbers[] = {
            "0",     "-1",  "1",  "255", "65535", "65536", "2147483647", "4294967295", "99999999999999999999",
            "1e308", "nan", "0.5"};
        switch (below(16)) {
            case 0:
                if (!b.empty()) b[at(b)] ^= static_cast<std::uint8_t>(1u << below(8));
                break;
            case 1:
                if (!b.empty()) b[at(b)] = static_cast<std::uint8_t>(rng());
                break;
            case 2:
                if (!b.empty()) b[at(b)] = bytes[below(std::size(bytes))];
                break;
            case 3: {
                if (b.size() < 4) break;
                std::uint32_t v = words[below(std::size(words))];
                // Starts no later than four bytes before the end, so the wider write fits as well.
                std::size_t p = static_cast<std::size_t>(below(b.size() - 3));
                int n = chance(2) ? 2 : 4;
                bool big = chance(2);
                // Writes the low two or four bytes of the value in either byte order. For 0x8000
                // in two bytes, the big order writes 80 00 and the little order 00 80.
                for (int k = 0; k < n; ++k)
                    b[p + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * (big ? n - 1 - k : k)));
                break;
            }
            case 4:
                // Adds 1 to 16, or 240 to 255, which in a byte that wraps is the same as taking
                // away 16 to 1.
                if (!b.empty()) b[at(b)] += static_cast<std::uint8_t>(chance(2) ? 1 + below(16) : 256 - 1 - below(16));
                break;
            case 5: {
                if (b.empty()) break;
                // The length is cut to what follows `p`, so the stretch ends within the input: of
                // 10 bytes with p = 7, at most 3 go.
                std::size_t p = at(b), n = std::min(span_len(b.size()), b.size() - p);
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(p), b.begin() + static_cast<std::ptrdiff_t>(p + n));
                break;
            }
            case 6: {
                std::uint8_t r[8];
                std::size_t n = 1 + below(8);
                for (std::size_t k = 0; k < n; ++k) r[k] = static_cast<std::uint8_t>(rng());
                insert(b, pos(b), {r, n}, 1);
                break;
            }
            case 7: {
                // Repeats a stretch in place: what finds work that grows faster than its input.
                if (b.empty()) break;
                std::size_t p = at(b), n = std::min(span_len(std::min<std::size_t>(b.size(), 256)), b.size() - p);
                // A copy of the stretch, because the insertion moves the bytes of `b` it came
                // from.
                Bytes piece(b.begin() + static_cast<std::ptrdiff_t>(p), b.begin() + static_cast<std::ptrdiff_t>(p + n));
                insert(b, p, piece, repeats());
                break;
            }
            case 8: {
                if (b.size() < 2) break;
                std::size_t from = at(b), to = at(b),
                            n = std::min({span_len(b.size()), b.size() - from, b.size() - to});
                // The two stretches may overlap, which memcpy doesn't allow.
                std::memmove(&b[to], &b[from], n);
                break;
            }
            case 9:
            case 10: {
                if (tokens.empty()) break;
                std::string_view t = tokens[below(tokens.size())];
                insert(b, pos(b), {reinterpret_cast<const std::uint8_t*>(t.data()), t.size()}, repeats());
                break;
            }
            case 11: {
                std::string_view n = numbers[below(std::size(numbers))];
                insert(b, pos(b), {reinterpret_cast<const std::uint8_t*>(n.data()), n.size()}, 1);
                break;
            }
            case 12: {
                if (pool.empty()) break;
                const Bytes& other = pool[below(pool.size())];
                if (other.empty()) break;
                std::size_t p = static_cast<std::size_t>(below(other.size())),
                            n = std::min(span_len(other.size()), other.size() - p);
                insert(b, pos(b), {other.data() + p, n}, 1);
                break;
            }
            case 13:
                // Cuts the input to a random shorter length, possibly to nothing.
                if (!b.empty()) b.resize(at(b));
                break;
            case 14: {
                if (b.size() < 2) break;
                std::swap(b[at(b)], b[at(b)]);
                break;
            }
            default: {
                // Overwrites with a token.
                if (tokens.empty() || b.empty()) break;
                std::string_view t = tokens[below(tokens.size())];
                std::size_t p = at(b), n = std::min(t.size(), b.size() - p);
                std::memcpy(&b[p], t.data(), n);
                break;
            }
        }
        // Holds even when no change was made, so a seed longer than `max_len` is cut at its first
        // mutation.
        if (b.size() > max_len) b.resize(max_len);
    }

    void mutate(Bytes& b, const std::vector<Bytes>& pool) {
        // Mostly one to four changes, which keeps the child close to its parent; one time in eight
        // up to sixteen.
        const int count = chance(8) ? 1 + static_cast<int>(below(16)) : 1 + static_cast<int>(below(4));
        for (int k = 0; k < count; ++k) one(b, pool);
    }
};

std::uint64_t seed_for(std::string_view name) {
    const char* env = std::getenv("TANVO_FUZZ_SEED");
    if (env && std::string_view(env) == "random")
        return std::random_device{}() ^ (std::uint64_t{std::random_device{}()} << 32);
    // Base 0 takes the seed in decimal, in hex with 0x or in octal with a leading 0.
    if (env && *env) return std::strtoull(env, nullptr, 0);
    // By default each target has a seed of its own that stays the same from run to run.
    return fnv1a({reinterpret_cast<const std::uint8_t*>(name.data()), name.size()});
}

double seconds_given() {
    const char* env = std::getenv("TANVO_FUZZ_SECONDS");
    if (env && *env) return std::strtod(env, nullptr);
    return 2.0;
}

}  // namespace

std::vector<Fuzz_File> fuzz_files(const fs::path& folder) {
    std::vector<Fuzz_File> out;
    fs::path dir = folder.is_absolute() ? folder : source_dir() / folder;
    std::error_code ec;
    // With the error code given, a folder that isn't there yields no files rather than an
    // exception, so a target may have no corpus or no reproducers.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        out.push_back({entry.path(), text.str()});
    }
    // A directory is listed in no set order. Sorting fixes the order of the pool, from which the
    // seeded generator picks by index.
    std::sort(out.begin(), out.end(), [](const Fuzz_File& a, const Fuzz_File& b) { return a.path < b.path; });
    return out;
}

Fuzz_Result fuzz(const Fuzz_Target& t) {
    Fuzz_Result result;
    Watch w;
    w.name = t.name;
    w.cpu_limit_ns = std::chrono::nanoseconds(t.cpu_limit).count();
    w.heap_limit = t.heap_limit;
    w.thread = pthread_self();
    // The clock of this thread in particular, which the watchdog can read from outside; its own
    // processor time would be of no use.
    pthread_getcpuclockid(w.thread, &w.cpu_clock);
    current = &w;
    struct sigaction sa{};
    sa.sa_handler = print_stack;
    sigaction(SIGUSR2, &sa, nullptr);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(on_death);
    struct sigaction abort_sa{};
    abort_sa.sa_handler = on_abort;
    sigaction(SIGABRT, &abort_sa, &abort_before);
    // The undefined-behaviour sanitizer is a library of its own with its own copy.
    if (void* ubsan = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD)) {
        // RTLD_NOLOAD finds the library only if it is already in the process, so nothing new is
        // loaded here, and the close below gives back just the reference taken.
        if (auto* set = reinterpret_cast<void (*)(void (*)())>(dlsym(ubsan, "__sanitizer_set_death_callback")))
            set(on_death);
        dlclose(ubsan);
    }
    const bool meter = heap_meter_available();
    // Starts after the limits and the clock are filled in, since it reads them without a lock.
    std::thread dog(watchdog, &w);

    const char* keep = std::getenv("TANVO_FUZZ_KEEP_SLOWEST");
    const bool keep_slowest = keep && *keep && std::string_view(keep) != "0";
    Bytes slowest;
    auto run = [&](std::span<const std::uint8_t> input, std::string_view what) -> Cost {
        // The input and its start values are stored before `running` is set, so that the watchdog
        // doesn't measure this input from the start of the one before.
        w.data = input.data();
        w.size = input.size();
        w.cpu_start = now_ns(w.cpu_clock);
        w.wall_start = now_ns(CLOCK_MONOTONIC);
        if (!meter) w.rss_start = resident_bytes();
        heap_tripwire_arm(t.heap_limit);
        w.running = true;
        Cost c = cost_of([&] { t.run(input); });
        w.running = false;
        // Read before disarming, as the tripwire holds its state only until then.
        const bool tripped = heap_tripwire_tripped();
        heap_tripwire_disarm();
        if (c.cpu > result.slowest) {
            result.slowest = c.cpu;
            result.slowest_size = input.size();
            if (keep_slowest) slowest.assign(input.begin(), input.end());
        }
        result.most_heap = std::max(result.most_heap, c.peak_bytes);
        // Catches what the watchdog missed: an input that went over a limit and finished between
        // two looks. Here the process goes on and the failure is returned.
        if (result.ok && (tripped || c.peak_bytes > t.heap_limit || c.cpu > t.cpu_limit)) {
            bool heap = tripped || c.peak_bytes > t.heap_limit;
            result.ok = false;
            result.failure = std::string(what) + " " +
                             (heap ? "held " + std::to_string(c.peak_bytes >> 20) + " MiB (limit " +
                                         std::to_string(t.heap_limit >> 20) + " MiB)"
                                   : "ran " + std::to_string(c.cpu.count() / 1'000'000) + " ms (limit " +
                                         std::to_string(t.cpu_limit.count()) + " ms)") +
                             "; " + keep_failure(t.name, heap ? "heap" : "slow", input);
        }
        return c;
    };
    auto as_bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };

    std::vector<Bytes> pool;
    std::vector<Cost> costs;
    if (const char* replay = std::getenv("TANVO_FUZZ_REPLAY"); replay && *replay) {
        std::ifstream in(replay, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        // The string is a temporary that lives to the end of this statement, which covers the
        // whole run. Keeping the span in a variable first would leave it pointing at freed bytes.
        run(as_bytes(text.str()), "the replayed input");
    } else {
        for (auto& f : fuzz_files(t.folder / "repro" / t.name)) {
            if (!result.ok) break;
            // `costs` and `pool` grow together: the cost at an index is that of the input at the
            // same index, and the loop below relies on it.
            costs.push_back(run(as_bytes(f.bytes), "reproducer " + f.path.filename().string()));
            pool.emplace_back(f.bytes.begin(), f.bytes.end());
            ++result.repros;
        }
        for (auto& f : fuzz_files(t.folder / "corpus" / t.name)) {
            if (!result.ok) break;
            costs.push_back(run(as_bytes(f.bytes), "seed " + f.path.filename().string()));
            pool.emplace_back(f.bytes.begin(), f.bytes.end());
            ++result.seeds;
        }
        if (pool.empty()) {
            // Without any stored input, mutation starts from an empty one with a cost of zero.
            pool.emplace_back();
            costs.emplace_back();
        }
        // Entries below this index are the stored inputs, which are not replaced; those found
        // while running come after.
        const std::size_t kept = pool.size();
        Mutator m{.rng = std::mt19937_64(seed_for(t.name)), .tokens = t.tokens, .max_len = t.max_len};
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds_given());
        while (result.ok && std::chrono::steady_clock::now() < until) {
            const std::size_t parent = static_cast<std::size_t>(m.below(pool.size()));
            Bytes input = pool[parent];
            m.mutate(input, pool);
            Cost c = run(input, "a mutated input");
            ++result.mutants;
            // Inputs that cost much more than their parent lead towards work that grows too fast.
            const Cost& p = costs[parent];
            // The fixed floors keep noise in tiny runs from counting. From a parent of 1 ms, a
            // child of 2.5 ms is costly; from 0.1 ms, one of 0.4 ms is not. `p` refers into
            // `costs` and must not be used after the push below.
            const bool costly = (c.cpu > 2 * p.cpu && c.cpu > std::chrono::microseconds(500)) ||
                                (c.peak_bytes > 2 * p.peak_bytes && c.peak_bytes > (1 << 20));
            // One cheap input in 64 is taken in as well, so the pool doesn't drift towards slow
            // inputs alone.
            if (costly || m.chance(64)) {
                if (pool.size() < kept + 512) {
                    pool.push_back(std::move(input));
                    costs.push_back(c);
                } else {
                    // Once 512 found inputs are held, a new one takes the place of a random one
                    // among them. With 10 stored inputs, the slot is between 10 and 521.
                    const std::size_t slot = kept + static_cast<std::size_t>(m.below(pool.size() - kept));
                    pool[slot] = std::move(input);
                    costs[slot] = c;
                }
            }
        }
    }
    // The watchdog holds a pointer to `w`, a local, so it has to end before this function returns.
    w.stop = true;
    dog.join();
    if (keep_slowest && !slowest.empty())
        std::fprintf(stderr, "fuzz %.*s: the slowest input: %s\n", static_cast<int>(t.name.size()), t.name.data(),
                     keep_failure(t.name, "slowest", slowest).c_str());
    // The sanitizer's death callback stays set after this call; a null here makes it return at
    // once.
    current = nullptr;
    sigaction(SIGABRT, &abort_before, nullptr);
    std::fprintf(
        stderr,
        "fuzz %.*s: %d reproducers, %d seeds, %lld mutated inputs; slowest %lld ms (%zu bytes), most heap %lld KiB\n",
        static_cast<int>(t.name.size()), t.name.data(), result.repros, result.seeds,
        static_cast<long long>(result.mutants), static_cast<long long>(result.slowest.count() / 1'000'000),
        result.slowest_size, static_cast<long long>(result.most_heap >> 10));
    return result;
}

}  // namespace testkit
