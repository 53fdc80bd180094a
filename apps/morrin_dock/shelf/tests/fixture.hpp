// A dock over installed applications of a private data folder and a window list the test
// sets, with the commands and launches it sends written down.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/morrin_dock/dock.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace morrin_dock::testing {

// One clock for all tests of the process. A test that moves it forward leaves it there, so compare
// times with this variable and not with 100000.
inline std::int64_t g_fake_now = 100000;
inline std::int64_t fake_now() {
    return g_fake_now;
}

// The two link functions capture `this`, so a fixture must stay where it was made: a copy or a
// moved one would write into the first object.
struct Shelf_Fixture {
    testkit::Temp_Dir data;
    testkit::Env_Guard env;
    Dock d;
    std::string windows_json = "[]";
    std::string workspaces_json = "[]";
    std::string outputs_json = "[]";
    std::vector<std::string> commands, launches;

    explicit Shelf_Fixture(int width = 1920, int height = 1080) {
        std::filesystem::create_directories(data.path / "applications");
        env.set("XDG_DATA_DIRS", data.path.string());
        d.width = width, d.height = height;
        d.now = fake_now;
        // The folder is named but not created, so there is no launcher button until
        // launcher_picture() has run.
        d.launcher_dir = (data.path / "branding").string();
        d.config_dir = (data.path / "config").string();
        std::filesystem::create_directories(d.config_dir);
        // Replies are taken from the strings at the time of the request, so a test changes the
        // JSON first and rebuilds afterwards. Type 0 is written down as a command; an unknown type
        // gets no reply.
        d.links.request = [this](std::uint32_t type, std::string_view payload) -> std::optional<std::string> {
            switch (type) {
                case 0:
                    commands.emplace_back(payload);
                    return "[{\"success\":true}]";
                case 1:
                    return workspaces_json;
                case 2:
                    return windows_json;
                case 3:
                    return outputs_json;
            }
            return std::nullopt;
        };
        d.links.launch = [this](const std::string& c) { launches.push_back(c); };
    }
    // `extra` follows the Exec line directly, so its keys belong to [Desktop Entry] until it opens
    // a group of its own.
    void app(const std::string& id, const std::string& name, const std::string& extra = "") {
        std::ofstream(data.path / "applications" / (id + ".desktop"))
            << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << id << " %U\n"
            << extra;
    }
    // Call it before rebuild_items. The content is no real picture; that the file exists is enough
    // for the button to appear.
    void launcher_picture() {
        std::filesystem::create_directories(d.launcher_dir);
        std::ofstream(d.launcher_dir + "/branding-brisle-44.png") << "png";
    }
};

}  // namespace morrin_dock::testing
