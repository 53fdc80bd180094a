// What every pane's header needs: the program's state and message (defined in state.hpp
// and msg.hpp), its command type, how a read job carries its generation, and how a
// message carries a payload by number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_settings/carry.hpp"
#include "apps/veska_settings/tables.hpp"
#include "veska/run/cmd.hpp"

namespace veska {
struct Ui;
}

namespace veska_settings {

struct State;
struct Msg;
using Cmd = veska::Cmd<Msg>;

// A read job's generation, as its data.
inline veska::Job_Data gen_data(int gen) {
    return veska::job_data(gen);
}
inline int job_gen(const veska::Job& job) {
    const int* gen = veska::job_peek<int>(job.data);
    return gen ? *gen : 0;
}
// The reads of a pane's live state, one at a time: a read that is out is waited for before
// the next starts, so a daemon that hangs holds one thread per pane, and the next poll is
// timed from the answer. Entering the pane raises the generation; results and polls of an
// older one are dropped (settings.hpp has its procedures).
struct Read_Loop {
    int gen = 0;
    bool reading = false;  // a read job is out
};

// A stable 64-bit key of a text (FNV-1a): of a caption, or of the name a click stands for.
constexpr std::uint64_t text_key(std::string_view s) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// Views of the strings, as a select or a list takes its labels; the strings outlive them.
inline std::vector<std::string_view> string_views(const std::vector<std::string>& list) {
    return {list.begin(), list.end()};
}

// A job's input (given as its data: `veska::job<Msg>(work, value, …)`), taken once.
template <class T>
std::optional<T> job_input(veska::Job& job) {
    std::unique_ptr<T> in = veska::job_take<T>(job);
    if (!in) return std::nullopt;
    return std::optional<T>(std::move(*in));
}

}  // namespace veska_settings
