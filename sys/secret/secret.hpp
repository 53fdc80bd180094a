// Secret bytes: passwords, PINs and keys. Every block that held one is zeroed before it
// goes back (growth, replacement and freeing included), behind a compiler fence so the
// stores are kept; a moved-from holder is left empty, its block gone with the move; blocks
// are locked in memory (never swapped out, left out of core dumps) where asked; and no
// formatter prints the bytes: std::format writes "(secret)".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>  // also declares std::formatter

namespace secret {

// Overwrites n bytes with zeros in a way the compiler keeps, then fences.
void wipe(void* p, std::size_t n) noexcept;
inline void wipe(std::span<std::uint8_t> bytes) noexcept {
    wipe(bytes.data(), bytes.size());
}
// The string's whole buffer zeroed (a short string's bytes live in the record itself, and
// the terminator's slot goes too), then emptied; its block stays for reuse.
template <class A>
void wipe(std::basic_string<char, std::char_traits<char>, A>& s) noexcept {
    wipe(s.data(), s.capacity() + 1);
    s.clear();
}
// The vector's whole buffer zeroed and freed.
template <class T, class A>
void wipe(std::vector<T, A>& v) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    wipe(v.data(), v.capacity() * sizeof(T));
    std::vector<T, A>(v.get_allocator()).swap(v);
}

// Whole pages held in memory (mlock, and left out of core dumps), zeroed before they are
// unmapped. A lock the system refuses (its limit reached) leaves the page usable, unlocked.
std::pmr::memory_resource* locked_pages() noexcept;

// A memory resource over another that zeroes each block before handing it back: strings
// of sensitive text live in one.
struct Wiping_Resource : std::pmr::memory_resource {
    std::pmr::memory_resource* up;
    explicit Wiping_Resource(std::pmr::memory_resource* u = std::pmr::get_default_resource()) : up(u) {}
    void* do_allocate(std::size_t n, std::size_t a) override { return up->allocate(n, a); }
    void do_deallocate(void* p, std::size_t n, std::size_t a) override {
        wipe(p, n);
        up->deallocate(p, n, a);
    }
    bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

// Hands out blocks of a memory resource (the default one, or locked_pages()) and zeroes
// each block before it goes back. Copies of a container keep its resource, so a copy of
// locked bytes is locked too; moves and swaps carry it along.
template <class T>
struct Allocator {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    std::pmr::memory_resource* up = std::pmr::get_default_resource();

    Allocator() noexcept = default;
    explicit Allocator(std::pmr::memory_resource* r) noexcept : up(r) {}
    template <class U>
    Allocator(const Allocator<U>& other) noexcept : up(other.up) {}
    T* allocate(std::size_t n) { return static_cast<T*>(up->allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T* p, std::size_t n) noexcept {
        wipe(p, n * sizeof(T));
        up->deallocate(p, n * sizeof(T), alignof(T));
    }
    template <class U>
    friend bool operator==(const Allocator& a, const Allocator<U>& b) noexcept {
        return a.up == b.up;
    }
};

// Secret bytes that may be copied (D-Bus values, the backup engine's keys): every copy
// wipes its own block.
using Bytes = std::vector<std::uint8_t, Allocator<std::uint8_t>>;

enum class Lock : std::uint8_t { No, Memory };

// Bytes of one secret that exist once: never copied, only moved (the source is left empty),
// zeroed when they are replaced or freed, locked in memory with Lock::Memory. A password
// typed at a prompt, a PIN on its way to a daemon.
struct Buffer {
    Bytes bytes;

    Buffer() = default;
    explicit Buffer(Lock lock)
        : bytes(lock == Lock::Memory ? Allocator<std::uint8_t>(locked_pages()) : Allocator<std::uint8_t>()) {}
    Buffer(std::string_view text, Lock lock = Lock::No) : Buffer(lock) { append(text); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer(Buffer&&) noexcept = default;
    Buffer& operator=(Buffer&&) noexcept = default;
    ~Buffer() = default;

    void append(std::string_view text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
    std::size_t size() const { return bytes.size(); }
    bool empty() const { return bytes.empty(); }
    bool locked() const { return bytes.get_allocator().up == locked_pages(); }
    // Zeroes and frees the bytes; the buffer stays locked if it was.
    void wipe() noexcept { secret::wipe(bytes); }
};

}  // namespace secret

namespace secret {
// What std::format writes for secret bytes: "(secret)", never the bytes nor their number.
struct Redacted_Formatter {
    template <class Parse>
    constexpr auto parse(Parse& ctx) {
        return ctx.begin();
    }
    template <class Value, class Out>
    auto format(const Value&, Out& ctx) const {
        auto out = ctx.out();
        for (char c : std::string_view("(secret)")) *out++ = c;
        return out;
    }
};
}  // namespace secret

template <>
struct std::formatter<secret::Bytes, char> : secret::Redacted_Formatter {};
template <>
struct std::formatter<secret::Buffer, char> : secret::Redacted_Formatter {};
