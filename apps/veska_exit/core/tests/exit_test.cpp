// The log-out dialog without a window: its update step, the walk over the tiles, the
// window's size, the daemon's answers read and the reasons given for what did not happen.
#include <gtest/gtest.h>

#include "apps/veska_exit/core/power.hpp"
#include "apps/veska_exit/core/state.hpp"
#include "apps/veska_exit/view/words.hpp"

namespace veska_exit {
namespace {

// Builds the same layout as State::allowed, one bit for each Choice: Cancel, Log_Out and Shut_Down
// give 1 + 2 + 16 = 0x13.
constexpr std::uint8_t bits(std::initializer_list<Choice> cs) {
    std::uint8_t b = 0;
    for (Choice c : cs) b |= std::uint8_t(1 << int(c));
    return b;
}

TEST(Exit, PromptAndWindowSize) {
    EXPECT_EQ(prompt_for("guest"), "Log out guest? Choose an option:");
    EXPECT_EQ(prompt_for(""), "Log out? Choose an option:");
    EXPECT_EQ(prompt_for(nullptr), "Log out? Choose an option:");
    using C = Choice;
    // Five tiles take 6·4 + 92·5 + 24 = 508 and four take 18 + 368 + 24 = 410. Three would take
    // 312 and two 214, so both are raised to 360. The scale applies after that, which makes two
    // tiles at scale 2 come out at 720 by 248.
    struct Case {
        std::uint8_t allowed;
        float scale;
        platform::Vec2 size;
    } cases[] = {
        {0x1f, 1, {508, 124}},
        {bits({C::Cancel, C::Log_Out, C::Suspend, C::Restart}), 1, {410, 124}},
        // Two or three tiles: as wide as the longest line under them needs.
        {bits({C::Cancel, C::Log_Out, C::Suspend}), 1, {360, 124}},
        {bits({C::Cancel, C::Log_Out}), 1, {360, 124}},
        {bits({C::Cancel, C::Log_Out}), 2, {720, 248}},
        {bits({C::Cancel, C::Log_Out}), 0.5f, {360 * 0.7f, 124 * 0.7f}},  // never below 0.7
    };
    for (const Case& c : cases) {
        const platform::Vec2 got = window_size(c.allowed, c.scale);
        EXPECT_FLOAT_EQ(got[0], c.size[0]) << int(c.allowed) << " " << c.scale;
        EXPECT_FLOAT_EQ(got[1], c.size[1]);
    }
}

TEST(Exit, ArrowKeysWalkTheOfferedTiles) {
    using C = Choice;
    // Tiles that are not offered cost no step: from Log_Out one step lands on Shut_Down when the
    // two between are missing. A walk longer than the row ends on its last offered tile, so three
    // steps from Cancel stop at Restart, and a walk of 0 stays put.
    struct Case {
        std::uint8_t allowed;
        Choice from;
        std::int64_t by;
        Choice to;
    } cases[] = {
        {bits({C::Cancel, C::Log_Out, C::Shut_Down}), C::Log_Out, 1, C::Shut_Down},
        {bits({C::Cancel, C::Log_Out, C::Shut_Down}), C::Shut_Down, 1, C::Shut_Down},
        {0x1f, C::Cancel, -1, C::Cancel},
        {0x1f, C::Suspend, 0, C::Suspend},
        {bits({C::Cancel, C::Log_Out, C::Restart}), C::Cancel, 3, C::Restart},
        {0x1f, C::Cancel, 2, C::Suspend},
        {0x1f, C::Shut_Down, -2, C::Suspend},
    };
    for (const Case& c : cases) EXPECT_EQ(move_target(c.allowed, c.from, c.by), c.to) << int(c.from) << " by " << c.by;
}

// One State is taken through the whole course, so each step depends on the ones before it. No job
// runs here: the test looks at the returned command and sends the Done message itself.
TEST(Exit, TheChoiceStates) {
    State s;
    s.allowed = 0x1f;
    // What the machine offers narrows the row and moves focus off a tile that went.
    s.focused = Choice::Suspend;
    // The flags after ok are suspend, restart and shut down, in that order, so only restart joins
    // Cancel and Log_Out.
    update(s, msg::Power_Read{true, false, true, false, {{"Backups", "copying"}}});
    EXPECT_EQ(s.allowed, bits({Choice::Cancel, Choice::Log_Out, Choice::Restart}));
    EXPECT_EQ(s.working.size(), 1u);
    EXPECT_TRUE(s.focus_asked);
    // focus_to is just the request. focused stays on Suspend until a Focused message reports the
    // move.
    EXPECT_EQ(s.focus_to, Choice::Cancel);
    update(s, msg::Power_Read{false, false, false, false, {}});
    EXPECT_EQ(s.allowed, 0x1f) << "no usable answer: everything is offered";
    // A good answer with no flag set leaves Cancel and Log_Out, two tiles at the least width.
    update(s, msg::Power_Read{true, false, false, false, {}});
    EXPECT_EQ(window_size(s.allowed, 1)[0], 360);

    EXPECT_EQ(update(s, msg::Pick{Choice::Restart}).core.kind, veska::Cmd_Kind::None) << "not offered";
    Cmd c = update(s, msg::Pick{Choice::Log_Out});
    EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Job);
    // The tag is the choice times 256 plus 2: Log_Out is 1, which gives 258. Suspend is 2 and
    // gives the 514 below.
    EXPECT_EQ(c.core.tag, 258u);
    ASSERT_TRUE(veska::job_peek<Choice>(c.core.data));
    EXPECT_EQ(*veska::job_peek<Choice>(c.core.data), Choice::Log_Out);
    EXPECT_TRUE(busy(s));
    EXPECT_EQ(status_line(s).text, "Logging out…");
    EXPECT_EQ(update(s, msg::Pick{Choice::Cancel}).core.kind, veska::Cmd_Kind::None) << "busy";
    // Cleared by hand so that a Move that got through would show by setting it again.
    s.focus_asked = false;
    update(s, msg::Move{1});
    EXPECT_FALSE(s.focus_asked);
    // A refusal shows its reason and gives the tiles back with focus on Cancel.
    update(s, msg::Done{Choice::Log_Out, "the compositor didn't answer"});
    // doing still holds Log_Out; the reason alone ends the busy state, and the status line can
    // still name what failed.
    EXPECT_FALSE(busy(s));
    EXPECT_EQ(status_line(s).text, "Couldn't log out: the compositor didn't answer");
    EXPECT_TRUE(status_line(s).danger);
    EXPECT_EQ(s.focus_to, Choice::Cancel);
    // The last reading left only Cancel and Log_Out, so without this the pick of Suspend would be
    // turned down.
    s.allowed = 0x1f;
    c = update(s, msg::Pick{Choice::Suspend});
    EXPECT_EQ(c.core.tag, 514u);
    EXPECT_TRUE(s.why_not.empty()) << "a new pick clears the old reason";
    EXPECT_EQ(update(s, msg::Done{Choice::Suspend, ""}).core.kind, veska::Cmd_Kind::Quit);
    // Set straight into the running state. A restart that was handed over keeps the dialog open
    // with its progress line, unlike the suspend above, which closes it.
    State r;
    r.doing = Choice::Restart;
    EXPECT_EQ(update(r, msg::Done{Choice::Restart, ""}).core.kind, veska::Cmd_Kind::None);
    EXPECT_EQ(status_line(r).text, "Restarting…");
    EXPECT_EQ(update(r, msg::Close{}).core.kind, veska::Cmd_Kind::Quit) << "closing works while busy";
    State idle;
    // With nothing under way, Cancel closes the dialog and starts no job.
    EXPECT_EQ(update(idle, msg::Pick{Choice::Cancel}).core.kind, veska::Cmd_Kind::Quit);
}

TEST(Exit, StatusLine) {
    State s;
    // focused starts as Cancel, so this is the line for that tile.
    EXPECT_EQ(status_line(s).text, "Back to the desktop, nothing changed");
    // With Log_Out focused these programs are not mentioned; with Restart focused the first is
    // named with its reason and the others are only counted. An empty reason also drops the comma
    // before it.
    s.working = {{"Backups", "copying files"}, {"Updates", ""}};
    s.focused = Choice::Log_Out;
    EXPECT_EQ(status_line(s).text, "Close everything and go back to the login screen");
    s.focused = Choice::Restart;
    EXPECT_EQ(status_line(s).text, "Still working: Backups, copying files, and 1 more");
    s.working = {{"Backups", ""}};
    EXPECT_EQ(status_line(s).text, "Still working: Backups");
    EXPECT_FALSE(status_line(s).muted);
}

// Takes any number and kind of fields, so that malformed entries can be built too.
dbus::Value inhibitor(std::vector<dbus::Value> fields) {
    dbus::Struct st;
    st.fields = std::move(fields);
    return dbus::Value(std::move(st));
}
dbus::Value s(const char* t) {
    return dbus::Value(std::string(t));
}

TEST(Exit, TheDaemonsAnswers) {
    // Three of the six entries remain. Player holds only idle, Later only delays, and Short lacks
    // its mode. The last one has a number for a name, so it is kept with an empty name and its
    // reason.
    dbus::Array list;
    list.items = {
        inhibitor({s("Backups"), s("copying"), s("sleep"), s("block")}),
        inhibitor({s("Player"), s("playing"), s("idle"), s("block")}),
        inhibitor({s("Updates"), s("installing"), s("shutdown:sleep"), s("block")}),
        inhibitor({s("Later"), s("soon"), s("sleep"), s("delay")}),
        inhibitor({s("Short"), s("x"), s("sleep")}),
        inhibitor({dbus::Value(std::int32_t(4)), s("no name"), s("shutdown"), s("block")}),
    };
    EXPECT_EQ(blocking_of(dbus::Value(std::move(list))),
              (std::vector<Working>{{"Backups", "copying"}, {"Updates", "installing"}, {"", "no name"}}));

    // The values sit in variants, as D-Bus property dictionaries carry them. CanReboot holds the
    // text "true", which must not be read as a yes.
    dbus::Dict props;
    props.entries.push_back({s("CanSuspend"), dbus::Value(dbus::Variant(dbus::Value(true)))});
    props.entries.push_back({s("CanReboot"), dbus::Value(dbus::Variant(s("true")))});
    msg::Power_Read r = power_of(props);
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.can_suspend);
    EXPECT_FALSE(r.can_reboot) << "a string is no boolean";
    EXPECT_FALSE(power_of(std::nullopt).ok);
}

