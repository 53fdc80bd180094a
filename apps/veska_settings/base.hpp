// What every pane's header needs: the program's state and message (defined in state.hpp
// and msg.hpp), its command type, how a read job carries its generation, and how a
// message carries a payload by number.
#pragma once

#include <cstdint>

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

// A read job's generation travels in its data pointer, so a job that never runs owns nothing.
inline void* gen_data(int gen) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(gen));
}
inline int job_gen(const veska::Job& job) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(job.data));
}
// A job's input with strings or lists is carried (carry.hpp) and its number travels the same way.
inline void* carried_data(Carried id) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
}
template <class T>
std::optional<T> job_input(const veska::Job& job) {
    return take_carried<T>(static_cast<Carried>(reinterpret_cast<std::uintptr_t>(job.data)));
}

}  // namespace veska_settings
