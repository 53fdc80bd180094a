// The window's start, its two jobs (the preview, then the helper's run) and the update step.
#include <format>

#include "apps/tanvo-update/core/run.hpp"
#include "apps/tanvo-update/window/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "veska/run/exit_status.hpp"
#include "veska/run/job.hpp"

namespace tanvo_update {

namespace {

const std::vector<std::string> upgrade_args = {"full-upgrade"};
// The program's exit status, from the last state the loop had: 0 once nothing is left to
// install.
int exit_code = 1;

Msg appearance_changed(const veska::Ev<veska::File_Change>&) {
    return msg::Appearance_Changed{};
}

void preview_work(veska::Job& job) {
    veska::job_post(job, Msg{msg::Planned{apthelper::preview(upgrade_args)}});
}

void upgrade_work(veska::Job& job) {
    apthelper::Outcome o = apthelper::run(upgrade_args, false, [&](std::string_view line, const auto& moved) {
        msg::Progress p;
        if (moved) {
            p.percent = moved->percent;
            p.what = moved->what;
        }
        if (auto st = apthelper::status_line(line); st && st->kind == apthelper::Status_Kind::Install) {
            p.package = std::string(st->package);
            p.text = std::string(st->text);
        }
        if (moved || !p.package.empty()) veska::job_post(job, Msg{std::move(p)});
    });
    notify(outcome_words(o));
    veska::job_post(job, Msg{msg::Finished{std::move(o)}});
}

void add(State& s, std::vector<std::string>& names, Change change) {
    for (std::string& n : names) s.items.push_back({std::move(n), change, Step::Waiting});
}

}  // namespace

std::string heading(const State& s) {
    switch (s.phase) {
        case Phase::Looking:
            return "Looking at what's waiting\u2026";
        case Phase::Installing:
            return s.items.size() == 1 ? "Installing one update" : std::format("Installing {} updates", s.items.size());
        case Phase::Finished:
            if (s.ok && s.items.empty()) return "Everything is up to date.";
            return s.result;
    }
    return {};
}

void mark(State& s, std::string_view package, std::string_view text) {
    // apt names packages with their architecture ("libc6:amd64") where it needs to.
    const std::string_view name = package.substr(0, package.find(':'));
    const bool done =
        text.starts_with("Installed ") || text.starts_with("Removed ") || text.starts_with("Completely removed ");
    for (Item& i : s.items)
        if (i.name == name && i.step != Step::Done) i.step = done ? Step::Done : Step::Working;
}

State init() {
    State s;
    s.theme = veskatheme::tanvo_theme();
    s.conf_path = veskatheme::config_file({"tanvo", "appearance.conf"});
    return s;
}

Cmd start(State&) {
    return veska::job<Msg>(preview_work, nullptr, {}, 1);
}

Cmd update(State& s, Msg m) {
    return std::visit(
        [&](auto& v) -> Cmd {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, msg::Planned>) {
                if (s.phase != Phase::Looking) return {};
                if (!v.preview.err.empty()) {
                    s.phase = Phase::Finished;
                    s.result = "The updates weren't installed. " + v.preview.err;
                    return {};
                }
                add(s, v.preview.upgrade, Change::Upgrade);
                add(s, v.preview.install, Change::Install);
                add(s, v.preview.remove, Change::Remove);
                if (s.items.empty()) {
                    s.phase = Phase::Finished;
                    s.ok = true;
                    exit_code = 0;
                    return {};
                }
                s.phase = Phase::Installing;
                return veska::job<Msg>(upgrade_work, nullptr, {}, 2);
            } else if constexpr (std::is_same_v<T, msg::Progress>) {
                if (s.phase != Phase::Installing) return {};
                if (v.percent >= 0) {
                    s.percent = std::max(s.percent, v.percent);
                    s.what = std::move(v.what);
                }
                if (!v.package.empty()) mark(s, v.package, v.text);
            } else if constexpr (std::is_same_v<T, msg::Finished>) {
                s.phase = Phase::Finished;
                s.ok = v.outcome.ok;
                s.result = outcome_words(v.outcome);
                s.what.clear();
                if (s.ok) {
                    exit_code = 0;
                    s.percent = 100;
                    for (Item& i : s.items) i.step = Step::Done;
                }
            } else if constexpr (std::is_same_v<T, msg::Appearance_Changed>) {
                s.theme = veskatheme::tanvo_theme();
            } else if constexpr (std::is_same_v<T, msg::Close>) {
                // apt isn't stopped halfway: the window stays until it is done.
                if (s.phase != Phase::Installing) return veska::quit<Msg>();
            }
            return {};
        },
        m);
}

void surfaces(State&, std::vector<veska::Surface_Desc>& out) {
    veska::Surface_Desc d{.tag = 1, .title = "Updates", .size = {480, 460}, .min_size = {360, 320}};
    veska::set_on_close(d, Msg{msg::Close{}});
    out.push_back(std::move(d));
}

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::watch_path<Msg>(s.conf_path, veska::handler_fn(appearance_changed), 1));
}

int run_window() {
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = "Updates",
        .app_id = "tanvo-update",
        .init = init,
        .start = start,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    const int status = veska::exit_status(veska::run(app), "tanvo-update");
    return status != 0 ? status : exit_code;
}

}  // namespace tanvo_update
