// Makes an allocator-aware value anew in place with the given arguments (an allocator, or
// a value to move from). Assignment would not do: a polymorphic allocator does not move
// with assignment, so the value assigned to keeps the allocator it was made with.
#pragma once

#include <memory>
#include <utility>

namespace ostel {

template <class T, class... Args>
void remake(T& value, Args&&... args) {
    std::destroy_at(&value);
    std::construct_at(&value, std::forward<Args>(args)...);
}

}  // namespace ostel
