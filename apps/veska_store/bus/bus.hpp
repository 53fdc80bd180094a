// One store per user: the running store owns "org.tanvo.Store" on the session bus, and its
// method Open(s) on /org/tanvo/Store takes a later start's argument, which reaches the
// update step as `Bus_Open`. At most 16 wait; a call the full queue cannot take is answered
// false, so that later start opens a window of its own rather than losing its argument.
#pragma once

#include <string_view>

#include "dbus/instance.hpp"

namespace veska {
struct Job;
}

namespace veska_store {

inline constexpr int hand_over_ms = 3000;

// The served method, with its queue of at most 16 requests.
const dbus::Instance_Method& store_method();
// Job work: owns the name and posts `Bus_Open` for every argument handed over, until the
// job is asked to stop. Ends at once without a session bus or when another owns the name.
void bus_listen(veska::Job& job);
// For a later start: hands the argument to the running store; true when it took it. A
// package file's path is made whole first, since the running store's folder is another.
bool hand_over(std::string_view arg);

}  // namespace veska_store
