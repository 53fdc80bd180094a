// The desktop session as its tests and benchmark start it: the bar file, the private data
// folders with the toolkit sample's desktop entry, and what they read of the compositor.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/tanvo_shell/testing/session.hpp"
#include "testkit/testkit.hpp"

namespace desktoptest {

inline constexpr int bar_size = 40;
inline constexpr e2e::Rgba red{224, 27, 36, 255};  // the icon fixture's disc
inline constexpr e2e::Rgba green{30, 200, 60, 255};
inline constexpr std::string_view sample_id = "org.tanvo.ToolkitSample";

// A top bar on every screen with a taskbar and a clock.
std::map<std::string, std::string> bar_files();

// Private data folders: the toolkit sample's desktop entry with the red icon fixture, and a
// green picture for notifications.
struct Fixtures {
    testkit::Temp_Dir dir{"desktop"};
    std::filesystem::path data = dir.path / "data", green_icon = dir.path / "green.png";
    Fixtures();
    // For every program of the session.
    std::vector<std::string> env() const { return {"XDG_DATA_DIRS=" + data.string()}; }
};

// Each screen's picture with nothing of the shell on it: the same compositor alone.
std::vector<compipc::Picture> wallpapers(int outputs);

struct Window_Seen {
    std::uint64_t id = 0;
    std::string output;
    std::uint64_t commits = 0;
};
std::optional<Window_Seen> window_of(const shelltest::Session& s, std::string_view app_id);

// The shell's full-screen layer on one of `screens` (the launcher's); nullopt when none.
std::optional<shelltest::Layer_Seen> launcher_layer(const shelltest::Session& s,
                                                    const std::vector<shelltest::Screen_Seen>& screens);

// The launcher on `output` once the sample's row with its red icon is shown and the search
// has settled (two captures in a row alike but for the caret); the last capture taken.
std::optional<compipc::Picture> launcher_found(const shelltest::Session& s, const std::string& output, bool& found);

// notify-send of the green picture expiring after three seconds.
testkit::Run_Result notify(const std::string& bus_address, const Fixtures& fx, const std::string& summary);

}  // namespace desktoptest
