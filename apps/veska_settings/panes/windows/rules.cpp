// The window rules of the Windows pane: rules.conf read, described and written back in
// place, and the messages of the rule editor and the application picker.
#include <algorithm>
#include <cstdio>
#include <format>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

namespace {

using conf::trim;

std::string rules_path(const State& s) {
    return s.conf_dir + "/rules.conf";
}

// The views point into `text`, which must outlive them. The loop pushes at least one entry, so
// `back()` is valid even for an empty text. "a\nb\n" splits into "a", "b" and "", and the last is
// dropped, leaving two lines.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        std::size_t nl = text.find('\n');
        lines.push_back(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    if (trim(lines.back()).empty()) lines.pop_back();  // the final line feed
    return lines;
}

// The rule a line holds; nullopt for a line that is none.
std::optional<Rule> rule_of(std::string_view line) {
    // Everything from the first "#" is a comment. `rules_text` picks it up again from the old line
    // when it writes the rule back.
    line = line.substr(0, line.find('#'));
    std::size_t arrow = line.find("->");
    if (arrow == std::string_view::npos) return std::nullopt;
    Rule r;
    r.app = std::string(trim(line.substr(0, arrow)));
    if (r.app.empty()) return std::nullopt;
    std::string_view rest = line.substr(arrow + 2);
    // Items are taken in order and a later one wins: "mpv -> float, ws=2, tile" gives `open` 2 and
    // workspace "2".
    while (true) {
        std::size_t comma = rest.find(',');
        std::string_view item = trim(rest.substr(0, comma));
        std::size_t eq = item.find('=');
        if (eq != std::string_view::npos) {
            std::string_view key = trim(item.substr(0, eq)), value = trim(item.substr(eq + 1));
            if (key == "workspace" || key == "ws") r.workspace = std::string(value);
            if (key == "place")
                for (std::size_t i = 1; i < std::size(PLACE_KEYS); ++i)
                    if (value == PLACE_KEYS[i]) r.place = int(i);
        } else if (item == "float") {
            r.open = 1;
        } else if (item == "tile") {
            r.open = 2;
        } else if (item == "fullscreen") {
            r.open = 3;
        } else if (item == "follow") {
            r.follow = true;
        } else if (item == "skiptaskbar") {
            r.skip_taskbar = true;
        } else if (item == "noshadow") {
            r.no_shadow = true;
        } else if (item == "noround") {
            r.no_round = true;
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return r;
}

// The same settings, wherever they were read from.
bool same_rule(Rule a, const Rule& b) {
    a.line = b.line;
    return a == b;
}

// Gives the first rule for the application, or -1, which `valid` rejects.
int index_of(const std::vector<Rule>& list, std::string_view app) {
    auto it = std::ranges::find(list, app, &Rule::app);
    return it == list.end() ? -1 : int(it - list.begin());
}

bool valid(const Rules& r, int i) {
    return i >= 0 && std::size_t(i) < r.list.size();
}

// Positions mean nothing once the list is replaced, so the open editor and the pending removal are
// followed by application name. If the rule at position 2 now stands at 0, `open` becomes 0; if it
// is gone, -1 closes the dialog. `loaded` keeps an untouched copy for `rules_save` to compare
// with.
void rules_read_file(State& s) {
    Rules& r = s.windows.rules;
    std::string open_app = valid(r, r.open) ? r.list[std::size_t(r.open)].app : "";
    std::string drop_app = valid(r, r.drop) ? r.list[std::size_t(r.drop)].app : "";
    r.list = rules_read(files::read_small_file(rules_path(s), conf::settings_file_max));
    r.loaded = r.list;
    r.open = open_app.empty() ? -1 : index_of(r.list, open_app);
    r.drop = drop_app.empty() ? -1 : index_of(r.list, drop_app);
    r.stale = false;
}

// A reload put off while a dialog was open happens once they are all closed.
void catch_up(State& s) {
    Rules& r = s.windows.rules;
    if (r.stale && r.open < 0 && r.drop < 0 && !r.picking) rules_read_file(s);
}

}  // namespace

// A name must come back from `rule_of` just as it was written: "->" would end it early, "#" would
// start a comment, outer blanks would be trimmed and a line break would split the rule.
bool rule_app_ok(std::string_view app) {
    if (trim(app).empty() || trim(app) != app || app.find("->") != std::string_view::npos) return false;
    return std::ranges::none_of(app,
                                [](char c) { return c == ',' || c == '#' || (unsigned char)c < 0x20 || c == 0x7f; });
}

std::vector<Rule> rules_read(std::string_view text) {
    std::vector<Rule> rules;
    int n = 0;
    for (std::string_view line : lines_of(text)) {
        if (auto r = rule_of(line)) {
            r->line = n;
            rules.push_back(std::move(*r));
        }
        ++n;
    }
    return rules;
}

// The items come in a fixed order whatever order they were read in. Floating, workspace "3" and
// follow give "mpv -> float, workspace=3, follow".
std::string rule_line(const Rule& r) {
    std::vector<std::string> items;
    if (r.open == 3) items.emplace_back("fullscreen");
    if (r.open == 2) items.emplace_back("tile");
    if (r.open == 1) items.emplace_back("float");
    if (!r.workspace.empty()) items.push_back("workspace=" + r.workspace);
    if (r.place >= 1 && r.place <= 5) items.push_back("place=" + std::string(PLACE_KEYS[std::size_t(r.place)]));
    if (r.follow) items.emplace_back("follow");
    if (r.skip_taskbar) items.emplace_back("skiptaskbar");
    if (r.no_shadow) items.emplace_back("noshadow");
    if (r.no_round) items.emplace_back("noround");
    // A rule that asks nothing has no line: "tile" would tile a window that asked to float.
    if (items.empty()) return {};
    std::string out = r.app + " -> ";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out;
}

// Rules go back to the lines they came from, so `line` must refer to `old_text`. `taken` holds the
// new text for each old line. Lines that hold no rule are copied, and a rule line that nobody
// claimed belongs to a removed rule and is left out.
std::string rules_text(const std::vector<Rule>& rules, std::string_view old_text) {
    std::vector<std::string_view> old = lines_of(old_text);
    std::vector<std::optional<std::string>> taken(old.size());
    std::vector<const Rule*> added;
    for (const Rule& r : rules) {
        // A new rule has line -1. One whose line is out of range or already claimed also goes to
        // the end, so two rules can't overwrite each other.
        if (r.line < 0 || std::size_t(r.line) >= old.size() || taken[std::size_t(r.line)]) {
            added.push_back(&r);
            continue;
        }
        std::string_view line = old[std::size_t(r.line)];
        std::string text = rule_line(r);
        std::size_t hash = line.find('#');
        // Keeps the line's own comment: "mpv -> float # video" set to tiled becomes "mpv -> tile
        // # video". A rule with nothing left to ask loses its comment along with its line.
        if (!text.empty() && hash != std::string_view::npos) text += "   " + std::string(trim(line.substr(hash)));
        taken[std::size_t(r.line)] = std::move(text);
    }
    std::string out;
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (!rule_of(old[i])) {
            std::string_view line = old[i];
            if (line.ends_with('\r')) line.remove_suffix(1);
            (out += line) += '\n';
        } else if (taken[i] && !taken[i]->empty()) {
            (out += *taken[i]) += '\n';
        }
    }
    for (const Rule* r : added)
        if (std::string text = rule_line(*r); !text.empty()) (out += text) += '\n';
    return out;
}

std::string workspace_named(const State& s, std::string_view ws) {
    // Only the single digits 1 to 9 have a slot in `spaces`: "3" looks at index 2. Anything else
    // gives an empty text, and `rule_summary` then shows the plain workspace.
    if (ws.size() != 1 || ws[0] < '1' || ws[0] > '9') return {};
    const Space& sp = s.windows.spaces[std::size_t(ws[0] - '1')];
    if (sp.name.empty()) return {};
    return std::string(ws) + " · " + sp.name;
}

// Floating on a workspace passed in as "3 · Mail" reads "Opens floating · goes to 3 · Mail".
std::string rule_summary(const Rule& r, std::string_view named) {
    static constexpr std::string_view opens[] = {"", "opens floating", "opens tiled", "opens full screen"};
    std::vector<std::string> parts;
    if (r.open >= 1 && r.open <= 3) parts.emplace_back(opens[r.open]);
    if (!r.workspace.empty())
        parts.push_back(named.empty() ? "workspace " + r.workspace : "goes to " + std::string(named));
    if (r.place >= 1 && r.place <= 5) {
        std::string label(PLACE_LABELS[std::size_t(r.place)]);
        // Changes only ASCII capitals, so the bytes of other letters stay whole.
        std::ranges::transform(label, label.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
        parts.push_back("sits at " + label);
    }
    if (r.follow) parts.emplace_back("takes you to it");
    if (r.skip_taskbar) parts.emplace_back("stays out of the taskbar");
    if (r.no_shadow) parts.emplace_back("no shadow");
    if (r.no_round) parts.emplace_back("square corners");
    if (parts.empty()) return "nothing yet";
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? " · " : "") + parts[i];
    if (out[0] >= 'a' && out[0] <= 'z') out[0] = char(out[0] - 32);
    return out;
}

void rules_load(State& s) {
    rules_read_file(s);
}

// Merges by application name, so edits made to the file by others survive. If a and b were loaded,
// a was changed here, and the file meanwhile got a new b and a rule c, the result has our a, their
// b and c.
Cmd rules_save(State& s) {
    Rules& r = s.windows.rules;
    std::string path = rules_path(s);
    std::string now = files::read_small_file(path, conf::settings_file_max);
    // The list's changes against what was read, made to the file as it is now.
    std::vector<Rule> merged = rules_read(now);
    // Rules that were loaded but are gone from the list were removed here. The line numbers of
    // those left in `merged` stay right, since they refer to `now`, which isn't changed.
    for (const Rule& before : r.loaded)
        if (index_of(r.list, before.app) < 0)
            if (int i = index_of(merged, before.app); i >= 0) merged.erase(merged.begin() + i);
    for (const Rule& rule : r.list) {
        int was = index_of(r.loaded, rule.app);
        // An untouched rule is skipped, which leaves whatever the file now says about it.
        if (was >= 0 && same_rule(rule, r.loaded[std::size_t(was)])) continue;
        Rule changed = rule;
        if (int i = index_of(merged, rule.app); i >= 0) {
            // The line comes from the file as it is now, because the one in `r.list` may be out of
            // date. With -1 the rule is appended.
            changed.line = merged[std::size_t(i)].line;
            merged[std::size_t(i)] = std::move(changed);
        } else {
            changed.line = -1;
            merged.push_back(std::move(changed));
        }
    }
    std::string text = rules_text(merged, now);
    // Only a successful write is read back, which renews the line numbers and `loaded`. After a
    // failure both lists stay as they are, so the next save still finds the same differences.
    if (auto w = files::write_atomic(path, text); !w)
        std::fprintf(stderr, "tanvo-settings: %s couldn't be written: %s\n", path.c_str(),
                     files::error_text(w.error()).c_str());
    else
        rules_read_file(s);
    return compositor_reload();
}

void rules_apps_job(veska::Job& job) {
    auto list = std::make_shared<const appdb::App_List>(appdb::scan(appdb::app_dirs(), 0));
    veska::job_post(job, Msg{Rules_Apps{carry(std::shared_ptr<const appdb::App_List>(std::move(list)))}});
}

Cmd rules_update(State& s, Msg& m) {
    Rules& r = s.windows.rules;
    switch (m.kind()) {
        case Msg_Kind::Rules_Open: {
            int i = std::get<Rules_Open>(m).index;
            // Opening the rule that is already open closes it, and closing the editor also
            // withdraws a pending question about removal.
            r.open = i == r.open ? -1 : i;
            if (r.open < 0) r.drop = -1;
            catch_up(s);
            return {};
        }
        case Msg_Kind::Rules_Set: {
            auto [i, field, value] = std::get<Rules_Set>(m);
            if (!valid(r, i)) return {};
            Rule& rule = r.list[std::size_t(i)];
            switch (field) {
                case Rule_Field::Open:
                    rule.open = std::uint8_t(std::clamp(value, 0, 3));
                    break;
                case Rule_Field::Workspace:
                    // 0 clears the workspace; 3 becomes "3", the form in which the file holds it.
                    rule.workspace = value > 0 ? std::to_string(value) : "";
                    break;
                case Rule_Field::Place:
                    rule.place = std::clamp(value, 0, 5);
                    break;
                case Rule_Field::Follow:
                    rule.follow = value != 0;
                    break;
                case Rule_Field::Skip_Taskbar:
                    rule.skip_taskbar = value != 0;
                    break;
                case Rule_Field::No_Shadow:
                    rule.no_shadow = value != 0;
                    break;
                case Rule_Field::No_Round:
                    rule.no_round = value != 0;
                    break;
            }
            return rules_save(s);
        }
        case Msg_Kind::Rules_Drop: {
            int i = std::get<Rules_Drop>(m).index;
            // An index outside the list, such as -1, closes the question without removing
            // anything.
            r.drop = valid(r, i) ? i : -1;
            catch_up(s);
            return {};
        }
        case Msg_Kind::Rules_Drop_Do: {
            // The index is copied before `drop` is cleared, so the save's reread doesn't look for
            // the removed rule as one still in question. The editor is closed because the
            // positions after the removed rule shift.
            int i = r.drop;
            r.drop = -1;
            if (!valid(r, i)) return {};
            r.list.erase(r.list.begin() + i);
            r.open = -1;
            return rules_save(s);
        }
        case Msg_Kind::Rules_Add: {
            std::string app = take_carried<std::string>(std::get<Rules_Add>(m).app).value_or("");
            r.picking = false;
            // An id holding a line break or a "," would write rules of its own into the file.
            r.refused = !rule_app_ok(app);
            if (r.refused) return {};
            // One rule per application: picking one that is already listed opens its rule and
            // saves nothing.
            if (int i = index_of(r.list, app); i >= 0) {
                r.open = i;
                return {};
            }
            // The rule starts as floating because one that asks nothing gets no line, and would be
            // gone after the save's reread.
            r.list.push_back(Rule{.app = app, .open = 1});
            r.open = int(r.list.size()) - 1;
            Cmd cmd = rules_save(s);
            // The reread may have brought in rules from outside, so the new one is found by name
            // and not by its earlier position.
            r.open = index_of(r.list, app);
            return cmd;
        }
        case Msg_Kind::Rules_Pick: {
            bool open = std::get<Rules_Pick>(m).open;
            r.picking = r.pick_focus = open;
            if (!open) {
                catch_up(s);
                return {};
            }
            veska::text_set(r.pick_text, "");
            r.refused = false;
            // Once the applications have arrived, they are kept and not scanned for again.
            return r.apps_ready ? Cmd{} : veska::job<Msg>(rules_apps_job, nullptr, {});
        }
        case Msg_Kind::Rules_Apps:
            // If nothing can be taken from the carrier, `apps_ready` stays false and the next
            // opening of the picker scans again.
            if (auto apps = take_carried<std::shared_ptr<const appdb::App_List>>(std::get<Rules_Apps>(m).apps)) {
                r.apps = std::move(*apps);
                r.apps_ready = true;
            }
            return {};
        case Msg_Kind::Rules_Changed:
            // Read once the dialogs close; a save meanwhile makes its changes to the file as
            // it is then, so the outside change stays either way.
            r.stale = true;
            catch_up(s);
            return {};
        default:
            return {};
    }
}

}  // namespace veska_settings
