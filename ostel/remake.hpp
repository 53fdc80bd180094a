// Makes an allocator-aware value anew in place with the given arguments (an allocator, or
// a value to move from). Assignment would not do: a polymorphic allocator does not move
// with assignment, so the value assigned to keeps the allocator it was made with.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

namespace ostel {

template <class T, class... Args>
void remake(T& value, Args&&... args) {
    std::destroy_at(&value);
    std::construct_at(&value, std::forward<Args>(args)...);
}

// Room for `n` elements in a list kept from one use to the next, at least doubling its
// capacity when it grows, and room for a line of typing at first: a list filled a little
// fuller each time (a line typed a letter at a time) then grows only now and then.
template <class V>
void reserve_kept(V& v, std::size_t n) {
    if (v.capacity() < n) v.reserve(std::max({n, 2 * v.capacity(), std::size_t{256}}));
}

}  // namespace ostel
