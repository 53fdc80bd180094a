// The background helpers' shared pieces: one instance per session and where their files are.
#include <gtest/gtest.h>

#include <cstdlib>

#include "apps/background/background.hpp"

namespace {

TEST(Background, OneInstancePerName) {
    EXPECT_TRUE(background::sole_instance("background-test"));
    // Each call opens the file anew, so the two conflict although they share a process.
    EXPECT_FALSE(background::sole_instance("background-test")) << "the first holds the mark";
    EXPECT_TRUE(background::sole_instance("background-test-other"));
}

TEST(Background, FilesFollowTheXdgFolders) {
    const std::string home = std::getenv("HOME");
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    // With no leading slash the value is passed over, so data_path falls back to HOME while
    // settings_path still uses /cfg.
    setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(background::settings_path("power.conf"), "/cfg/tanvo/power.conf");
    EXPECT_EQ(background::data_path("clipboard"), home + "/.local/share/tanvo/clipboard") << "a relative one is ignored";
    // Covers the unset variable, the other way into the HOME fallback.
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(background::settings_path("power.conf"), home + "/.config/tanvo/power.conf");
}

}  // namespace
