// The flavour tanvo-comp runs on a machine, by the DRM devices it has, and what the GPU flavour
// says when it can make no renderer.
#include "comp/server/flavour.hpp"

#include "testkit/testkit.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

using namespace comp;
namespace fs = std::filesystem;

TEST(CompFlavour, TheDevicesOfTheDrmFolder) {
    struct Case {
        const char* what;
        std::vector<const char*> nodes;  // none and no folder when empty
        bool any, render_node;
    } cases[] = {
        {"no /dev/dri at all", {}, false, false},
        {"an empty /dev/dri", {"by-path"}, false, false},
        {"a display device without a render node (bochs-drm)", {"card0", "by-path"}, true, false},
        {"a GPU", {"card0", "renderD128", "by-path"}, true, true},
        {"a render node alone", {"renderD128"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so nodes from an earlier one cannot be counted again.
        testkit::Temp_Dir dir{"dri"};
        const fs::path dri = dir.path / "dri";
        // With no nodes the folder is not made at all, and drm_devices must answer false for both
        // rather than fail.
        if (!c.nodes.empty()) fs::create_directories(dri);
        for (const char* n : c.nodes) {
            // by-path is a folder, as on a real machine, and must not count as a device. The nodes
            // are plain empty files, so they can only be recognised by name, not by being device
            // files.
            if (std::string_view(n) == "by-path")
                fs::create_directories(dri / n);
            else
                std::ofstream(dri / n) << "";
        }
        const Drm_Devices d = drm_devices(dri);
        EXPECT_EQ(d.any, c.any);
        EXPECT_EQ(d.render_node, c.render_node);
    }
}

// The cases fix the order of the decision. A request for pixman wins over everything, even over
// software GL. Next, no DRM device means the software flavour, whatever allow_software says. A
// render node then means the GPU flavour, and a display device without one gets it only when
// software GL is allowed. Another renderer name, such as gles2, changes nothing.
TEST(CompFlavour, TheSoftwareFlavourRunsWhereNoRenderNodeIsThere) {
    // Flags not named here are false, so `none` has neither.
    const Drm_Devices none{}, card_only{.any = true}, gpu{.any = true, .render_node = true};
    struct Case {
        const char* what;
        Drm_Devices devices;
        const char* wlr_renderer;
        bool allow_software;
        Flavour flavour;
        const char* why;
    } cases[] = {
        {"a GPU", gpu, "", false, Flavour::Gpu, "a DRM render node is there"},
        {"no DRM device", none, "", false, Flavour::Software, "there is no DRM device"},
        {"a display device without a render node", card_only, "", false, Flavour::Software,
         "the DRM device has no render node"},
        {"pixman asked for on a GPU", gpu, "pixman", false, Flavour::Software, "WLR_RENDERER=pixman"},
        {"pixman asked for over software GL", none, "pixman", true, Flavour::Software, "WLR_RENDERER=pixman"},
        {"another renderer asked for", none, "gles2", false, Flavour::Software, "there is no DRM device"},
        {"software GL asked for on a display device without a render node", card_only, "", true, Flavour::Gpu,
         "no DRM render node, and TANVO_ALLOW_SOFTWARE asks for software GL"},
        {"software GL asked for without a DRM device", none, "", true, Flavour::Software, "there is no DRM device"},
        {"software GL asked for on a GPU", gpu, "", true, Flavour::Gpu, "a DRM render node is there"},
    };
    for (const Case& c : cases) {
        const Flavour_Choice got = choose_flavour(c.devices, c.wlr_renderer, c.allow_software);
        EXPECT_EQ(got.flavour, c.flavour) << c.what;
        // The reason is checked as well because several inputs lead to the same flavour: pixman
        // without a device must report the request, not the lack of a device.
        EXPECT_EQ(got.why, c.why) << c.what;
    }
}

// The path is worked out from the folder of the program passed in, and tanvo-comp itself is never
// created here. An empty result means there is no usable program beside it.
TEST(CompFlavour, TheSoftwareFlavourIsTheOneBesideTheRunningProgram) {
    testkit::Temp_Dir dir{"flavour"};
    const fs::path bin = dir.path / "bin";
    fs::create_directories(bin);
    EXPECT_EQ(software_flavour_beside(bin / "tanvo-comp"), "") << "not installed";
    fs::create_directories(bin / "tanvo-comp-pixman");
    EXPECT_EQ(software_flavour_beside(bin / "tanvo-comp"), "") << "a folder of that name";
    // The folder has to go first, since a file of the same name could not be created over it.
    fs::remove(bin / "tanvo-comp-pixman");
    // An empty file without execute permission is enough, so the lookup checks for a file and not
    // whether it can be run.
    std::ofstream(bin / "tanvo-comp-pixman") << "";
    EXPECT_EQ(software_flavour_beside(bin / "tanvo-comp"), (bin / "tanvo-comp-pixman").string());
}

// Each case gives a phrase the message must hold and one it must not, so that a machine with a
// display device is not told it has none. The software flavour is mentioned in all of them.
TEST(CompFlavour, TheMessageWithoutARendererSaysWhatTheMachineLacks) {
    const Drm_Devices none{}, card_only{.any = true}, gpu{.any = true, .render_node = true};
    struct Case {
        Drm_Devices devices;
        bool allow_software;
        const char* says;
        const char* not_says;
    } cases[] = {
        {none, false, "there is no DRM device", "render node ("},
        {card_only, false, "the display device has no render node", "no DRM device"},
        {gpu, false, "the render node's GPU could not be used", "no render node"},
        {none, true, "there is no DRM device", "render node ("},
    };
    for (const Case& c : cases) {
        const std::string m = no_renderer_message(c.devices, c.allow_software);
        EXPECT_NE(m.find(c.says), std::string::npos) << m;
        EXPECT_EQ(m.find(c.not_says), std::string::npos) << m;
        EXPECT_NE(m.find("tanvo-comp-pixman"), std::string::npos) << m;
        // The advice to set the variable would be useless to someone who has already set it, so
        // the message then states that it is set instead.
        if (c.allow_software) {
            EXPECT_EQ(m.find("Set TANVO_ALLOW_SOFTWARE=1"), std::string::npos) << "it is set: " << m;
            EXPECT_NE(m.find("TANVO_ALLOW_SOFTWARE is set"), std::string::npos) << m;
        } else {
            EXPECT_NE(m.find("Set TANVO_ALLOW_SOFTWARE=1"), std::string::npos) << m;
        }
    }
}
