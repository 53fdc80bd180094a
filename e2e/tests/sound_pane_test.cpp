// The Sound pane end to end: tanvo-settings in the software compositor, its daemon a
// stand-in org.tanvo.Shell1 (python3-dbusmock) on a private session bus serving the audio
// module. A reader on the accessibility bus finds the controls; the click goes through the
// compositor's seat and reaches the stand-in as SetOutputMuted, and the captures show the
// switch before and after.
#include <gtest/gtest.h>

#include <cstdlib>

#include "e2e/tests/drive.hpp"
#include "e2e/tests/settings_heard.hpp"
#include "sys/atspi/atspi.hpp"
#include "sys/atspi/testing/bus.hpp"
#include "testkit/services.hpp"

using namespace e2e;
using dbus::Value;

namespace {

constexpr std::string_view audio = "org.tanvo.Shell1.Audio";

Value str(std::string s) {
    return Value(std::move(s));
}

dbus::Call_Result mock(dbus::Connection& c, std::string_view member, std::vector<Value> body) {
    dbus::Message m =
        dbus::method_call("org.tanvo.Shell1", "/org/tanvo/Shell1", "org.freedesktop.DBus.Mock", std::string(member),
                          std::move(body));
    return dbus::call(c, m, 20000);
}

// The booleans SetOutputMuted was called with, oldest first.
std::vector<bool> mutes(dbus::Connection& c) {
    std::vector<bool> out;
    auto r = mock(c, "GetMethodCalls", {str("SetOutputMuted")});
    if (r.error != dbus::Error::None || r.reply.body.empty()) return out;
    if (auto* list = dbus::as<dbus::Array>(r.reply.body[0]))
        for (const Value& item : list->items) {
            const dbus::Struct* s = dbus::as_struct(item);
            const auto* args = s && s->fields.size() >= 2 ? dbus::as<dbus::Array>(s->fields[1]) : nullptr;
            if (args && !args->items.empty())
                if (const bool* b = dbus::as<bool>(dbus::unwrap(args->items[0]))) out.push_back(*b);
        }
    return out;
}

}  // namespace

