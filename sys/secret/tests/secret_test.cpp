/*
 * Checks that secret bytes are zero by the time their block is freed, that buffers move without
 * leaving a copy, that locking follows the resource, and that formatting hides the content. The
 * freeing tests put a watching resource beneath the containers and compare its counters after the
 * containers are gone. The locking test compares the kernel's own count of locked memory, and does
 * so only where a probe shows that the system keeps one.
 */
#include "sys/secret/secret.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <format>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A resource that looks at each block as it comes back: how many came back, and how many
// of them still held a byte that was not zero.
struct Watching_Resource : std::pmr::memory_resource {
    int returned = 0, dirty = 0;
    void* do_allocate(std::size_t n, std::size_t a) override { return std::pmr::new_delete_resource()->allocate(n, a); }
    void do_deallocate(void* p, std::size_t n, std::size_t a) override {
        ++returned;
        auto* b = static_cast<const unsigned char*>(p);
        // The look has to come before the block goes back to the heap, as reading it afterwards
        // would be undefined.
        if (std::any_of(b, b + n, [](unsigned char c) { return c != 0; })) ++dirty;
        std::pmr::new_delete_resource()->deallocate(p, n, a);
    }
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

secret::Bytes bytes_of(std::string_view s, std::pmr::memory_resource* r) {
    secret::Bytes b{secret::Allocator<std::uint8_t>(r)};
    b.assign(s.begin(), s.end());
    return b;
}

// The kilobytes this process has locked in memory.
long locked_kib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("VmLck:")) return std::stol(line.substr(6));
    // No readable status file, or no VmLck line in it; callers test for a negative value before
    // they compare.
    return -1;
}

