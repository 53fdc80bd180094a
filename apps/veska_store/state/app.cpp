// The store run by the toolkit: its start values, start-up jobs, window and messages.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "apps/veska_store/bus/bus.hpp"
#include "apps/veska_store/deb/deb.hpp"
#include "apps/veska_store/details/details.hpp"
#include "apps/veska_store/flathub/flathub.hpp"
#include "apps/veska_store/grants/grants.hpp"
#include "apps/veska_store/launch/launch.hpp"
#include "apps/veska_store/ops/queue.hpp"
#include "apps/veska_store/perms/overrides.hpp"
#include "apps/veska_store/shots/shots.hpp"
#include "apps/veska_store/state/state.hpp"
#include "apps/veska_store/state/trace.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/run/app.hpp"
#include "veska/run/exit_status.hpp"

namespace veska_store {

namespace {

// run_store fills these two before the toolkit starts and `start` reads them, since `start` is
// handed nothing but the state.
std::string g_first;
bool g_on_bus = false;

Msg appearance_changed(const veska::Ev<veska::File_Change>&) { return Msg{msg::Appearance_Changed{}}; }

// Lists follow what the state shows; the app and package pages have none of their own.
void relist_now(State& s) {
    if (s.show != Show::App && s.show != Show::Deb) relist(s);
}

// Indices come in with messages and may have been made for an earlier catalogue, so both ends are
// checked, and no catalogue gives null too. The pointer leads into the catalogue's own list and
// must not be kept past its replacement.
const App* app_at(const State& s, std::int64_t index) {
    if (!s.catalog || index < 0 || index >= std::int64_t(s.catalog->apps.size())) return nullptr;
    return &s.catalog->apps[std::size_t(index)];
}

// A new catalogue: the app page keeps its app when the new catalogue still has it.
void on_loaded(State& s, msg::Loaded& m) {
    // Copied as a string because the app found here belongs to the catalogue that the next lines
    // replace.
    std::string kept;
    if (const App* a = page_app(s)) kept = a->id;
    s.catalog = std::move(m.cat);
    s.marks = std::move(m.marks);
    if (s.show == Show::App) {
        // Drops the 8 characters of ".desktop" for the lookup: "org.test.a.desktop" has 18 and
        // becomes "org.test.a", 10.
        if (kept.size() > 7 && kept.ends_with(".desktop")) kept.resize(kept.size() - 8);
        // -1 is refused by app_at, so an app that is gone sends the user back to the page before
        // it.
        std::int64_t at = -1;
        if (s.catalog)
            if (auto it = s.catalog->by_id.find(kept); it != s.catalog->by_id.end()) at = it->second;
        if (app_at(s, at))
            s.app = at;
        else
            s.show = s.back;
    }
    trace("loaded " + std::to_string(s.catalog ? s.catalog->apps.size() : 0) + " apps, " +
          std::to_string(installed_count(s)) + " installed");
    // Picks are positions in the catalogue, up to 48 of them, so the old ones mean nothing in the
    // new one and are worked out again, as are the lists after.
    s.picks = s.catalog ? explore_picks(s.catalog->apps, 48) : std::vector<std::int64_t>{};
    relist_now(s);
}

// The app page: its facts, permissions, grants and screenshots asked for afresh.
Cmd on_open_app(State& s, std::int64_t index) {
    const App* a = app_at(s, index);
    if (!a) return {};
    trace("page " + a->id);
    // Going from one app page to another keeps the older way back: Installed, app A, app B still
    // returns to Installed.
    if (s.show != Show::App) s.back = s.show;
    s.show = Show::App;
    s.app = index;
    s.pick = a->has_source(Source::Debian) ? Pick_Source::Debian : Pick_Source::Flathub;
    // What the last app's page had gathered goes before the new jobs are asked for, so none of it
    // shows under this app.
    details_free(s.details);
    perms_state_free(s.perms);
    shots_clear(s);
    std::vector<Cmd> cmds;
    const std::string flat(flatpak_id(a->ref));
    cmds.push_back(veska::job<Msg>(details_work, Details_Req{.id = a->id, .pkg = a->pkg, .flat_id = flat}, {}));
    if (!a->ref.empty())
        cmds.push_back(veska::job<Msg>(perms_work, Perms_Req{.id = flat, .installed = a->flat_installed}, {}));
    // Stays at -1 until Grants_Ready brings a count; without an installed Flatpak no job is
    // started and it remains so.
    s.grants = -1;
    if (a->flat_installed) cmds.push_back(veska::job<Msg>(grants_work, Grants_Req{.app = flat}, {}));
    // One job a picture, each with its own copy of the URL. They may finish in any order, and
    // on_shot_ready sorts the answers by URL.
    for (const std::string& url : a->screenshots) cmds.push_back(veska::job<Msg>(shot_work, std::string(url), {}));
    return batch_of(std::move(cmds));
}

// Takes a picture when the page now shown lists its URL and has no entry for it yet. A null
// picture is stored as well, which marks the URL as answered; one that comes too late and is null
// is simply dropped.
void on_shot_ready(State& s, msg::Shot_Ready& m) {
    const App* a = page_app(s);
    if (a && std::ranges::contains(a->screenshots, m.url) && !s.shots.contains(m.url)) {
        s.shots.emplace(std::move(m.url), std::move(m.img));
    } else if (m.img) {
        s.leaving.push_back(std::move(m.img));  // never shown, but the window lets go of it all the same
    }
}

}  // namespace

State init() {
    State s;
    s.theme = veskatheme::tanvo_theme();
    s.conf_path = veskatheme::config_file({"tanvo", "appearance.conf"});
    return s;
}

Cmd start(State& s) {
    std::vector<Cmd> cmds;
    cmds.push_back(veska::job<Msg>(load_work, nullptr, {}));
    cmds.push_back(veska::job<Msg>(docs_tidy_work, nullptr, {}));
    const char* flathub = std::getenv("TANVO_STORE_FLATHUB");
    if (!flathub || !*flathub) {
        // Set here because the job is already on its way; Flathub_Ready sets it back to 0, with or
        // without an error.
        s.flathub_busy = 1;
        cmds.push_back(veska::job<Msg>(flathub_work, nullptr, {}));
    }
    if (g_on_bus) cmds.push_back(veska::job<Msg>(bus_listen, nullptr, {}));
    cmds.push_back(open_with(s, g_first));
    return batch_of(std::move(cmds));
}

// Each message handled here has its branch in one visit, and a branch without its own return ends
// in the empty command at the bottom. The message is taken by reference, so branches can move its
// parts into the state. A type with no branch compiles and does nothing, so a new message needs
// one added here.
Cmd update(State& s, Msg m) {
    return std::visit(
        [&]<class T>(T& v) -> Cmd {
            if constexpr (std::is_same_v<T, msg::Loaded>) {
                on_loaded(s, v);
            } else if constexpr (std::is_same_v<T, msg::Show_Page>) {
                // Show_Page carries no app index, so a request for the app page lands on Explore.
                s.show = v.show == Show::App ? Show::Explore : v.show;
                // Cleared before the relist, since a query left standing would search the whole
                // catalogue instead of listing the page.
                clear_query(s);
                relist(s);
            } else if constexpr (std::is_same_v<T, msg::Show_Category>) {
                s.show = Show::Category;
                // Clamped as 64 bits before the cast, so a huge index cannot wrap: 12 becomes 9
                // and -3 becomes 0.
                s.category = int(std::clamp<std::int64_t>(v.index, 0, 9));
                clear_query(s);
                relist(s);
            } else if constexpr (std::is_same_v<T, msg::Query_Changed>) {
                if (s.show == Show::App) s.show = s.back;
                relist_now(s);
            } else if constexpr (std::is_same_v<T, msg::Open_App>) {
                return on_open_app(s, v.index);
            } else if constexpr (std::is_same_v<T, msg::Go_Back>) {
                if (s.show == Show::App || s.show == Show::Deb) s.show = s.back;
                shots_clear(s);
                // What changed while the page was shown (an install from it) shows in the lists.
                relist_now(s);
            } else if constexpr (std::is_same_v<T, msg::Details_Ready>) {
                const App* a = page_app(s);
                if (a && v.id == a->id) s.details = std::move(v);
            } else if constexpr (std::is_same_v<T, msg::Shot_Ready>) {
                on_shot_ready(s, v);
            } else if constexpr (std::is_same_v<T, msg::Launch>) {
                const App* a = app_at(s, v.app);
                if (a && !a->desktop_id.empty())
                    return veska::job<Msg>(launch_work, Launch_Req{.text = a->desktop_id}, {});
            } else if constexpr (std::is_same_v<T, msg::Open_Website>) {
                const App* a = app_at(s, v.app);
                if (a && (a->homepage.starts_with("https://") || a->homepage.starts_with("http://")))
                    return veska::job<Msg>(open_url_work, Launch_Req{.text = a->homepage}, {});
            } else if constexpr (std::is_same_v<T, msg::Pick>) {
                s.pick = v.source;
            } else if constexpr (std::is_same_v<T, msg::Perms_Ready>) {
                return on_perms_ready(s, std::move(v));
            } else if constexpr (std::is_same_v<T, msg::Perm_Toggle>) {
                return on_perm_toggle(s, v);
            } else if constexpr (std::is_same_v<T, msg::Perm_Reset>) {
                return on_perm_reset(s);
            } else if constexpr (std::is_same_v<T, msg::Perm_Folder>) {
                return on_perm_folder(s);
            } else if constexpr (std::is_same_v<T, msg::Perm_Picked>) {
                return on_perm_picked(s, v);
            } else if constexpr (std::is_same_v<T, msg::Perms_Changed>) {
                return on_perms_changed(s, std::move(v));
            } else if constexpr (std::is_same_v<T, msg::Sidebar_Width>) {
                // NaN is caught first because std::clamp would hand it through; otherwise 150
                // gives 200 and 400 gives 340.
                s.sidebar_width = std::isnan(v.px) ? 200.0f : std::clamp(v.px, 200.0f, 340.0f);
            } else if constexpr (std::is_same_v<T, msg::Marks_Ready>) {
                // Marks have nothing to apply to before a catalogue is there, and Loaded brings
                // its own.
                if (!s.catalog) return {};
                marks_apply(*s.catalog, *v.m);
                s.marks = std::move(v.m);
                trace("marks " + std::to_string(installed_count(s)) + " installed");
                relist_now(s);
            } else if constexpr (std::is_same_v<T, msg::Act>) {
                return on_act(s, v);
            } else if constexpr (std::is_same_v<T, msg::Update_Everything>) {
                return on_update_everything(s);
            } else if constexpr (std::is_same_v<T, msg::Planned>) {
                return on_planned(s, std::move(v));
            } else if constexpr (std::is_same_v<T, msg::Confirm_Go>) {
                return on_confirm_go(s);
            } else if constexpr (std::is_same_v<T, msg::Confirm_Cancel>) {
                return on_confirm_cancel(s);
            } else if constexpr (std::is_same_v<T, msg::Op_Progress>) {
                return on_op_progress(s, std::move(v));
            } else if constexpr (std::is_same_v<T, msg::Op_Done>) {
                return on_op_done(s, v);
            } else if constexpr (std::is_same_v<T, msg::Bus_Open>) {
                trace("another launch: " + in_quotes(v.arg));
                // The program can outlive its window, so a later start may have to bring it back;
                // `surfaces` lists it again once this is true.
                s.window_open = true;
                // The window comes forward with the later start's token.
                return veska::batch(open_with(s, v.arg), veska::activate<Msg>(0, std::move(v.token)));
            } else if constexpr (std::is_same_v<T, msg::Deb_Ready>) {
                // The answer counts only while the package page still shows the same file.
                if (s.show != Show::Deb || v.path != s.deb.path) return {};
                // The new facts replace the whole struct, so the failure text already held is
                // carried over first.
                v.failed = std::move(s.deb.failed);
                s.deb = std::move(v);
                trace("deb " + s.deb.pkg + " " + s.deb.err);
            } else if constexpr (std::is_same_v<T, msg::Deb_Install>) {
                if (s.deb.pkg.empty() || !s.deb.fits) return {};
                // A package file is not opened from the catalogue, so its path serves as the queue
                // key: "/tmp/a.deb" gives "deb:/tmp/a.deb".
                const std::string key = "deb:" + s.deb.path;
                if (pending(s, key)) return {};  // queued, or still being simulated
                s.deb.failed.clear();
                return simulate(s, Op{.kind = Op_Kind::Install,
                                      .source = Source::Debian,
                                      .app = key,
                                      .name = s.deb.pkg,
                                      .args = {"install-deb", s.deb.path}});
            } else if constexpr (std::is_same_v<T, msg::Flathub_Ready>) {
                s.flathub_busy = 0;
                trace(std::string("flathub changed=") + (v.changed ? "true " : "false ") + v.err);
                if (!v.err.empty()) toast(s, v.err);
                // The toast passes, while this text stays in the state until the next answer.
                s.flathub_err = v.err;
                if (v.changed) return veska::job<Msg>(load_work, nullptr, {});
            } else if constexpr (std::is_same_v<T, msg::Grants_Ready>) {
                const App* a = page_app(s);
                if (!a || flatpak_id(a->ref) != v.app) return {};
                s.grants_app = std::move(v.app);
                s.grants = v.count;
                trace("grants " + s.grants_app + " " + std::to_string(s.grants));
            } else if constexpr (std::is_same_v<T, msg::Grants_Take_Back>) {
                if (s.grants_app.empty()) return {};
                s.grants = -1;
                trace("take back " + s.grants_app);
                return veska::job<Msg>(grants_work, Grants_Req{.app = s.grants_app, .revoke = true}, {});
            } else if constexpr (std::is_same_v<T, msg::Appearance_Changed>) {
                s.theme = veskatheme::tanvo_theme();
            } else if constexpr (std::is_same_v<T, msg::Close>) {
                // Cleared before keep_running is asked, so the answer is for a store without a
                // window. When it says yes, the process stays and Bus_Open can open the window
                // again.
                s.window_open = false;
                trace("window closed, " + std::to_string(s.ops.size()) + " on the queue");
                if (!keep_running(s)) return veska::quit<Msg>();
            } else if constexpr (std::is_same_v<T, msg::Search_Focus>) {
                // Raised and then lowered by a delayed message, so the next request is a change
                // from false to true again.
                s.search_focus = true;
                return veska::delay<Msg>(80, Msg{msg::Search_Focus_Done{}});
            } else if constexpr (std::is_same_v<T, msg::Search_Focus_Done>) {
                s.search_focus = false;
            } else if constexpr (std::is_same_v<T, msg::Toast_Done>) {
                std::erase_if(s.toasts, [&](const Toast& t) { return t.id == v.id; });
            }
            return {};
        },
        m);
}

void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    if (!s.window_open) return;
    veska::Surface_Desc d{.tag = 1, .title = "Software", .size = {1180, 780}};
    veska::set_on_close(d, Msg{msg::Close{}});
    out.push_back(std::move(d));
}

// A change to the file leads to Appearance_Changed, which reads the whole theme again.
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::watch_path<Msg>(s.conf_path, veska::handler_fn(appearance_changed), 1));
}

int run_store(std::string first, bool on_bus) {
    g_first = std::move(first);
    g_on_bus = on_bus;
    // The app description holds a pointer to this local, which lives until run returns.
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = "Software",
        .app_id = "tanvo-store",
        .init = init,
        .start = start,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .keep_running = [](State& s) { return keep_running(s); },
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    return veska::exit_status(veska::run(app), "tanvo-store");
}

}  // namespace veska_store
