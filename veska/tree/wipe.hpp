// Wiping memory that held secrets: a zeroing store and an allocator that zeroes every
// block it hands back.
#pragma once

#include <cstddef>
#include <memory_resource>

namespace veska {

// Zeroes bytes through a volatile view, so the stores are kept.
inline void wipe(void* p, std::size_t n) {
    auto* b = static_cast<volatile unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) b[i] = 0;
}

// Strings of sensitive nodes live in it, so growth and replacement leave no copies.
struct Zeroing_Resource : std::pmr::memory_resource {
    std::pmr::memory_resource* up;
    explicit Zeroing_Resource(std::pmr::memory_resource* u = std::pmr::get_default_resource()) : up(u) {}
    void* do_allocate(std::size_t n, std::size_t a) override { return up->allocate(n, a); }
    void do_deallocate(void* p, std::size_t n, std::size_t a) override {
        wipe(p, n);
        up->deallocate(p, n, a);
    }
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

}  // namespace veska
