// The Dictation pane. Talking to type: the switch and keys, the speech model, the
// microphone and the words it should know.
//
// It writes the key dictation of compositor.conf (the compositor runs the dictation program
// while it is on), model and microphone of dictation.conf, the file dictation-words and the
// speech models (apps/speechcore).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/speechcore/speechcore.hpp"
#include "apps/veska_settings/base.hpp"
#include "veska/edit/text_edit.hpp"

namespace veska_settings {

struct Dict_Input {
    std::string name;   // as the audio system names the device
    std::string label;  // its description
};

struct Dictation_Pane {
    bool dict_on = false;
    int dict_model = 1;                  // 0–2, into speechcore's models
    std::string dict_mic;                // empty: the default microphone
    std::vector<Dict_Input> dict_inputs;  // as last read
    bool dict_fetching = false;           // a model download runs
    std::int64_t dict_got = 0, dict_total = 0;
    std::string dict_error;  // why the last download failed; empty: it didn't
    int dict_damaged = -1;   // the model (0–2) whose file the helper couldn't load; -1: none
    veska::Text dict_try;    // the "Try it here" field
    std::vector<speechcore::Dictation_Word> dict_words;
    veska::Text dict_word, dict_say, dict_write;  // the words dialog's fields
    bool dict_words_open = false;
};

struct Dict_On {
    bool on = false;
};
struct Dict_Model {
    int index = 0;
};
struct Dict_Mic {
    int index = 0;  // 0: the default microphone; i: dict_inputs[i − 1]
};
struct Dict_Fetch {};
struct Dict_Stop {};
struct Dict_Keys {};
struct Dict_Progress {
    std::int64_t got = 0, total = 0;
};
struct Dict_Fetched {
    Carried reason = 0;  // std::string; empty when ok
    bool ok = false;
};
struct Dict_Inputs {
    Carried list = 0;  // std::vector<Dict_Input>
};
struct Dict_Checked {
    int index = 0;  // the model checked
    bool damaged = false;
};
struct Dict_Word_Add {};
struct Dict_Swap_Add {};
struct Dict_Word_Remove {
    int index = 0;
};
struct Dict_Words_Open {
    bool open = false;
};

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
    X(Dict_Checked, dictation_update) \
    X(Dict_Word_Add, dictation_update) \
    X(Dict_Swap_Add, dictation_update) \
    X(Dict_Word_Remove, dictation_update) \
    X(Dict_Words_Open, dictation_update)
// clang-format on

// compositor.conf's dictation, dictation.conf (or recorder.conf's speech_model) and the words.
void dictation_load(State& s);
void dictation_save(State& s);
// The job (tag `dictation_job_tag`) that lists the sound inputs.
void dictation_start(veska::Job& job);
inline constexpr std::uint64_t dictation_job_tag = 0x64696375;
// Starts the download of the chosen model unless one runs: a job (tag `dict_fetch_tag`,
// its data the model's index) that posts `Dict_Progress` and then one `Dict_Fetched`. A
// model file the helper can't load goes first, and is fetched again.
Cmd dict_fetch(State& s);
void dict_fetch_job(veska::Job& job);
inline constexpr std::uint64_t dict_fetch_tag = 0x64696374;
// The chosen model, when its files are in place, loaded by the speech-to-text helper as
// dictation loads it: a job (tag `dict_check_tag`) that posts `Dict_Checked`; nothing
// while a download runs or when a file is missing.
Cmd dict_check(State& s);
void dict_check_job(veska::Job& job);
inline constexpr std::uint64_t dict_check_tag = 0x64696363;
// How the chord of a compositor action shows: "Not set" when it has none.
std::string dict_chord(State& s, std::string_view action);
// "2 words it listens for, and 1 thing it writes for you."
std::string dict_words_summary(const std::vector<speechcore::Dictation_Word>& words);
Cmd dictation_update(State& s, Msg& m);
void dictation_view(State& s, veska::Ui& ui);
void dictation_flush(State& s);

}  // namespace veska_settings
