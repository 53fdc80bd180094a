/*
 * Gives a message its tag, boxes it, copies pointer samples into it and decides which messages
 * leave a continuous edit open. The first two steps down are the same in each lookup: the outer
 * index picks a group and the inner one the message within it. Default construction and
 * destruction are compiled here once.
 */
#include "apps/veska_clips/core/msg.hpp"

#include <array>
#include <new>
#include <utility>

namespace veska_clips {

Msg::Msg() = default;
Msg::~Msg() = default;

veska::Msg_Box box(Msg m) {
    return veska::box_msg(std::move(m));
}

Samples samples_of(const veska::Pointer_Samples& p) {
    return Samples{{p.samples.begin(), p.samples.end()}, p.size};
}

std::size_t msg_tag(const Msg& m) {
    const std::size_t group = m.index();
    if (group == 0) return 0;
    std::size_t inner = 0;
    // std::get needs an index known at compile time, so the fold tries each group and reads the
    // inner index from the one that matches.
    [&]<std::size_t... K>(std::index_sequence<K...>) {
        ((group == K + 1 ? (void)(inner = std::get<K + 1>(static_cast<const Msg_Variant&>(m)).index()) : void()), ...);
    }(std::make_index_sequence<msg_groups>{});
    // Split_Here is place 11 of group 2, so its tag is (2 - 1) * 24 + 11 + 1 = 36.
    return (group - 1) * msg_group_size + inner + 1;
}

bool continues_gesture(const Msg& m) {
    // Judged by its content: an uncommitted value keeps the edit open, a committed one closes it.
    if (auto* fx = msg_if<msg::Fx_Set>(m)) return !fx->commit;
    return msg_is<msg::Import_Probed>(m) || msg_is<msg::Import_Step>(m) || msg_is<msg::Import_Ready>(m) ||
           msg_is<msg::Import_Done>(m) || msg_is<msg::Tl_Scroll>(m) || msg_is<msg::Heads_Scroll>(m) ||
           msg_is<msg::Tick>(m) || msg_is<msg::Frame_Tick>(m) || msg_is<msg::Nothing>(m) ||
           msg_is<msg::Frame_Ready>(m) || msg_is<msg::Dec_Done>(m) || msg_is<msg::Notice_Gone>(m) ||
           msg_is<msg::Export_Frame>(m) || msg_is<msg::Export_Read>(m) || msg_is<msg::Export_Progress>(m) ||
           msg_is<msg::Full_Moved>(m) || msg_is<msg::Snd_Tick>(m) || msg_is<msg::Stretched>(m) ||
           msg_is<msg::Title_Text>(m) || msg_is<msg::View_Samples>(m) || msg_is<msg::Autosave>(m) ||
           msg_is<msg::Track_Volume>(m) || msg_is<msg::Win_State>(m);
}

}  // namespace veska_clips
