// The Dictation pane. Talking to type: the switch and keys, the speech model, the
// microphone and the words it should know.
#pragma once

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

struct Dictation_Pane {};

struct Dict_On {};
struct Dict_Model {};
struct Dict_Mic {};
struct Dict_Fetch {};
struct Dict_Stop {};
struct Dict_Keys {};
struct Dict_Progress {};
struct Dict_Fetched {};
struct Dict_Inputs {};
struct Dict_Word_Add {};
struct Dict_Swap_Add {};
struct Dict_Word_Remove {};
struct Dict_Words_Open {};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_DICTATION_MSGS(X) \
    X(Dict_On, dictation_update) \
    X(Dict_Model, dictation_update) \
    X(Dict_Mic, dictation_update) \
    X(Dict_Fetch, dictation_update) \
    X(Dict_Stop, dictation_update) \
    X(Dict_Keys, dictation_update) \
    X(Dict_Progress, dictation_update) \
    X(Dict_Fetched, dictation_update) \
    X(Dict_Inputs, dictation_update) \
    X(Dict_Word_Add, dictation_update) \
    X(Dict_Swap_Add, dictation_update) \
    X(Dict_Word_Remove, dictation_update) \
    X(Dict_Words_Open, dictation_update)
// clang-format on

void dictation_load(State& s);
// The job (tag `dictation_job_tag`) that lists the sound inputs.
void dictation_start(veska::Job& job);
inline constexpr std::uint64_t dictation_job_tag = 0x64696375;
Cmd dictation_update(State& s, Msg& m);
void dictation_view(State& s, veska::Ui& ui);
void dictation_flush(State& s);

}  // namespace veska_settings