TEST(Sound_End_To_End, ThePaneShowsTheDaemonsOutputAndItsSwitchMutesIt) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    const std::string session = bus->session.address;

    auto stand_in = testkit::start_dbusmock({.address = session,
                                             .name = "org.tanvo.Shell1",
                                             .object = "/org/tanvo/Shell1",
                                             .interface = "org.tanvo.Shell1",
                                             .log = bus->session.dir.path / "mock.log"});
    ASSERT_TRUE(stand_in) << stand_in.error();
    auto ctl_conn = dbus::connect_address(session, 5000);
    ASSERT_TRUE(ctl_conn);
    dbus::Connection& ctl = **ctl_conn;
    dbus::Dict props{.key_sig = "s", .value_sig = "v"};
    auto prop = [&](std::string k, Value v) { props.entries.push_back({str(std::move(k)), dbus::variant(std::move(v))}); };
    dbus::Array outputs{.sig = "(ss)"};
    outputs.items.push_back(Value(dbus::Struct{{str("alsa_output.pci"), str("Speakers")}}));
    outputs.items.push_back(Value(dbus::Struct{{str("alsa_output.usb"), str("USB Headset")}}));
    prop("OutputAvailable", Value(true));
    prop("Output", str("alsa_output.usb"));
    prop("OutputVolume", Value(0.7));
    prop("OutputMuted", Value(false));
    prop("Outputs", Value(std::move(outputs)));
    prop("InputAvailable", Value(false));
    ASSERT_TRUE(testkit::wait_for(
        [&] { return mock(ctl, "AddProperties", {str(std::string(audio)), Value(props)}).error == dbus::Error::None; },
        std::chrono::seconds(20)))
        << stand_in->log_text();
    // Muting is kept, so the next reading shows the switch as the click left it; the volume
    // it also lowers tells when that reading has come.
    auto added = mock(ctl, "AddMethod",
                      {str(std::string(audio)), str("SetOutputMuted"), str("b"), str(""),
                       str("self.UpdateProperties('org.tanvo.Shell1.Audio', {'OutputMuted': args[0], "
                           "'OutputVolume': 0.3})")});
    ASSERT_EQ(added.error, dbus::Error::None) << dbus::error_text(added.reply);

    std::string error;
    auto s = start_session(error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(run_app(*s, {(bin_dir() / "tanvo-settings").string(), "--page=sound"},
                        {"TANVOSOCK=" + comptest::ipc_path(*s->comp).string(), "DBUS_SESSION_BUS_ADDRESS=" + session,
                         "PATH=" + bin_dir().string() + ":" + env("PATH"), "VESKA_A11Y_DEBUG=1"},
                        error))
        << error;
    auto heard = hear_settings(*s, bus->address);
    ASSERT_TRUE(heard) << heard.error();
    std::optional<Window> win = heard->win;
    dbus::Connection& c = *heard->reader;
    std::optional<Object> app = heard->app;

    // The daemon read: its volume in the row's description, its two outputs in a select
    // (one alone would be plain text).
    std::vector<Seen> all;
    ASSERT_TRUE(wait_tree(c, *app, all,
                          [](const std::vector<Seen>& now) {
                              return named(now, "", "70%") && named(now, "combo box", "Sound comes out of");
                          }))
        << listing(all) << s->log() << stand_in->log_text();
    const Seen* output = named(all, "combo box", "Sound comes out of");
    const Seen* volume = named(all, "slider", "Volume");
    const Seen* sound_on = named(all, "", "Sound on");
    ASSERT_TRUE(output && volume && sound_on) << listing(all);
    auto out_box = window_extents(c, output->at), vol_box = window_extents(c, volume->at),
         on_box = window_extents(c, sound_on->at);
    ASSERT_TRUE(out_box && vol_box && on_box);

    ASSERT_TRUE(settle(*s, win->id));
    auto before = capture_window(*s, win->id);
    ASSERT_TRUE(before);
    ASSERT_TRUE(write_png(*before, artifact_dir() / "settings-sound.png"));
    std::printf("capture of the Sound pane: %s\n", (artifact_dir() / "settings-sound.png").c_str());
    // Inked where the reader says the select, the slider and the switch are: each unlike
    // the pane's own colour at the row's left edge.
    const Rgba pane_bg = before->at(std::max(0, (*out_box)[0] - 16), (*out_box)[1] + (*out_box)[3] / 2);
    for (const auto& box : {*out_box, *vol_box, *on_box})
        EXPECT_GT(count_unlike(*before, box[0], box[1], box[2], box[3], pane_bg, 30), box[2] * box[3] / 20)
            << keep(*before, "settings-sound-blank.png") << " at " << box[0] << "," << box[1];

    // "Sound on", clicked through the seat.
    ASSERT_TRUE(click_centre(*s, *win, *on_box));
    ASSERT_TRUE(testkit::wait_for([&] { return mutes(ctl) == std::vector<bool>{true}; }, std::chrono::seconds(30)))
        << stand_in->log_text() << s->log();

    // The switch drawn off at once, and still off once the muted daemon has been read
    // again: the on-colour of its track is gone from its box.
    const auto [bx, by, bw, bh] = *on_box;
    const Rgba on_fill = before->at(bx + bh / 2, by + bh / 2);
    const int area = bw * bh;
    ASSERT_GT(count_like(*before, bx, by, bw, bh, on_fill, 24), area / 8) << keep(*before, "settings-sound-on.png");
    auto after = capture_until(
        *s, win->id, [&](const compipc::Picture& p) { return count_like(p, bx, by, bw, bh, on_fill, 24) < area / 20; });
    ASSERT_TRUE(after);
    EXPECT_LT(count_like(*after, bx, by, bw, bh, on_fill, 24), area / 20) << keep(*after, "settings-sound-after.png");
    ASSERT_TRUE(wait_named(c, *app, all, "", "30%", std::chrono::seconds(30))) << listing(all);
    ASSERT_TRUE(settle(*s, win->id));
    auto later = capture_window(*s, win->id);
    ASSERT_TRUE(later);
    EXPECT_LT(count_like(*later, bx, by, bw, bh, on_fill, 24), area / 20)
        << "the reading of the muted daemon keeps it off " << keep(*later, "settings-sound-later.png");
    write_png(*later, artifact_dir() / "settings-sound-muted.png");
    dbus::disconnect(heard->reader);
}
