// Payloads that travel beside a message. Every message of the window is trivially copyable
// (msg.hpp checks it), which keeps the many-alternative message type cheap to build and
// copy; a job whose answer holds strings or lists puts that answer here and sends its number.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace veska_settings {

// The number of a carried payload; 0 is never one.
using Carried = std::uint64_t;

namespace carry_detail {
// One distinct address per payload type, so a number taken as the wrong type yields nothing.
template <class T>
inline constexpr char type_tag = 0;

Carried put(void* payload, void (*destroy)(void*), const void* tag, bool view = false);
// Hands the payload back to the caller when the number is held with this tag; else null.
void* take(Carried id, const void* tag);
}  // namespace carry_detail

// Keeps `value` until it is taken; thread-safe, so a job's thread may call it.
template <class T>
Carried carry(T value) {
    T* held = new T(std::move(value));
    return carry_detail::put(held, [](void* p) { delete static_cast<T*>(p); }, &carry_detail::type_tag<T>);
}

// Like carry, for the message of a control a view pass builds: kept until it is taken or
// the next view pass begins (release_view_carried), so the controls never used leave nothing.
template <class T>
Carried carry_in_view(T value) {
    T* held = new T(std::move(value));
    return carry_detail::put(held, [](void* p) { delete static_cast<T*>(p); },
                             &carry_detail::type_tag<T>, true);
}
// Drops what earlier view passes carried and nobody took; the window calls it as each pass begins.
void release_view_carried();

// The payload with this number, once: a second take, an unknown number or another type
// yields nothing.
template <class T>
std::optional<T> take_carried(Carried id) {
    std::unique_ptr<T> held(static_cast<T*>(carry_detail::take(id, &carry_detail::type_tag<T>)));
    if (!held) return std::nullopt;
    return std::optional<T>(std::move(*held));
}

// Payloads still held, for tests.
std::size_t carried_count();

}  // namespace veska_settings
