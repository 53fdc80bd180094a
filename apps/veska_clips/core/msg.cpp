#include "apps/veska_clips/core/msg.hpp"

#include <utility>

namespace veska_clips {

Msg::Msg() = default;
Msg::Msg(const Msg&) = default;
Msg::Msg(Msg&&) noexcept = default;
Msg& Msg::operator=(const Msg&) = default;
Msg& Msg::operator=(Msg&&) noexcept = default;
Msg::~Msg() = default;

Samples samples_of(const veska::Pointer_Samples& p) {
    return Samples{{p.samples.begin(), p.samples.end()}, p.size};
}

namespace {

template <std::size_t... I>
Msg make_at(std::size_t index, std::index_sequence<I...>) {
    Msg m;
    ((index == I ? (void)(m = Msg(std::in_place_index<I>)) : void()), ...);
    return m;
}

}  // namespace

Msg msg_at(std::size_t index) {
    return make_at(index, std::make_index_sequence<msg_count + 1>{});
}

bool continues_gesture(const Msg& m) {
    if (auto* fx = std::get_if<msg::Fx_Set>(&m)) return !fx->commit;
    return std::holds_alternative<msg::Import_Probed>(m) || std::holds_alternative<msg::Import_Step>(m) ||
           std::holds_alternative<msg::Import_Ready>(m) || std::holds_alternative<msg::Import_Done>(m) ||
           std::holds_alternative<msg::Tl_Scroll>(m) || std::holds_alternative<msg::Heads_Scroll>(m) ||
           std::holds_alternative<msg::Tick>(m) || std::holds_alternative<msg::Frame_Tick>(m) ||
           std::holds_alternative<msg::Nothing>(m) || std::holds_alternative<msg::Frame_Ready>(m) ||
           std::holds_alternative<msg::Dec_Done>(m) || std::holds_alternative<msg::Notice_Gone>(m) ||
           std::holds_alternative<msg::Export_Frame>(m) || std::holds_alternative<msg::Export_Read>(m) ||
           std::holds_alternative<msg::Export_Progress>(m) || std::holds_alternative<msg::Full_Moved>(m) ||
           std::holds_alternative<msg::Snd_Tick>(m) || std::holds_alternative<msg::Stretched>(m) ||
           std::holds_alternative<msg::Title_Text>(m) || std::holds_alternative<msg::View_Samples>(m) ||
           std::holds_alternative<msg::Autosave>(m) || std::holds_alternative<msg::Track_Volume>(m) ||
           std::holds_alternative<msg::Win_State>(m);
}

}  // namespace veska_clips
