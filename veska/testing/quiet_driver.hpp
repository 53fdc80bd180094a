// Wraps every device entry point of a renderer's table so that a guard of type `Pause`
// lives while the driver runs: a test or benchmark counting the toolkit's own allocations
// leaves the driver's out.
#pragma once

#include <type_traits>

#include "gpu/renderer.hpp"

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

template <class Pause, auto Field>
void quiet_entry(gpu::Vk& vk) {
    using F = std::remove_reference_t<decltype(vk.*Field)>;
    using Q = Quiet_Call<Pause, Field, F>;
    if (!(vk.*Field) || vk.*Field == &Q::call) return;
    Q::real = vk.*Field;
    vk.*Field = &Q::call;
}

template <class Pause>
void quiet_driver(gpu::Vk& vk) {
#define VESKA_QUIET_ENTRY(name) quiet_entry<Pause, &gpu::Vk::name>(vk);
    GPU_VK_DEVICE(VESKA_QUIET_ENTRY)
#undef VESKA_QUIET_ENTRY
    quiet_entry<Pause, &gpu::Vk::vkCmdBeginRendering>(vk);
    quiet_entry<Pause, &gpu::Vk::vkCmdEndRendering>(vk);
}

}  // namespace vt
