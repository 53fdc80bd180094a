// tanvo-msg against the compositor headless: its own verbs, commands passed through, the
// compositor's reasons for a failure, and the refusals of a wrong command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "apps/json/json.hpp"
#include "comp/testing/ipc_client.hpp"
#include "sys/spawn/spawn.hpp"

namespace fs = std::filesystem;

namespace {

// The status stays -1 when the program could not be run, which matches none of the statuses the
// tests expect.
struct Ran {
    int status = -1;
    std::string out, err;
};

// Each test gets a fixture of its own, so a compositor and a directory that no other test has
// touched.
struct Msg : ::testing::Test {
    std::unique_ptr<comptest::Comp> comp = comptest::start_comp();
    testkit::Temp_Dir tmp;

    // Runs tanvo-msg to its end, 20 seconds at most, and keeps both streams apart. args is taken
    // by value because the program's path is put in front of it, which must not change the
    // caller's case.
    Ran msg(std::vector<std::string> args, bool with_socket = true) {
        args.insert(args.begin(), TANVO_MSG);
        std::vector<std::string> env{"TANVOSOCK=" + (with_socket ? comptest::ipc_path(*comp).string() : "")};
        auto r = spawn::run({.argv = args, .env = spawn::env_with(env), .out = spawn::Output::Capture,
                             .err = spawn::Output::Capture},
                            std::chrono::seconds(20));
        if (!r) return {};
        return {spawn::shell_code(r->exit), r->out, r->err};
    }
};

TEST_F(Msg, VerbsAndCommands) {
    ASSERT_TRUE(comp);
    auto client = comptest::connect(*comp);
    ASSERT_TRUE(client);
    auto win = comptest::open_window(*client, "msg-test", 300, 200);
    ASSERT_TRUE(win);
    win->draw();
    client->roundtrip();
    // The window reaches the compositor's list in its own time, so the list is asked for until the
    // title shows up. client and win stay in scope to the end of the test, as the cases below need
    // the window.
    ASSERT_TRUE(testkit::wait_for([&] { return msg({"get-windows"}).out.find("msg-test") != std::string::npos; }));

    Ran windows = msg({"get-windows"});
    EXPECT_EQ(windows.status, 0);
    json::Doc doc(windows.out);
    ASSERT_TRUE(yyjson_is_arr(doc.root())) << windows.out;
    // The test opened just one window, so the first in the list is taken for it, and its id and
    // rect serve as the expected values below.
    yyjson_val* w = yyjson_arr_get_first(doc.root());
    const std::string id = std::to_string(json::integer(w, "id"));
    yyjson_val* rect = yyjson_obj_get(w, "rect");

    // The cases run in order against the same compositor: "dpms off" is followed by "dpms on"
    // before the captures further down. The two also try both spellings, separate words and one
    // quoted line.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out_has, err;
    } cases[] = {
        {"the outputs", {"get-outputs"}, 0, "\"name\":\"HEADLESS-1\"", ""},
        {"the workspaces", {"get-workspaces"}, 0, "\"num\":", ""},
        {"a command of several words", {"dpms", "off"}, 0, "", ""},
        {"and back", {"dpms on"}, 0, "", ""},
        {"the window's frame", {"geom", id, "--frame"}, 0,
         std::to_string(json::integer(rect, "x")) + "," , ""},
        {"a command the compositor refuses", {"frobnicate", "now"}, 1, "",
         "tanvo-msg: no command called frobnicate (tanvo-msg help lists them)\n"},
        {"a command with wrong words", {"dpms", "sideways"}, 1, "", "tanvo-msg: dpms [on | off | inhibit | uninhibit]\n"},
        {"a window that isn't there", {"geom", "999999", "--frame"}, 1, "", "tanvo-msg: no window has the id 999999\n"},
        {"help lists the compositor's commands", {"help"}, 0, "The compositor's commands: capture-probe", ""},
    };
    for (const Case& c : cases) {
        Ran r = msg(c.args);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << c.name << ": " << r.out;
        // Stderr has to match to the last character when a case expects a failure or names a text.
        // A success that names none may print what it likes there.
        if (c.status != 0 || !c.err.empty()) {
            EXPECT_EQ(r.err, c.err) << c.name;
        }
    }

