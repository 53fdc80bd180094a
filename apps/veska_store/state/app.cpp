// The store run by the toolkit: its start values, start-up jobs, window and messages.
#include <cstdlib>

#include "apps/veska_store/bus/bus.hpp"
#include "apps/veska_store/deb/deb.hpp"
#include "apps/veska_store/flathub/flathub.hpp"
#include "apps/veska_store/grants/grants.hpp"
#include "apps/veska_store/ops/queue.hpp"
#include "apps/veska_store/state/state.hpp"
#include "apps/veska_store/state/trace.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/run/app.hpp"
#include "veska/run/exit_status.hpp"

namespace veska_store {

namespace {

std::string g_first;
bool g_on_bus = false;

Msg appearance_changed(const veska::Ev<veska::File_Change>&) { return Msg{msg::Appearance_Changed{}}; }

std::int64_t installed_count(const State& s) {
    if (!s.catalog) return 0;
    std::int64_t n = 0;
    for (const App& a : s.catalog->apps) n += a.deb_installed || a.flat_installed;
    return n;
}

void relist_now(State& s) {
    if (s.show != Show::App && s.show != Show::Deb) relist(s.catalog.get(), s.show, s.category, s.query, s.list);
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
        s.flathub_busy = 1;
        cmds.push_back(veska::job<Msg>(flathub_work, nullptr, {}));
    }
    if (g_on_bus) cmds.push_back(veska::job<Msg>(bus_listen, nullptr, {}));
    cmds.push_back(open_with(s, g_first));
    return batch_of(std::move(cmds));
}

Cmd update(State& s, Msg m) {
    return std::visit(
        [&]<class T>(T& v) -> Cmd {
            if constexpr (std::is_same_v<T, msg::Loaded>) {
                s.catalog = std::move(v.cat);
                s.marks = std::move(v.marks);
                trace("loaded " + std::to_string(s.catalog ? s.catalog->apps.size() : 0) + " apps, " +
                      std::to_string(installed_count(s)) + " installed");
                relist_now(s);
            } else if constexpr (std::is_same_v<T, msg::Marks_Ready>) {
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
                trace("another launch: " + quoted(v.arg));
                s.window_open = true;
                return open_with(s, v.arg);
            } else if constexpr (std::is_same_v<T, msg::Deb_Ready>) {
                if (s.show != Show::Deb || v.path != s.deb.path) return {};
                v.failed = std::move(s.deb.failed);
                s.deb = std::move(v);
                trace("deb " + s.deb.pkg + " " + s.deb.err);
            } else if constexpr (std::is_same_v<T, msg::Deb_Install>) {
                if (s.deb.pkg.empty() || !s.deb.fits) return {};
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
                if (v.changed) return veska::job<Msg>(load_work, nullptr, {});
            } else if constexpr (std::is_same_v<T, msg::Grants_Ready>) {
                if (s.show != Show::App || !s.catalog || s.app < 0 || s.app >= std::int64_t(s.catalog->apps.size()) ||
                    flatpak_id(s.catalog->apps[std::size_t(s.app)].ref) != v.app)
                    return {};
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
                s.window_open = false;
                trace("window closed, " + std::to_string(s.ops.size()) + " on the queue");
                if (!keep_running(s)) return veska::quit<Msg>();
            } else if constexpr (std::is_same_v<T, msg::Toast_Done>) {
                std::erase_if(s.toasts, [&](const Toast& t) { return t.id == v.id; });
            }
            return {};
        },
        m);
}

void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    if (!s.window_open) return;
    veska::Surface_Desc d{.tag = 1, .title = "Store", .size = {1180, 780}};
    veska::set_on_close(d, Msg{msg::Close{}});
    out.push_back(std::move(d));
}

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::watch_path<Msg>(s.conf_path, veska::handler_fn(appearance_changed), 1));
}

int run_store(std::string first, bool on_bus) {
    g_first = std::move(first);
    g_on_bus = on_bus;
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = "Store",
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
