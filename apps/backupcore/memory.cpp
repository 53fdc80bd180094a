// The memory a backup's buffers hold together: taken from one budget and given back.
#include "apps/backupcore/internal.hpp"

#include <sys/mman.h>
#include <algorithm>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BACKUPCORE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BACKUPCORE_ASAN 1
#endif
#ifdef BACKUPCORE_ASAN
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace backupcore {

namespace {

// Hands out page-mapped buffers under one limit. take serves a request from an idle buffer or maps
// a new one, and give_back, which a Lease's destructor calls, returns it to the idle list still
// mapped. The guard covers the counts and that list.
constexpr std::size_t granule = std::size_t{64} << 10;

// One byte takes 65536, 65537 take 131072. Zero also takes a granule, since mmap refuses a length
// of 0.
std::size_t rounded(std::size_t n) {
    return std::max(granule, (n + granule - 1) / granule * granule);
}

// Unmaps idle buffers, largest first, until `need` more fits under the limit.
void evict(Memory& m, std::int64_t need) {
    while (!m.idle.empty() && m.used + need > m.limit) {
        auto last = std::prev(m.idle.end());
        // Address sanitizer marks stay with the addresses, so they are cleared before a later
        // mapping can land there.
        UNPOISON(last->second, last->first);
        ::munmap(last->second, last->first);
        m.used -= std::int64_t(last->first);
        m.idle.erase(last);
    }
}

}  // namespace

// Frees idle buffers only; leases point back here, so they must be gone first.
Memory::~Memory() {
    for (auto& [cap, p] : idle) {
        UNPOISON(p, cap);
        ::munmap(p, cap);
    }
}

Lease::~Lease() {
    give_back(*this);
}

Lease& Lease::operator=(Lease&& o) noexcept {
    if (this != &o) {
        give_back(*this);
        mem = std::exchange(o.mem, nullptr);
        data = std::exchange(o.data, nullptr);
        cap = std::exchange(o.cap, 0);
        size = std::exchange(o.size, 0);
    }
    return *this;
}

void memory_start(Memory& m, std::int64_t limit, std::int64_t reserve) {
    m.limit = limit;
    // `limit` must not be negative, or the clamp's bounds cross.
    m.reserve = std::clamp<std::int64_t>(reserve, 0, limit);
}

std::optional<Lease> take(Memory& m, std::size_t n, bool urgent) {
    const std::size_t want = rounded(n);
    Lease l;
    {
        std::lock_guard hold(m.guard);
        const std::int64_t bound = urgent ? m.limit : m.limit - m.reserve;
        // An idle buffer of about the size asked for serves again without new pages.
        auto fit = m.idle.lower_bound(want);
        // At most twice the size: a 128 KiB request may take a 256 KiB buffer, not a larger one.
        // The whole capacity counts as leased.
        if (fit != m.idle.end() && fit->first <= 2 * want && m.leased + std::int64_t(fit->first) <= bound) {
            l.cap = fit->first;
            l.data = fit->second;
            m.idle.erase(fit);
        } else {
            if (m.leased + std::int64_t(want) > bound) return std::nullopt;
            evict(m, std::int64_t(want));
            void* p = ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) return std::nullopt;
            m.used += std::int64_t(want);
            l.cap = want;
            l.data = static_cast<std::uint8_t*>(p);
        }
        m.leased += std::int64_t(l.cap);
    }
    l.mem = &m;
    l.size = n;
    UNPOISON(l.data, n);
    // Catches writes past `n` in sanitizer builds, though the pages are mapped.
    POISON(l.data + n, l.cap - n);
    return l;
}

void give_back(Lease& l) {
    if (!l.mem) return;
    Memory& m = *l.mem;
    // Before the buffer turns idle, when another thread may take it.
    POISON(l.data, l.cap);
    {
        std::lock_guard hold(m.guard);
        m.leased -= std::int64_t(l.cap);
        m.idle.emplace(l.cap, l.data);
    }
    l.mem = nullptr;
    l.data = nullptr;
    l.cap = l.size = 0;
    // Called without the guard, so the callback may call take.
    if (m.freed) m.freed();
}

}  // namespace backupcore