// Whether this system locks a page when asked and says so in VmLck (some sandboxes refuse
// every lock, or take it and count nothing).
bool system_locks_pages() {
    long page = sysconf(_SC_PAGESIZE), before = locked_kib();
    void* p = mmap(nullptr, std::size_t(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    // A successful mlock is not enough: the count must also rise, or the later comparison would
    // fail on a system that counts nothing.
    bool ok = mlock(p, std::size_t(page)) == 0 && before >= 0 && locked_kib() > before;
    munmap(p, std::size_t(page));
    return ok;
}

}  // namespace

TEST(SecretBytes, EveryBlockIsZeroWhenItGoesBack) {
    struct Case {
        const char* what;
        void (*act)(std::pmr::memory_resource* r);
        int returned;
    };
    const Case cases[] = {
        {"freed", [](std::pmr::memory_resource* r) { (void)bytes_of("hunter2", r); }, 1},
        {"grown",
         [](std::pmr::memory_resource* r) {
             secret::Bytes b = bytes_of("hunter2", r);
             // The bytes move to a larger block, so the first goes back here and the second at the
             // end of the scope: two in all.
             b.reserve(4096);
         },
         2},
        {"replaced by a copy",
         [](std::pmr::memory_resource* r) {
             secret::Bytes a = bytes_of("hunter2", r), b = bytes_of("correct horse battery staple", r);
             a = b;  // a's block is too small: it goes, and the copy's two go at the end
         },
         3},
        {"replaced by a move",
         [](std::pmr::memory_resource* r) {
             secret::Bytes a = bytes_of("hunter2", r), b = bytes_of("correct horse", r);
             // The old block of a goes back here. The block of b changes owner and is returned
             // once, when a ends, which makes two and not three.
             a = std::move(b);
             EXPECT_EQ(b.capacity(), 0u) << "the moved-from bytes hold no block";
         },
         2},
        {"wiped",
         [](std::pmr::memory_resource* r) {
             secret::Bytes b = bytes_of("hunter2", r);
             // The block goes back during the wipe, and the destructor then has none to return, so
             // the count stays at one.
             secret::wipe(b);
             EXPECT_EQ(b.capacity(), 0u);
             EXPECT_EQ(b.get_allocator().up, r) << "wiping keeps the resource";
         },
         1},
        {"copied (the copy keeps the resource)",
         [](std::pmr::memory_resource* r) {
             secret::Bytes a = bytes_of("hunter2", r);
             secret::Bytes b = a;
             EXPECT_EQ(b.get_allocator().up, r);
         },
         2},
    };
    for (const Case& c : cases) {
        // A fresh resource for each case starts the counters at zero. Its containers live inside
        // act, so they have returned their blocks before the counts are read.
        Watching_Resource r;
        c.act(&r);
        EXPECT_EQ(r.returned, c.returned) << c.what;
        EXPECT_EQ(r.dirty, 0) << c.what;
    }
}

TEST(SecretBytes, WipingResourceAndStrings) {
    Watching_Resource up;
    {
        secret::Wiping_Resource wiping(&up);
        std::pmr::string s("a password long enough to leave the inline buffer", &wiping);
        // The string outgrows its first block here and returns it; the second goes back when the
        // scope closes, hence the count of two below.
        s += " and then some more so that it grows";
    }
    EXPECT_EQ(up.returned, 2);
    EXPECT_EQ(up.dirty, 0);

    std::string short_one = "pin 1234";  // lives inside the record
    // This pointer stays good after the wipe, because clearing a string does not move its inline
    // bytes.
    const char* inline_bytes = short_one.data();
    secret::wipe(short_one);
    EXPECT_TRUE(short_one.empty());
    EXPECT_TRUE(std::all_of(inline_bytes, inline_bytes + 8, [](char c) { return c == 0; }));

    unsigned char raw[16];
    std::memset(raw, 0xAA, sizeof raw);
    secret::wipe(raw, sizeof raw);
    EXPECT_TRUE(std::all_of(raw, raw + 16, [](unsigned char c) { return c == 0; }));
    secret::wipe(nullptr, 0);
}

TEST(SecretBuffer, MoveOnlyAndEmptiedByAMove) {
    static_assert(!std::is_copy_constructible_v<secret::Buffer>);
    static_assert(!std::is_copy_assignable_v<secret::Buffer>);
    static_assert(std::is_nothrow_move_constructible_v<secret::Buffer>);
    secret::Buffer a("hunter2");
    secret::Buffer b = std::move(a);
    EXPECT_EQ(b.view(), "hunter2");
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.bytes.capacity(), 0u) << "the moved-from buffer holds no block";
    secret::Buffer c("old");
    c = std::move(b);
    EXPECT_EQ(c.view(), "hunter2");
    EXPECT_EQ(b.bytes.capacity(), 0u);
    c.wipe();
    EXPECT_TRUE(c.empty());
}

TEST(SecretBuffer, LockedInMemoryWhereAsked) {
    secret::Buffer plain("x");
    EXPECT_FALSE(plain.locked());
    // Taken before the locked buffer exists, so that its page shows up as a rise.
    long before = locked_kib();
    secret::Buffer locked("a typed password", secret::Lock::Memory);
    EXPECT_TRUE(locked.locked());
    EXPECT_EQ(locked.view(), "a typed password");
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(locked.bytes.data()) % std::uintptr_t(sysconf(_SC_PAGESIZE)), 0u)
        << "a locked secret has pages of its own";
    if (before >= 0 && system_locks_pages()) {
        EXPECT_GT(locked_kib(), before) << "its page is locked";
    }
    secret::Buffer moved = std::move(locked);
    EXPECT_TRUE(moved.locked()) << "the lock moves with the bytes";
    // The moved-from buffer has no block left but still has its resource, so this append takes a
    // new page from locked_pages().
    locked.append("again");
    EXPECT_TRUE(locked.locked()) << "a moved-from buffer stays a locked one";
    moved.wipe();
    EXPECT_TRUE(moved.empty());
}

TEST(SecretBuffer, NoFormatterPrintsTheBytes) {
    secret::Buffer b("hunter2");
    // Copying the bytes out gives a plain Bytes value, so both formatter specialisations are
    // exercised.
    secret::Bytes raw(b.bytes);
    EXPECT_EQ(std::format("{}", b), "(secret)");
    EXPECT_EQ(std::format("[{}]", raw), "[(secret)]");
}
