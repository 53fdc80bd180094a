// Wraps every entry point of a renderer's device table, or every operation of a platform
// backend, so that a guard of type `Pause` lives while the driver or the backend runs: a
// test or benchmark counting the toolkit's own allocations leaves theirs out (the window
// system's client library allocates for every request it sends and event it reads).
#pragma once

#include <type_traits>

#include "gpu/renderer.hpp"
#include "platform/backend.hpp"

namespace vt {

template <class Pause, auto Field, class F>
struct Quiet_Call;
template <class Pause, auto Field, class R, class... A>
struct Quiet_Call<Pause, Field, R (*)(A...)> {
    static inline R (*real)(A...) = nullptr;
    static R VKAPI_CALL call(A... a) {
        Pause pause;
        return real(a...);
    }
};

template <class Pause, auto Field, class Table>
void quiet_entry(Table& table) {
    using F = std::remove_reference_t<decltype(table.*Field)>;
    using Q = Quiet_Call<Pause, Field, F>;
    if (!(table.*Field) || table.*Field == &Q::call) return;
    Q::real = table.*Field;
    table.*Field = &Q::call;
}

template <class Pause>
void quiet_driver(gpu::Vk& vk) {
#define VESKA_QUIET_ENTRY(name) quiet_entry<Pause, &gpu::Vk::name>(vk);
    GPU_VK_DEVICE(VESKA_QUIET_ENTRY)
#undef VESKA_QUIET_ENTRY
    quiet_entry<Pause, &gpu::Vk::vkCmdBeginRendering>(vk);
    quiet_entry<Pause, &gpu::Vk::vkCmdEndRendering>(vk);
}

template <class Pause>
void quiet_backend(platform::Backend& b) {
#define VESKA_QUIET_OP(op, result, args) quiet_entry<Pause, &platform::Backend::op>(b);
    TANVO_PLATFORM_OPS(VESKA_QUIET_OP)
#undef VESKA_QUIET_OP
}

}  // namespace vt
