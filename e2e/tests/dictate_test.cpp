// Dictation end to end: the compositor runs tanvo-dictate, the hold key is held on a
// virtual keyboard over the toolkit sample's focused text field, and what the stub
// speech-to-text helper heard ("hello world") is typed into the field. The state reaches
// an IPC subscriber as listening, writing, idle.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "comp/ipc/ipc.hpp"
#include "e2e/tests/drive.hpp"

using namespace e2e;
using compipc::Picture;

namespace {

constexpr int pad = 16, field_mid = 144;

TEST(Dictate_End_To_End, HeldKeyTypesIntoTheFocusedField) {
    testkit::Temp_Dir dir{"dictate-e2e"};
    // The models at their table's sizes (sparse files): the voice finder and tiny.en.
    const std::filesystem::path speech = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "tanvo" / "speech";
    std::filesystem::create_directories(speech);
    for (auto [file, size] :
         {std::pair{"ggml-silero-v6.2.0.bin", 885'098}, std::pair{"ggml-tiny.en.bin", 77'704'715}}) {
        std::ofstream(speech / file).close();
        std::filesystem::resize_file(speech / file, std::uintmax_t(size));
    }
    const std::filesystem::path helper = dir.path / "helper";
    write_file(helper,
               "#!/bin/sh\ncat > /dev/null\nprintf 'PROGRESS 0\\nSEG 0 90  hello world\\nPROGRESS 100\\nDONE\\n'\n");
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    std::vector<float> tone(48000 * 2);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.2f * std::sin(float(i) * 0.04f);
    std::ofstream(dir.path / "sound.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(tone.data()), std::streamsize(tone.size() * sizeof(float)));

    comptest::Comp_Options o;
    o.env = {"TANVO_DICTATE=" + (bin_dir() / "tanvo-dictate").string(), "TANVO_TRANSCRIBE=" + helper.string(),
             "TANVO_DICTATE_SOUND=" + (dir.path / "sound.raw").string()};
    o.config_files["compositor.conf"] = "dictation = true\n";
    o.config_files["keybinds.conf"] = "F9 = dictate-hold\n";
    std::string error;
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    auto sub = compipc::connect(comptest::ipc_path(*s->comp).string());
    ASSERT_TRUE(sub);
    ASSERT_TRUE(compipc::subscribe(*sub));
    sub->deadline = std::chrono::seconds(30);

    ASSERT_TRUE(run_app(*s, {(bin_dir() / "toolkit-sample").string()}, {}, error)) << error;
    auto win = wait_window(*s, "org.tanvo.ToolkitSample");
    ASSERT_TRUE(win) << s->log() << s->comp->log();
    ASSERT_TRUE(settle(*s, win->id));
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    ASSERT_TRUE(seat_click(*s, win->x + pad + 40, win->y + field_mid));

    auto client = comptest::connect(*s->comp);
    auto keyboard = comptest::virtual_keyboard(*client);
    // tanvo-dictate subscribes once the compositor has started it; until then the key only
    // starts it. Hold the key, and again, until listening is heard.
    auto next_state = [&]() -> int {
        for (;;) {
            auto e = compipc::next_event(*sub);
            if (!e) return -1;
            if (e->kind >= 18 && e->kind <= 20) return int(e->kind);
        }
    };
    bool listening = false;
    for (int attempt = 0; attempt < 20 && !listening; ++attempt) {
        keyboard->key(KEY_F9, true);
        sub->deadline = std::chrono::seconds(1);
        for (;;) {
            auto e = compipc::next_event(*sub);
            if (!e) break;
            if (e->kind == 18) {
                listening = true;
                break;
            }
        }
        if (!listening) keyboard->key(KEY_F9, false);
    }
    ASSERT_TRUE(listening) << s->comp->log();
    sub->deadline = std::chrono::seconds(30);
    // Held while five level reports come (at least 90 ms apart: past the 250 ms a slip of
    // the key takes), then let go.
    for (int levels = 0; levels < 5;) {
        auto e = compipc::next_event(*sub);
        ASSERT_TRUE(e) << "the level is reported while listening";
        if (e->kind == 22) ++levels;
    }
    keyboard->key(KEY_F9, false);
    EXPECT_EQ(next_state(), 19) << "writing";
    EXPECT_EQ(next_state(), 20) << "idle";

    EXPECT_TRUE(s->wait_log("sample: text hello world")) << s->log() << s->comp->log();
    auto typed = capture_until(*s, win->id, [&](const Picture& p) {
        return count_changed(p, *before, pad + 4, field_mid - 12, 120, 24) > 60;
    });
    ASSERT_TRUE(typed);
    ASSERT_TRUE(settle(*s, win->id));
    typed = capture_window(*s, win->id);
    ASSERT_TRUE(typed);
    const auto png = artifact_dir() / "e2e-dictated.png";
    ASSERT_TRUE(write_png(*typed, png));
    std::printf("capture after dictation: %s\n", png.c_str());
    EXPECT_GT(count_changed(*typed, *before, pad + 4, field_mid - 12, 120, 24), 60)
        << keep(*typed, "e2e-dictate-failed.png");
}

}  // namespace
