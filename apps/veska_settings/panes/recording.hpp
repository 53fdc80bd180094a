// The Recording pane. What the Control Centre's Record records with: format, size, frame
// rate, codec, sound and folder.
#pragma once

#include <array>

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

// The video codecs this machine's graphics card encodes: H.264, HEVC and AV1.
struct Codecs {
    std::array<bool, 3> can{};
    friend bool operator==(const Codecs&, const Codecs&) = default;
};

struct Recording_Pane {
    Codecs rec_codecs = {.can = {true, false, false}};  // until the probe answers
};

struct Rec_Choice {};
struct Rec_Audio {};
struct Rec_Pick {};
struct Rec_Picked {};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_RECORDING_MSGS(X) \
    X(Rec_Choice, recording_update) \
    X(Rec_Audio, recording_update) \
    X(Rec_Pick, recording_update) \
    X(Rec_Picked, recording_update)
// clang-format on

void recording_load(State& s);
// Finds which GPU video encoders work and posts `Codecs_Known`.
void codecs_probe(veska::Job& job);
Cmd recording_update(State& s, Msg& m);
void recording_view(State& s, veska::Ui& ui);
void recording_flush(State& s);

}  // namespace veska_settings
