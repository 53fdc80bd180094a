// Every message by its tag, for the tests that go over all of them.
#include <array>

#include "apps/veska_clips/core/msg.hpp"

namespace veska_clips {

namespace {

template <std::size_t I>
Msg make_one() {
    if constexpr (I == 0) {
        return Msg();
    } else {
        using Group = std::variant_alternative_t<(I - 1) / msg_group_size + 1, Msg_Variant>;
        return Msg(std::variant_alternative_t<(I - 1) % msg_group_size, Group>{});
    }
}

template <std::size_t... I>
constexpr std::array<Msg (*)(), sizeof...(I)> makers(std::index_sequence<I...>) {
    return {&make_one<I>...};
}

}  // namespace

Msg msg_at(std::size_t index) {
    static constexpr auto table = makers(std::make_index_sequence<msg_count + 1>{});
    return index < table.size() ? table[index]() : Msg();
}

}  // namespace veska_clips
