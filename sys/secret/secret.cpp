/*
 * Zeroes memory in a way the compiler keeps, and hands out whole mapped pages for secrets. The
 * page resource calls wipe on each block before unlocking and unmapping it. It keeps no record of
 * its blocks, so the size given at freeing must be the one asked for at allocation.
 */
#include "sys/secret/secret.hpp"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

namespace secret {

namespace {

std::size_t page_size() {
    static const std::size_t size = [] {
        long n = sysconf(_SC_PAGESIZE);
        return n > 0 ? std::size_t(n) : std::size_t(4096);
    }();
    return size;
}

std::size_t whole_pages(std::size_t n) {
    std::size_t page = page_size();
    // With 4096-byte pages, 1 becomes 4096 and 4097 becomes 8192. The sum cannot wrap, since
    // do_allocate first refuses sizes that close to SIZE_MAX.
    return (n + page - 1) / page * page;
}

struct Locked_Pages : std::pmr::memory_resource {
    void* do_allocate(std::size_t n, std::size_t align) override {
        if (n == 0) n = 1;
        if (align > page_size() || n > SIZE_MAX - page_size()) throw std::bad_alloc();
        std::size_t size = whole_pages(n);
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        (void)mlock(p, size);
        (void)madvise(p, size, MADV_DONTDUMP);
        return p;
    }
    void do_deallocate(void* p, std::size_t n, std::size_t) override {
        // Must mirror do_allocate, or an empty block's page would stay mapped.
        if (n == 0) n = 1;
        std::size_t size = whole_pages(n);
        wipe(p, size);
        (void)munlock(p, size);
        munmap(p, size);
    }
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

}  // namespace

void wipe(void* p, std::size_t n) noexcept {
    if (p && n) explicit_bzero(p, n);
#if defined(__SANITIZE_THREAD__)
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the thread sanitizer models no fences
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

std::pmr::memory_resource* locked_pages() noexcept {
    static Locked_Pages pages;
    return &pages;
}

}  // namespace secret
