// Erased application messages: one operation table per message type, an owning box
// with a small inline buffer, and the queue every part of the toolkit uses for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace veska {

struct Msg_Ops {
    std::size_t size, align;
    void (*copy)(void* dst, const void* src);  // constructs dst from src
    void (*move)(void* dst, void* src);        // constructs dst from src, leaving src destroyable
    void (*destroy)(void* p);
};

template <class M>
inline constexpr Msg_Ops msg_ops_of = {
    sizeof(M),
    alignof(M),
    [](void* d, const void* s) { ::new (d) M(*static_cast<const M*>(s)); },
    [](void* d, void* s) { ::new (d) M(std::move(*static_cast<M*>(s))); },
    [](void* p) { static_cast<M*>(p)->~M(); },
};

// One owned message of any type; empty when `ops` is null.
struct Msg_Box {
    static constexpr std::size_t inline_size = 48;
    const Msg_Ops* ops = nullptr;
    void* heap = nullptr;  // the message when it does not fit inline
    alignas(std::max_align_t) unsigned char buf[inline_size];

    // Most boxes are empty (the unused handlers of a command): they cost no call.
    Msg_Box() = default;
    Msg_Box(const Msg_Box& o) {
        if (o.ops) copy_from(o);
    }
    Msg_Box(Msg_Box&& o) noexcept {
        if (o.ops) move_from(o);
    }
    Msg_Box& operator=(const Msg_Box& o) {
        if (this != &o) {
            if (ops) reset();
            if (o.ops) copy_from(o);
        }
        return *this;
    }
    Msg_Box& operator=(Msg_Box&& o) noexcept {
        if (this != &o) {
            if (ops) reset();
            if (o.ops) move_from(o);
        }
        return *this;
    }
    ~Msg_Box() {
        if (ops) reset();
    }

    bool empty() const { return ops == nullptr; }
    void* data() { return heap ? heap : buf; }
    const void* data() const { return heap ? heap : buf; }
    void reset() noexcept;

  private:
    void copy_from(const Msg_Box& o);
    void move_from(Msg_Box& o) noexcept;
    void* place(const Msg_Ops* o);
    friend Msg_Box msg_box_make(const Msg_Ops* ops, void* src);
};

// A box taking the message at src (moved) of the type described by ops.
Msg_Box msg_box_make(const Msg_Ops* ops, void* src);

template <class M>
Msg_Box box_msg(M m) {
    return msg_box_make(&msg_ops_of<M>, &m);
}
// The message in a box made for M; null when the box is empty or holds another type.
template <class M>
M* msg_get(Msg_Box& b) {
    return b.ops == &msg_ops_of<M> ? static_cast<M*>(b.data()) : nullptr;
}
template <class M>
const M* msg_get(const Msg_Box& b) {
    return b.ops == &msg_ops_of<M> ? static_cast<const M*>(b.data()) : nullptr;
}

using Msg_Queue = std::vector<Msg_Box>;

}  // namespace veska
