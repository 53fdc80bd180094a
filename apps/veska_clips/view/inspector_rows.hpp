// The inspector's rows, shared by the clip sections (`inspector_view.cpp`) and the title
// sections (`title_inspector.cpp`): headings, notes, sliders sending `Fx_Set` live and
// `Fx_Commit` at the end of the gesture, switches, choices, buttons, and the keyframe and
// follow rows.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "apps/veska_clips/core/msg.hpp"
#include "veska/paint/icon.hpp"

namespace veska_clips {

// The title sections of a title clip, before its fades (`title_inspector.cpp`).
void title_sections(State& s, veska::Ui& ui, const videocore::Clip& c, const videocore::Title& t);

namespace insp {

constexpr std::uint64_t row_key(Fx_Field f) {
    return std::uint64_t(f) + 256;
}

std::string round_pct(float v);
std::string cut_pct(float v);
void heading(veska::Ui& ui, std::string_view text, std::uint64_t key);
void note(veska::Ui& ui, std::string_view text, std::uint64_t key, float size = 11);
void slider_row(veska::Ui& ui, std::string_view label, Fx_Field field, std::string_view value_text, float value,
                float min, float max, float step = 0);
void switch_row(veska::Ui& ui, std::string_view label, Fx_Field field, bool on);
void choice_row(veska::Ui& ui, std::string_view label, std::span<const std::string_view> choices,
                std::int64_t selected, Fx_Field field);
void button(veska::Ui& ui, std::string_view label, Msg m, std::uint64_t key, std::string_view tip = {},
            bool disabled = false, veska::Icon icon = veska::Icon::None);
void keys_row(const State& s, veska::Ui& ui, const videocore::Clip& c, std::uint64_t key);
void follow_row(const State& s, veska::Ui& ui, const videocore::Clip& c, std::uint64_t key);

}  // namespace insp
}  // namespace veska_clips
