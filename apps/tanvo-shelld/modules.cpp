#include "apps/tanvo-shelld/modules.hpp"

#include "apps/tanvo-shelld/airplane.hpp"
#include "apps/tanvo-shelld/appearance.hpp"
#include "apps/tanvo-shelld/audio.hpp"
#include "apps/tanvo-shelld/badges.hpp"
#include "apps/tanvo-shelld/bluetooth.hpp"
#include "apps/tanvo-shelld/brightness.hpp"
#include "apps/tanvo-shelld/clock.hpp"
#include "apps/tanvo-shelld/filemanager.hpp"
#include "apps/tanvo-shelld/focus.hpp"
#include "apps/tanvo-shelld/media.hpp"
#include "apps/tanvo-shelld/network.hpp"
#include "apps/tanvo-shelld/network_agent.hpp"
#include "apps/tanvo-shelld/notifications.hpp"
#include "apps/tanvo-shelld/power.hpp"
#include "apps/tanvo-shelld/updates.hpp"
#include "apps/tanvo-shelld/watcher.hpp"

namespace tanvo_shelld {

namespace {

// Started in this order and finished in the same order. The notification server comes
// first: the modules after it post through it. A new module takes its place in the
// daemon's order: notifications, watcher, power, media, brightness, audio, badges,
// updates, network, bluetooth, airplane, filemanager, clock, focus, appearance.
constexpr shelld_module modules[] = {
    {"notifications", notifications_init, notifications_finish, nullptr},
    {"watcher", watcher_init, watcher_finish, nullptr},
    {"power", power_init, power_finish, nullptr},
    {"media", media_init, media_finish, nullptr},
    {"brightness", brightness_init, brightness_finish, nullptr},
    {"audio", audio_init, audio_finish, nullptr},
    {"badges", badges_init, badges_finish, nullptr},
    {"updates", updates_init, updates_finish, nullptr},
    {"network", network_init, network_finish, network_agent_busy},
    {"bluetooth", bluetooth_init, bluetooth_finish, bluetooth_busy},
    {"airplane", airplane_init, airplane_finish, nullptr},
    {"filemanager", filemanager_init, filemanager_finish, nullptr},
    {"clock", clock_init, clock_finish, nullptr},
    {"focus", focus_init, focus_finish, nullptr},
    {"appearance", appearance_init, appearance_finish, nullptr},
};

}  // namespace

std::span<const shelld_module> shelld_modules() {
    return modules;
}

}  // namespace tanvo_shelld
