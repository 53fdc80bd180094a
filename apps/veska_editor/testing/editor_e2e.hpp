// What the editor's end-to-end tests share: a compositor with room for the whole window
// and its title bar, and the editor's environment in it.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"

namespace veska_editor::testing {

inline std::optional<e2e::Session> roomy_session(std::string& error) {
    auto s = e2e::start_session(error);
    if (s && !compipc::command(s->ipc, "output HEADLESS-1 mode 1600x1000")) {
        error = "the output's mode was not set";
        return std::nullopt;
    }
    return s;
}

// The compositor's socket, the session bus at `bus_address` (the accessibility tree is
// read there), the compositor's configuration folder and "state" in the session's folder.
inline std::vector<std::string> editor_env(const e2e::Session& s, const std::string& bus_address) {
    return {"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(), "DBUS_SESSION_BUS_ADDRESS=" + bus_address,
            "XDG_CONFIG_HOME=" + s.comp->config.string(), "XDG_STATE_HOME=" + (s.dir.path / "state").string(),
            "VESKA_A11Y_DEBUG=1"};
}

// The title of the editor's (last) window as the compositor has it; empty when there is none.
inline std::string title_of(e2e::Session& s) {
    comptest::Json j(compipc::request(s.ipc, comp::ZVO_MSG_GET_WINDOWS).value_or(""));
    if (!j.doc) return {};
    std::string title;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(j.root(), i, n, w) if (comptest::str(w, "app_id") == "tanvo-editor") title =
        comptest::str(w, "title");
    return title;
}

// A test on its own accessibility bus (also the editor's session bus) and a roomy
// compositor session.
struct On_Compositor : ::testing::Test {
    std::optional<atspi::testing::Accessibility_Bus> bus;
    std::optional<e2e::Session> session;
    e2e::Session* s = nullptr;
    void SetUp() override {
        auto b = atspi::testing::start_accessibility_bus();
        ASSERT_TRUE(b) << b.error();
        bus.emplace(std::move(*b));
        std::string error;
        session = roomy_session(error);
        ASSERT_TRUE(session) << error;
        s = &*session;
    }
    std::vector<std::string> app_env() const { return editor_env(*s, bus->session.address); }
    // The editor started on `docs/NAME` in the session's folder (which then holds `text`),
    // heard by a reader once its window says the name, and given the keys.
    std::expected<e2e::Settings_Heard, std::string> open_heard(const std::string& name, std::string_view text) {
        namespace fs = std::filesystem;
        const fs::path docs = s->dir.path / "docs";
        fs::create_directories(docs);
        e2e::write_file(docs / name, text);
        std::string error;
        if (!e2e::run_app(*s, {(e2e::bin_dir() / "tanvo-editor").string(), (docs / name).string()}, app_env(), error))
            return std::unexpected(error);
        auto heard = e2e::hear_settings(*s, bus->address, "tanvo-editor");
        if (!heard) return heard;
        std::vector<e2e::Seen> all;
        if (!e2e::wait_named(*heard->reader, heard->app, all, "frame", name + " \u2014 Text Editor"))
            return std::unexpected(e2e::listing(all));
        if (!compipc::command(s->ipc, "focus id:" + std::to_string(heard->win.id)))
            return std::unexpected("the window was not given the keys");
        return heard;
    }
};

}  // namespace veska_editor::testing
