/*
 * Turns the command line into the greeter's first state, then hands the run loop the functions
 * that drive it. greeter_main fills g_args first, because init and start both read it. init
 * collects what can be read at once (settings, sessions, the last login), and start follows with
 * jobs for the wallpaper, the accounts and the power actions. surfaces and subscriptions derive
 * their lists from the state they are given, so a changed state shows up when they are next
 * called.
 */
#include "apps/veska_greeter/core/program.hpp"

#include <string_view>

#include "apps/compipc/compipc.hpp"
#include "apps/loginlook/loginlook.hpp"
#include "apps/screens/outputs.hpp"
#include "apps/veska_greeter/accounts/accounts.hpp"
#include "apps/veska_greeter/power/power.hpp"
#include "apps/veska_greeter/sessions/sessions.hpp"
#include "apps/veska_greeter/update/update.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/surface/surface.hpp"

namespace veska_greeter {

namespace {

constexpr std::string_view sample_accounts[3][2] = {{"ada", "Ada Lovelace"}, {"bo", "Bo Berg"}, {"cy", "Cy Young"}};
// Layer-shell protocol values: the topmost layer, and whether a surface takes no keys or all of
// them.
constexpr std::uint32_t layer_overlay = 3, keyboard_none = 0, keyboard_exclusive = 1;

bool always(State&) {
    return true;
}

}  // namespace

// Starts at 1 because argv[0] is the program's name. Only whole words match, so "--previews" sets
// nothing, and a repeated flag just sets the same bool again.
Args parse_args(int argc, char** argv) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--demo")
            a.demo = true;
        else if (arg == "--preview")
            a.preview = true;
    }
    return a;
}

State init() {
    State s;
    s.preview = g_args.preview;
    veska::Theme t = loginlook::theme();
    for (int i = 0; i < 4; ++i) s.accent[i] = t.color.primary[static_cast<std::size_t>(i)];
    s.list_users = read_list_users(g_roots.path(config_file));
    s.sessions = sessions_load(g_roots.path(sessions_folder));
    Last_Login last = last_read();
    s.screen = last.screen;
    // Without sessions there is no valid index, so -1 stands for none and session_index is not
    // called.
    s.session = s.sessions.empty() ? -1 : session_index(s.sessions, last.session);
    // start launches no accounts job in the demo, so the list has to be complete and marked ready
    // here.
    if (g_args.demo) {
        for (auto& [user, name] : sample_accounts)
            s.accounts.push_back({.user = std::string(user), .name = std::string(name)});
        s.accounts_ready = true;
    }
    s.chosen = s.list_users ? 0 : -1;
    return s;
}

// Each step that fails ends in an empty name, which active_screen skips in favour of the first
// output. A reply in which no output is marked primary gives the same result.
std::string ask_primary() {
    auto c = compipc::connect();
    if (!c) return {};
    auto reply = compipc::request(*c, 3);
    if (!reply) return {};
    auto outputs = screens::parse_outputs(*reply);
    if (!outputs) return {};
    for (const screens::Output& o : *outputs)
        if (o.primary) return o.name;
    return {};
}

veska::Cmd<Msg> start(State& s) {
    s.primary = ask_primary();
    auto wall = veska::job<Msg>(wall_work, nullptr, {}, tag_wall);
    // Both jobs are optional: the demo has its accounts already, and the preview shows all three
    // power actions without querying them. With both flags only the wallpaper job is left; with
    // neither, all three go into one batch.
    std::optional<veska::Cmd<Msg>> users, power;
    if (!g_args.demo) users = veska::job<Msg>(accounts_work, nullptr, {}, tag_accounts);
    if (s.preview)
        s.power = {true, true, true};
    else
        power = veska::job<Msg>(power_query_work, nullptr, {}, tag_power_query);
    if (users && power) return veska::batch<Msg>(std::move(wall), std::move(*users), std::move(*power));
    if (users) return veska::batch<Msg>(std::move(wall), std::move(*users));
    if (power) return veska::batch<Msg>(std::move(wall), std::move(*power));
    return wall;
}

void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    if (s.preview) {
        // The preview has one window with the fixed tag 1. Its name is assigned anew on each call,
        // so it follows a change of s.screen.
        s.screen_names[1] = s.screen;
        veska::Surface_Desc d;
        d.tag = 1;
        d.title = "Log in (preview)";
        d.size = {1280, 800};
        d.fullscreen = true;
        d.client_decoration = true;
        veska::set_on_close(d, Msg{msg::Quit{}});
        out.push_back(std::move(d));
        return;
    }
    std::vector<std::string> names;
    for (const veska::Screen& sc : veska::known_outputs()) names.push_back(sc.name);
    std::string active = active_screen(s, names);
    for (const std::string& name : names) {
        std::uint64_t tag = screen_tag(name);
        // Lets the tag be turned back into an output name. try_emplace leaves an entry that is
        // already there alone, and entries of unplugged outputs stay in the map.
        s.screen_names.try_emplace(tag, name);
        veska::Surface_Desc d;
        d.tag = tag;
        d.kind = platform::Surface_Kind::Layer;
        d.title = "Log in";
        d.layer.layer = layer_overlay;
        d.layer.anchors = {platform::Edge::Top, platform::Edge::Bottom, platform::Edge::Left, platform::Edge::Right};
        // In the layer-shell protocol -1 makes the surface ignore space reserved by others, so
        // with all four edges anchored it covers the whole output.
        d.layer.exclusive_zone = -1;
        d.layer_output = name;
        // Only the screen with the login box takes the keyboard. With outputs "DP-1" and
        // "HDMI-A-1" and the second one active, the first gets 0 and the second 1.
        d.layer.keyboard = name == active ? keyboard_exclusive : keyboard_none;
        // Every surface has a close message (Quit, which only the preview acts on): a
        // surface without one would end the run when the compositor closed it.
        veska::set_on_close(d, Msg{msg::Quit{}});
        out.push_back(std::move(d));
    }
}

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::every<Msg>(1000, Msg{msg::Tick{}}, 1));
    // The faster timer is listed only while the greeter is leaving; the id 2 keeps it apart from
    // the tick's 1.
    if (s.leaving) out.push_back(veska::every<Msg>(16, Msg{msg::Leave_Tick{}}, 2));
}

int greeter_main(int argc, char** argv) {
    g_args = parse_args(argc, argv);
    // Static because the app keeps a pointer to it for the whole run.
    static const veska::Theme theme = loginlook::theme();
    veska::App<State, Msg> app;
    app.title = "Log in";
    app.app_id = app_id;
    app.theme = &theme;
    app.a11y = veskatheme::tanvo_a11y();
    app.init = init;
    app.start = start;
    app.update = update;
    app.view = view;
    app.surfaces = surfaces;
    app.subscriptions = subscriptions;
    app.keep_running = always;
    veska::Error e = veska::run(app);
    if (e != veska::Error::None) {
        say(veska::name(e));
        // Once greetd has started the session, an error that ends the run loop still counts as
        // success; before that the exit status is 1.
        return g_started ? 0 : 1;
    }
    return 0;
}

}  // namespace veska_greeter