TEST(Exit, WhyNothingHappened) {
    // Makes the reply of a call the other side turned down: the error's name, and a body whose
    // first string is the text for the user.
    auto remote = [](std::string name, std::vector<dbus::Value> body) {
        dbus::Call_Result r{dbus::Error::Remote, {}};
        r.reply.type = dbus::Message_Type::Error;
        r.reply.error_name = std::move(name);
        r.reply.body = std::move(body);
        return r;
    };
    struct Case {
        dbus::Call_Result r;
        std::string_view why;
    };
    std::vector<Case> cases;
    cases.push_back({{dbus::Error::None, {}}, ""});
    cases.push_back({{dbus::Error::No_Address, {}}, "there's no session bus"});
    cases.push_back({{dbus::Error::Timeout, {}}, "no answer came"});
    cases.push_back({remote("org.freedesktop.DBus.Error.ServiceUnknown", {}),
                     "the desktop's services (tanvo-shelld) aren't running"});
    cases.push_back({remote("org.freedesktop.DBus.Error.NameHasNoOwner", {}),
                     "the desktop's services (tanvo-shelld) aren't running"});
    // The same error with and without a text: the text wins, and without it the name is shown.
    // With neither, the fixed phrase below is left.
    cases.push_back({remote("org.freedesktop.login1.Denied", {s("Not allowed")}), "Not allowed"});
    cases.push_back({remote("org.freedesktop.login1.Denied", {}), "org.freedesktop.login1.Denied"});
    cases.push_back({remote("", {}), "it was refused"});
    cases.push_back({{dbus::Error::Disconnected, {}}, "the session bus said Disconnected"});
    for (const Case& c : cases) EXPECT_EQ(why_not_of(c.r), c.why);

    EXPECT_EQ(why_not_of_exit(std::nullopt), "the compositor didn't answer");
    EXPECT_EQ(why_not_of_exit(std::string(R"({"success":true})")), "");
    // The compositor's result is accepted in a list as well as on its own.
    EXPECT_EQ(why_not_of_exit(std::string(R"([{"success":true}])")), "");
    EXPECT_EQ(why_not_of_exit(std::string(R"({"success":false,"error":"not now"})")),
              "the compositor refused it: not now")
        << "a refusal is no log-out";

    // A value here is the reason for refusing, so EXPECT_TRUE means that nothing may be sent. Only
    // a harness of exactly "1" asks for a matching bus; "yes" or none at all lets the call
    // through.
    const char* bus = "unix:path=/tmp/b";
    EXPECT_TRUE(test_desktop_guard("1", nullptr, bus));
    EXPECT_TRUE(test_desktop_guard("1", "unix:path=/tmp/other", bus));
    EXPECT_FALSE(test_desktop_guard("1", bus, bus));
    EXPECT_FALSE(test_desktop_guard("yes", nullptr, bus));
    EXPECT_FALSE(test_desktop_guard(nullptr, nullptr, bus));
}

}  // namespace
}  // namespace veska_exit
