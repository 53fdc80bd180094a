// Keys offered to a reader's keystroke listener (libatspi's, through the real registry) as
// the program runs: a key it takes never reaches the program, and a letter typed into a
// password field never reaches the listener.
#include <gtest/gtest.h>

#include <algorithm>

#include "sys/atspi/testing/keys.hpp"
#include "testkit/env.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/run/a11y_bridge.hpp"
#include "veska/run/runtime.hpp"
#include "veska/testing/fake_backend.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace a11y_keys_test {

using namespace veska;
using veska_test::configure;
using veska_test::Fake;
namespace pf = platform;

namespace {

struct S {
    Text secret, plain;
};
struct M {};
Cmd<M> upd(S&, M) {
    return {};
}
std::string secret_seen, plain_seen;
void view(S& s, Ui_Of<M> u) {
    Ui& ui = *u.core;
    secret_seen = std::string(text_view(s.secret));
    plain_seen = std::string(text_view(s.plain));
    text_input(ui, {.value = &s.secret, .placeholder = "Password", .password = true, .focus = true, .key = 1});
    text_input(ui, {.value = &s.plain, .placeholder = "Name", .key = 2});
}

// A key pressed and released as the Wayland backend gives it: the press, the text it types,
// the release. `text` points into a literal, which outlives the run.
void press(std::vector<pf::Event>& out, pf::Key k, std::uint32_t keysym, std::uint32_t code, std::string_view text,
           pf::Mods mods = {}) {
    out.push_back(pf::Ev_Key{pf::Surface(1), k, keysym, true, false, mods, code, text});
    if (!text.empty()) out.push_back(pf::Ev_Text{pf::Surface(1), text});
    out.push_back(pf::Ev_Key{pf::Surface(1), k, keysym, false, false, mods, code, text});
}

}  // namespace

TEST(A11y_Keys, AReaderHearsTheKeysButNotAPasswordsLettersAndTakesWhatItConsumes) {
    auto bus = atspi::testing::start_accessibility_bus();
    ASSERT_TRUE(bus) << bus.error();
    auto listener = atspi::testing::start_key_listener(*bus);
    ASSERT_TRUE(listener) << listener.error();
    testkit::Env_Guard env("AT_SPI_BUS_ADDRESS", bus->address);

    std::vector<pf::Event> keys;
    press(keys, pf::Key::P, 'p', 33, "p");  // into the password field
    press(keys, pf::Key::W, 'w', 25, "w");
    press(keys, pf::Key::Tab, 0xff09, 23, "");
    press(keys, pf::Key::O, 'o', 32, "o", pf::Mods{pf::Mod::Num_Lock});  // into the name field, Num Lock on
    press(keys, pf::Key::Z, 'z', 52, "z");  // the listener takes it
    Fake f;
    f.script = {{configure(1)}, {}, keys, {}, {pf::Ev_Quit{.lost = true}}};
    // The keys come once the bridge knows of the listener (its list asked at start-up).
    static Fake* fake = &f;
    static auto scripted = f.b.pump;
    f.b.pump = [](pf::Backend& b, std::int32_t t) -> std::span<const pf::Event> {
        if (fake->script.size() == 3)
            testkit::wait_for([] { return !a11y_pump() || a11y_keys_heard(); }, std::chrono::milliseconds(20000));
        return scripted(b, t);
    };
    App<S, M> app{.title = "keys", .update = upd, .view = view};
    Run_Hooks h{.backend = &f.b};
    h.draw = [](void*, Ui&, pf::Surface) { return true; };
    EXPECT_EQ(run(app, h), Error::Disconnected);

    EXPECT_EQ(secret_seen, "pw") << "the password's letters are the program's";
    EXPECT_EQ(plain_seen, "o") << "the key the reader took typed nothing";
    std::vector<std::string> heard;
    testkit::wait_for([&] { return atspi::testing::heard_keys(*listener).size() >= 6; },
                      std::chrono::milliseconds(10000));
    for (const atspi::testing::Heard_Key& k : atspi::testing::heard_keys(*listener))
        heard.push_back(std::format("{} {} {} {}", k.pressed ? "press" : "release", k.keysym, k.modifiers, k.text));
    // Num Lock is told as the readers' own bit, which their key devices leave out of a grab.
    const std::vector<std::string> want = {"press 65289 0 ",      "release 65289 0 ", "press 111 16384 o",
                                           "release 111 16384 o", "press 122 0 z",    "release 122 0 z"};
    EXPECT_EQ(heard, want) << listener->log_text();
}

}  // namespace a11y_keys_test
