/*
 * Keeps an erased message inline or in one heap block, building, moving and destroying it through
 * its type's operation table.
 */
#include "veska/run/msg.hpp"

namespace veska {

void* Msg_Box::place(const Msg_Ops* o) {
    ops = o;
    // A 48-byte message still fits inline; a 49-byte one goes to the heap.
    if (o->size <= inline_size && o->align <= alignof(std::max_align_t)) return buf;
    heap = ::operator new(o->size, std::align_val_t(o->align));
    return heap;
}

void Msg_Box::reset() noexcept {
    if (!ops) return;
    // Both pointers are cleared last: heap locates the message and ops gives the alignment its
    // block is freed with.
    ops->destroy(data());
    if (heap) ::operator delete(heap, std::align_val_t(ops->align));
    heap = nullptr;
    ops = nullptr;
}

void Msg_Box::copy_from(const Msg_Box& o) {
    if (!o.ops) return;
    o.ops->copy(place(o.ops), o.data());
}

void Msg_Box::move_from(Msg_Box& o) noexcept {
    if (!o.ops) return;
    if (o.heap) {  // the heap block changes hands
        ops = o.ops;
        heap = o.heap;
        o.heap = nullptr;
        o.ops = nullptr;
        return;
    }
    ops = o.ops;
    ops->move(buf, o.buf);
    // The moved-from message still needs its destructor; this also leaves o empty.
    o.reset();
}

Msg_Box msg_box_make(const Msg_Ops* ops, void* src) {
    Msg_Box b;
    ops->move(b.place(ops), src);
    return b;
}

}  // namespace veska
