// The status feed: battery, network, waiting notifications and the current media, read
// from the shell services daemon (org.tanvo.Shell1) on a job thread with its own session
// bus connection; a new Status is posted only when something changed, and the media
// buttons pressed on the lock screen go to the daemon.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apps/veska_locker/core/state.hpp"
#include "dbus/value.hpp"

namespace veska {
struct Job;
}

namespace veska_locker {

// One reading from the GetAll dictionaries of the daemon's Power, Network, Notifications
// and Media interfaces; a missing one (its read failed) leaves its fields at the defaults.
Status status_read(const dbus::Dict* power, const dbus::Dict* network, const dbus::Dict* notes,
                   const dbus::Dict* media);

// The local file a cover URL names ("file://" only); none for anything else.
std::optional<std::string> cover_path(std::string_view art_url);

// The daemon's method for a media button.
std::string_view media_method(Media_Button b);

// The job's work; its data is the State's shared Media_Link.
void status_work(veska::Job& job);

}  // namespace veska_locker
