// Where the installed desktop keeps its programs, helpers and data: the install prefix the
// tree was configured with (CMAKE_INSTALL_PREFIX) and the folders below it. Programs look for
// a helper by its environment override first, then beside their own file, then here.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace prefix {

// The desktop's version, as the root CMakeLists.txt and debian/changelog give it ("0.3").
const char* version();

// The prefix, absolute ("/usr", or the staged one of ./dev run).
std::string_view root();

// The folders below a prefix, relative to it.
std::string_view bin_folder();      // programs a user or the session starts: "bin"
std::string_view libexec_folder();  // helpers only other programs start: "libexec/tanvo"
std::string_view data_folder();     // the desktop's own data: "share/tanvo"
std::string_view share_folder();    // "share"

// A file of the prefix's folders: libexec("store-apt") is ROOT/libexec/tanvo/store-apt.
std::string bin(std::string_view name);
std::string libexec(std::string_view name);
std::string data(std::string_view path);
std::string share(std::string_view path);

// The helper `name` of the install the running program belongs to: the one in the helpers'
// folder beside its own (BIN/../libexec/tanvo/name, so a prefix moved elsewhere still
// works) when that is a file, else libexec(name), there or not.
std::string helper(std::string_view name);

// The helpers the programs start from libexec, by name.
inline constexpr std::string_view pdf_helper = "tanvo-pdf-helper";
inline constexpr std::string_view video_helper = "tanvo-video-helper";
inline constexpr std::string_view transcribe = "tanvo-transcribe";
inline constexpr std::string_view subject = "tanvo-subject";
inline constexpr std::string_view camseg = "tanvo-camseg";
inline constexpr std::string_view store_apt = "store-apt";
inline constexpr std::string_view restore_apps = "tanvo-restore-apps";
inline constexpr std::string_view rollback = "tanvo-rollback";
inline constexpr std::string_view auto_updates = "tanvo-auto-updates";
inline constexpr std::string_view gpu_warm = "tanvo-gpu-warm";
inline constexpr std::array<std::string_view, 10> helpers = {
    pdf_helper, video_helper, transcribe, subject, camseg, store_apt, restore_apps, rollback, auto_updates, gpu_warm};

// The data the install ships that programs read, below data_folder(): the wallpapers (with
// the two the greeter, the locker and the desktop styles name), the camera's backgrounds
// and the style check's phrases.
inline constexpr std::string_view wallpapers = "wallpapers";
inline constexpr std::string_view camera_backgrounds = "camera/backgrounds";
inline constexpr std::string_view style_phrases = "style-en.txt";
inline constexpr std::array<std::string_view, 5> shipped_data = {
    wallpapers, "wallpapers/Tanvo.png", "wallpapers/Pellet.png", camera_backgrounds, style_phrases};

// The session entries of the desktop's two sessions, in share/wayland-sessions: shell mode
// and classic mode.
inline constexpr std::string_view sessions_folder = "wayland-sessions";
inline constexpr std::array<std::string_view, 2> sessions = {"tanvo", "tanvo-classic"};

// greetd's configurations for the two login screens, below data_folder(): each runs the
// compositor's login mode with its greeter.
inline constexpr std::string_view greetd_folder = "greetd";
inline constexpr std::array<std::string_view, 2> greetd_configs = {"tanvo-greeter.toml", "morrin-greeter.toml"};

// The PAM services of the desktop's own that its programs name (the lockers' password
// check), each a file of the system's PAM folder: etc/pam.d of the prefix, /etc/pam.d for
// the prefix /usr.
inline constexpr std::string_view lock_pam_service = "tanvo-lock";
inline constexpr std::array<std::string_view, 1> pam_services = {lock_pam_service};

// The systemd user units the programs enable or start (the Privacy pane: the remote desktop
// server and the fleet's agent; the Backups pane: the backups' timer, and the service it
// runs), in the prefix's lib/systemd/user.
inline constexpr std::string_view user_units_folder = "lib/systemd/user";
inline constexpr std::array<std::string_view, 4> user_units = {"tanvo-remote.service", "tanvo-agentd.service",
                                                               "tanvo-backup.timer", "tanvo-backup.service"};

}  // namespace prefix
