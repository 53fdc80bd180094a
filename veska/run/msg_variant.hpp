// Copies and moves of a program's message union (a `std::variant` of a hundred or more
// records), for the file that defines its `Msg`'s copy and the one that defines its move.
// The variant's own copy and move constructors build the alternative at index i through a
// chain of i nested union constructors, and its assignments instantiate three ways of
// making each alternative, so a union of 120 alternatives made the compiler instantiate
// thousands of functions for each member (the paint program's msg.cpp took 39 s). Here
// every alternative is made through one entry of a table with `emplace`; an assignment is
// a copy into a temporary and a move, or a move.
//
// The target's alternative is destroyed and the source's made in its place, so a target
// ends equal to the source, as with the variant's own members; only an assignment between
// messages of the same alternative makes it anew rather than assigning it. A valueless
// source (which no message is: none is left so by an exception) leaves the target as it
// was.
#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <variant>

namespace veska {

namespace variant_detail {

template <class V, std::size_t I>
void copy_at(V& to, const V& from) {
    to.template emplace<I>(*std::get_if<I>(&from));
}
template <class V, std::size_t I>
void move_at(V& to, V& from) {
    to.template emplace<I>(std::move(*std::get_if<I>(&from)));
}

template <class V, std::size_t... I>
constexpr std::array<void (*)(V&, const V&), sizeof...(I)> copy_table(std::index_sequence<I...>) {
    return {&copy_at<V, I>...};
}
template <class V, std::size_t... I>
constexpr std::array<void (*)(V&, V&), sizeof...(I)> move_table(std::index_sequence<I...>) {
    return {&move_at<V, I>...};
}

}  // namespace variant_detail

// `to` becomes a copy of `from`; `from` must not be part of `to`.
template <class V>
void variant_copy(V& to, const V& from) {
    static constexpr auto table =
        variant_detail::copy_table<V>(std::make_index_sequence<std::variant_size_v<V>>{});
    if (!from.valueless_by_exception()) table[from.index()](to, from);
}
// `to` takes what `from` holds, which is left moved from; `from` must not be part of `to`.
template <class V>
void variant_move(V& to, V& from) {
    static constexpr auto table =
        variant_detail::move_table<V>(std::make_index_sequence<std::variant_size_v<V>>{});
    if (!from.valueless_by_exception()) table[from.index()](to, from);
}

}  // namespace veska