    // The window and the output as PNG files.
    for (auto [kind, name] : {std::pair{"window", id}, std::pair{"output", std::string("HEADLESS-1")}}) {
        const fs::path png = tmp.path / (std::string(kind) + ".png");
        Ran r = msg({"capture", kind, name, "-o", png.string()});
        ASSERT_EQ(r.status, 0) << kind << ": " << r.err;
        std::ifstream f(png, std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(f), {}};
        // 24 bytes reach to the end of the height: the signature takes 8, the first chunk's length
        // and type 8 more, then width (at 16) and height (at 20) take 4 each.
        ASSERT_GE(bytes.size(), 24u) << kind;
        ASSERT_TRUE(bytes.starts_with("\x89PNG\r\n\x1a\n")) << kind;
        // PNG stores its numbers with the highest byte first. The bytes 0, 0, 1, 44 give 1 * 256 +
        // 44 = 300; the cast keeps a byte above 127 from spreading its sign over the higher bits.
        auto be32 = [&](std::size_t at) {
            std::uint32_t v = 0;
            for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
            return v;
        };
        if (std::string(kind) == "window") {
            // Compared with the rect the compositor reported, not with the 300 by 200 asked for,
            // so the test holds whatever size the window was given.
            EXPECT_EQ(be32(16), std::uint32_t(json::integer(rect, "width")));
            EXPECT_EQ(be32(20), std::uint32_t(json::integer(rect, "height")));
        } else {
            // The output has to be wider than the window, which tells a picture of the whole
            // screen from one of the window again.
            EXPECT_GT(be32(16), std::uint32_t(json::integer(rect, "width")));
        }
    }
    Ran refused = msg({"capture", "window", "999999", "-o", (tmp.path / "x.png").string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tanvo-msg: the compositor refused the capture 'win 999999'\n");
    // A refused capture leaves no file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(tmp.path / "x.png"));
}

TEST_F(Msg, SubscribePrintsEventsAsTheyCome) {
    ASSERT_TRUE(comp);
    const fs::path out = tmp.path / "events";
    // Runs in the background with its output going to a file, which the test reads again and again
    // while the program is still running.
    auto sub = testkit::spawn({TANVO_MSG, "subscribe", "output,workspace"},
                              {.env = {"TANVOSOCK=" + comptest::ipc_path(*comp).string()}, .log = out});
    ASSERT_TRUE(sub);
    // Events begin once the subscription is in: output events until one is seen.
    ASSERT_TRUE(testkit::wait_for([&] {
        msg({"dpms", "off"});
        msg({"dpms", "on"});
        std::ifstream f(out);
        std::string text{std::istreambuf_iterator<char>(f), {}};
        return text.find("output\n") != std::string::npos;
    }));
    // The subscription is known to be in by now, so a single switch is enough and needs no
    // repeating.
    msg({"workspace", "2"});
    ASSERT_TRUE(testkit::wait_for([&] {
        std::ifstream f(out);
        std::string text{std::istreambuf_iterator<char>(f), {}};
        return text.find("workspace\n") != std::string::npos;
    }));
    std::ifstream f(out);
    std::string text{std::istreambuf_iterator<char>(f), {}};
    // Neither of the two names asked for contains "window", so finding it would mean an event that
    // was not wanted got through.
    EXPECT_EQ(text.find("window"), std::string::npos) << "only the events asked for: " << text;
}

// A program that opens 200 connections to the compositor and says nothing on them, or
// subscribes to every one, keeps no one out: tanvo-msg is answered, again and again, and a
// subscriber of another program (tanvo-msg subscribe, as the shell and panels keep theirs)
// still hears the events.
TEST_F(Msg, AProgramHoldingEveryPlaceKeepsNoOneOut) {
    ASSERT_TRUE(comp);
    const fs::path out = tmp.path / "events";
    auto sub = testkit::spawn({TANVO_MSG, "subscribe", "workspace"},
                              {.env = {"TANVOSOCK=" + comptest::ipc_path(*comp).string()}, .log = out});
    ASSERT_TRUE(sub);
    // Counts the events so far by reading the whole file again. In "workspace\nworkspace\n" the
    // matches are at 0 and 10, so it gives 2.
    const auto heard = [&] {
        std::ifstream f(out);
        std::string text{std::istreambuf_iterator<char>(f), {}};
        std::size_t n = 0;
        for (std::size_t at = 0; (at = text.find("workspace\n", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    // `3 - ws` turns 1 into 2 and 2 into 1, so each switch names the other workspace than the one
    // before.
    int ws = 1;
    ASSERT_TRUE(testkit::wait_for([&] {
        msg({"workspace", std::to_string(ws = 3 - ws)});
        return heard() > 0;
    }));
    // Each switch is one event; those of the switches above arrive first.
    testkit::wait_for([&] {
        // A whole run of tanvo-msg lies between the two counts. When they agree, the events of the
        // earlier switches are taken to have arrived and can't be mistaken for a later one.
        const std::size_t was = heard();
        msg({"get-outputs"});
        return heard() == was;
    });
    // First the 200 connections stay silent, then in a second pass each of them subscribes.
    for (const bool subscribe : {false, true}) {
        SCOPED_TRACE(subscribe);
        // Owns the connections for the whole pass, so they are held while tanvo-msg and the
        // subscriber are tried below.
        std::vector<comptest::Conn> held;
        for (int i = 0; i < 200; ++i) {
            held.push_back(comptest::dial(*comp));
            ASSERT_GE(held.back().fd, 0);
            if (subscribe) comptest::query(held.back().fd, comp::ZVO_MSG_SUBSCRIBE);
        }
        // Each round is a new process with a new connection, so being let in once by luck is not
        // enough.
        for (int round = 0; round < 3; ++round) {
            Ran r = msg({"get-outputs"});
            EXPECT_EQ(r.status, 0) << r.err << comp->log();
            EXPECT_NE(r.out.find("HEADLESS-1"), std::string::npos) << r.out;
        }
        // Counted before the switch, so that the wait below asks for a new event and not for one
        // already heard.
        const std::size_t before = heard();
        msg({"workspace", std::to_string(ws = 3 - ws)});
        EXPECT_TRUE(testkit::wait_for([&] { return heard() > before; })) << "the other program's subscriber";
    }
    // Shows that the compositor's limit was really reached; without this the test could pass with
    // room to spare.
    EXPECT_TRUE(comp->log_has("connections are open; closing one of pid")) << comp->log();
}

// The refusals come from the command line alone, before tanvo-msg connects, so this test never
// asks whether the compositor started.
TEST_F(Msg, HelpAndWrongArguments) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err_starts;
    } cases[] = {
        {"no words", {}, 2, "tanvo-msg: which command?\nusage:"},
        {"an unknown option", {"--frob"}, 2, "tanvo-msg: unknown option --frob\nusage:"},
        {"an unknown event", {"subscribe", "window,weather"}, 2, "tanvo-msg: no event called weather\n"},
        {"capture without -o", {"capture", "window", "3"}, 2, "tanvo-msg: capture window ID -o FILE"},
        {"geom without --frame", {"geom", "3"}, 2, "tanvo-msg: geom ID --frame\n"},
        {"a list with words", {"get-outputs", "all"}, 2, "tanvo-msg: get-outputs takes no words\n"},
    };
    for (const Case& c : cases) {
        Ran r = msg(c.args);
        EXPECT_EQ(r.status, c.status) << c.name;
        // Only the beginning is compared, because the usage follows every such message.
        EXPECT_TRUE(r.err.starts_with(c.err_starts)) << c.name << ": " << r.err;
    }
    Ran help = msg({"--help"}, false);
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: tanvo-msg")) << help.out;
    // "exit" is no verb of tanvo-msg and goes to command(), which fails at connecting: status 1,
    // not 2. The reason's wording is left open and only the prefix checked.
    Ran nosock = msg({"exit"}, false);
    EXPECT_EQ(nosock.status, 1);
    EXPECT_TRUE(nosock.err.starts_with("tanvo-msg: ")) << nosock.err;
}

}  // namespace
