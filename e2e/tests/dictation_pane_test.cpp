// The Dictation pane end to end: tanvo-settings in the software compositor running its
// session programs, the dictation program a stand-in. The Dictation switch clicked through
// the seat writes compositor.conf, the compositor reads it with its own reader and starts
// the dictation program; the model's download, pointed at a port where nothing listens,
// tells why it didn't come, and the capture shows the pane; a damaged model is said.
#include <gtest/gtest.h>

#include <fstream>

#include "apps/conf/conf.hpp"
#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/bus.hpp"

using namespace e2e;

namespace {

int lines_in(const std::filesystem::path& p) {
    std::ifstream in(p);
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// tanvo-settings on the Dictation pane in the session, its data folder `data`, downloads
// pointed at a port where nothing listens.
bool open_pane(Session& s, const std::string& bus, const std::filesystem::path& data, std::vector<std::string> env,
               std::string& error) {
    env.insert(env.end(),
               {"TANVOSOCK=" + comptest::ipc_path(*s.comp).string(), "XDG_CONFIG_HOME=" + s.comp->config.string(),
                "XDG_DATA_HOME=" + data.string(), "TANVO_SPEECH_URL=http://127.0.0.1:9",
                "DBUS_SESSION_BUS_ADDRESS=" + bus, "VESKA_A11Y_DEBUG=1"});
    return run_app(s, {(bin_dir() / "tanvo-settings").string(), "--page=dictation"}, env, error);
}

}  // namespace

TEST(Dictation_End_To_End, TheSwitchStartsDictationThroughTheCompositor) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Temp_Dir data{"dictation-e2e"};
    std::string error;
    comptest::Comp_Options o;
    o.env = {"TANVO_STARTUP=true", "TANVO_DICTATE=fake-dictate"};
    o.programs["fake-dictate"] = "echo x >> \"$XDG_RUNTIME_DIR/dictate-starts\"; exec sleep 600";
    o.programs["tanvo-panel"] = "exec sleep 600";
    o.programs["tanvo-dock"] = "exec sleep 600";
    o.config_files = {{"compositor.conf", "dictation = maybe\n"}, {"dictation.conf", "model = tiny.en\n"}};
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    const std::string comp_conf = (s->comp->config / "tanvo" / "compositor.conf").string();
    const auto starts = s->comp->runtime / "dictate-starts";
    EXPECT_EQ(lines_in(starts), 0) << "\"maybe\" is not a word the compositor takes for on";

    ASSERT_TRUE(open_pane(*s, bus->session.address, data.path, {}, error)) << error;
    auto heard = hear_settings(*s, bus->address);
    ASSERT_TRUE(heard) << heard.error();
    std::optional<Window> win = heard->win;
    dbus::Connection& c = *heard->reader;
    std::optional<Object> app = heard->app;

    std::vector<Seen> all;
    ASSERT_TRUE(wait_tree(c, *app, all,
                          [](const std::vector<Seen>& now) {
                              return switch_named(now, "Dictation") && named(now, "combo box", "Speech model");
                          }))
        << listing(all) << s->log();
    const Seen* toggle = switch_named(all, "Dictation");
    auto box = window_extents(c, toggle->at);
    ASSERT_TRUE(box) << toggle->role;
    EXPECT_NE(named(all, "combo box", "Microphone"), nullptr) << listing(all);

    ASSERT_TRUE(settle(*s, win->id));
    ASSERT_TRUE(click_centre(*s, *win, *box));
    ASSERT_TRUE(testkit::wait_for([&] { return conf::get(comp_conf, "dictation", conf::compositor_files) == "true"; },
                                  std::chrono::seconds(30)))
        << "dictation = " << conf::get(comp_conf, "dictation").value_or("(none)") << "\n"
        << s->log();
    ASSERT_TRUE(testkit::wait_for([&] { return lines_in(starts) >= 1; }, std::chrono::seconds(30)))
        << "the compositor read it again and started the dictation program\n"
        << s->comp->log();

    const std::string why = "It didn't download: Hugging Face couldn't be reached — is the computer online?";
    ASSERT_TRUE(wait_named(c, *app, all, "", why)) << listing(all) << s->log();
    EXPECT_FALSE(std::filesystem::exists(data.path / "tanvo" / "speech" / "ggml-silero-v6.2.0.bin.part"));
    ASSERT_TRUE(settle(*s, win->id));
    auto shown = capture_window(*s, win->id);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(write_png(*shown, artifact_dir() / "settings-dictation.png"));
    std::printf("capture of the Dictation pane: %s\n", (artifact_dir() / "settings-dictation.png").c_str());
    EXPECT_EQ(conf::get((s->comp->config / "tanvo" / "dictation.conf").string(), "model"), "tiny.en");
    dbus::disconnect(heard->reader);
}

// A model file of its published size that isn't a model, as a cut or corrupted download leaves
// it: the pane says it is damaged, as the dictation program does (the real speech-to-text
// helper can't load it), and offers its download again.
TEST(Dictation_End_To_End, ADamagedModelIsSaidAndOfferedAgain) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    testkit::Temp_Dir data{"dictation-damaged"};
    const std::filesystem::path speech = data.path / "tanvo" / "speech";
    std::filesystem::create_directories(speech);
    // Zeros of the published sizes of the Quick model and the voice finder.
    for (auto [file, size] : {std::pair{"ggml-tiny.en.bin", 77704715}, {"ggml-silero-v6.2.0.bin", 885098}}) {
        std::ofstream(speech / file).close();
        std::filesystem::resize_file(speech / file, std::uintmax_t(size));
    }
    std::string error;
    comptest::Comp_Options o;
    o.programs["tanvo-panel"] = "exec sleep 600";
    o.programs["tanvo-dock"] = "exec sleep 600";
    o.config_files = {{"dictation.conf", "model = tiny.en\n"}};
    auto s = start_session(error, o);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(open_pane(*s, bus->session.address, data.path,
                          {"TANVO_TRANSCRIBE=" + (bin_dir() / "tanvo-transcribe").string()}, error))
        << error;
    auto heard = hear_settings(*s, bus->address);
    ASSERT_TRUE(heard) << heard.error();
    dbus::Connection& c = *heard->reader;
    std::vector<Seen> all;
    ASSERT_TRUE(wait_named(c, heard->app, all, "", "It's damaged and can't be used: download it again."))
        << listing(all) << s->log();
    EXPECT_NE(named(all, "push button", "Download"), nullptr) << listing(all);
    ASSERT_TRUE(settle(*s, heard->win.id));
    auto shown = capture_window(*s, heard->win.id);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(write_png(*shown, artifact_dir() / "settings-dictation-damaged.png"));
    std::printf("capture of the Dictation pane: %s\n", (artifact_dir() / "settings-dictation-damaged.png").c_str());
    dbus::disconnect(heard->reader);
}
