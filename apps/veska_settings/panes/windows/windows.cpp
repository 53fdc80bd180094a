// The Windows pane: the window-management keys of compositor.conf, the named workspaces of
// workspaces.conf, and their messages.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <format>
#include <optional>

#include "apps/compipc/compipc.hpp"
#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"
#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

namespace {

using conf::trim;

// Hex is taken as well: "0x10" gives 16. Text that is no number gives nothing, and the caller then
// keeps its default.
std::optional<long long> whole(std::string_view s) {
    return conf::whole_number(s);
}

// The whole text has to be a number, so "0.5x" gives nothing and not 0.5. The copy is needed
// because strtod reads up to a terminating zero, which a view may not have.
std::optional<double> fraction(std::string_view s) {
    std::string t(trim(s));
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    double v = std::strtod(t.c_str(), &end);
    // strtod also accepts "inf" and "nan", which must not reach the rounding and the cast to int
    // in windows_load.
    if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
    return v;
}

const char* truth(bool b) {
    return b ? "true" : "false";
}

std::string spaces_path(const State& s) {
    return s.conf_dir + "/workspaces.conf";
}

// Runs after the names are final. A text that already matches is left alone; one that was refused
// is put back to the stored name and its mark cleared.
void texts_follow(Windows_Pane& w) {
    w.space_texts_made = true;
    for (std::size_t i = 0; i < workspace_count; ++i) {
        if (veska::text_view(w.space_texts[i]) != w.spaces[i].name) veska::text_set(w.space_texts[i], w.spaces[i].name);
        w.space_refused[i] = false;
    }
}

// Restarts the pause. Earlier delays aren't cancelled; they arrive with an old generation and do
// nothing. Moves numbered 5, 6 and 7 all come back as Windows_Settle, but only 7 equals settle_gen
// and saves.
Cmd settle_later(Windows_Pane& w) {
    w.settle_pending = true;
    return veska::delay(windows_settle_ms, Msg{Windows_Settle{++w.settle_gen}});
}

}  // namespace

// A value that can't be read as a boolean counts as false, so "sure" turns a switch off even where
// the default is on.
bool conf_true(std::string_view v) {
    return conf::boolean(v).value_or(false);
}

// These are the characters that spaces_read splits or cuts at. "=" may stay, because only the
// first one in a line divides number from name.
bool space_name_ok(std::string_view name) {
    return name.find_first_of(",#\r\n") == std::string_view::npos;
}

// Reads lines of the form "2 = Code, output=DP-1" into slot number minus one. A number given twice
// uses the same slot: the later name replaces the earlier, while an output stays unless the later
// line gives one too.
std::array<Space, workspace_count> spaces_read(std::string_view text) {
    std::array<Space, workspace_count> spaces;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The last line may have no newline; the text is then emptied, which ends the loop.
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        line = line.substr(0, line.find('#'));
        std::size_t eq = line.find('=');
        std::string_view rest = eq == std::string_view::npos ? std::string_view{} : line.substr(eq + 1);
        // Without an "=" the whole line is taken as the number and the rest is empty, so "3" alone
        // gives workspace 3 an empty name.
        auto n = whole(line.substr(0, eq));
        if (!n || *n < 1 || *n > 9) continue;
        Space& sp = spaces[std::size_t(*n - 1)];
        std::size_t comma = rest.find(',');
        sp.name = std::string(trim(rest.substr(0, comma)));
        // Each round drops the text up to the comma just found and looks for the next. After
        // "Code" come "output=DP-1" and then "layout=tiling", where no comma is left; that last
        // item is still handled before the loop ends. Items other than output are passed over.
        while (comma != std::string_view::npos) {
            rest.remove_prefix(comma + 1);
            comma = rest.find(',');
            std::string_view item = rest.substr(0, comma);
            std::size_t ieq = item.find('=');
            if (ieq != std::string_view::npos && trim(item.substr(0, ieq)) == "output")
                sp.output = std::string(trim(item.substr(ieq + 1)));
        }
    }
    return spaces;
}

std::string spaces_text(const std::array<Space, workspace_count>& spaces) {
    std::string out = "# Workspaces (managed by Tanvo Settings)\n";
    for (std::size_t i = 0; i < workspace_count; ++i) {
        const Space& sp = spaces[i];
        // A workspace with neither name nor screen needs no line, since a missing one reads back
        // as empty.
        if (sp.name.empty() && sp.output.empty()) continue;
        // With a screen but no name, the number fills the name's place, as in "5 = 5,
        // output=HDMI-A-1".
        out += std::format("{} = {}", i + 1, sp.name.empty() ? std::to_string(i + 1) : sp.name);
        if (!sp.output.empty()) out += ", output=" + sp.output;
        out += '\n';
    }
    return out;
}

// Layers are laid in order: defaults, then the files, then the values still waiting for a pause,
// and last the text fields. A later layer overrides an earlier one, so the order matters.
void windows_load(State& s) {
    // What waits for its pause stays: the file would otherwise take back a change not yet
    // written, and the pause then write the old value.
    Windows_Pane old = std::move(s.windows);
    Windows_Pane& w = s.windows;
    // Starting from defaults makes a key that has been deleted from the file fall back, where the
    // old value would otherwise linger.
    w = Windows_Pane{};
    w.screens = std::move(old.screens);
    w.space_texts = std::move(old.space_texts);
    w.space_texts_made = old.space_texts_made;
    // Delays already running carry these numbers. Starting again from zero would make a waiting
    // change miss its own message, or let an old message match a new change.
    w.settle_gen = old.settle_gen, w.names_gen = old.names_gen;

    conf::Settings c = conf::read_all(s.compositor_conf);
    // The views point into c, so they hold only within this function; values that stay are copied
    // into strings.
    auto get = [&](std::string_view key) -> std::optional<std::string_view> {
        auto it = c.find(key);
        if (it == c.end()) return std::nullopt;
        return trim(it->second);
    };
    if (auto v = get("default_layout")) w.layout = *v == "tiling" || *v == "tile" ? 1 : 0;
    if (auto v = get("gaps"))
        if (auto n = whole(*v)) w.gaps = int(std::clamp<long long>(*n, 0, 40));
    if (auto v = get("master_ratio"))
        if (auto f = fraction(*v)) w.master = int(std::clamp<double>(std::trunc(*f * 100 + 0.5), 30, 80));
    if (auto v = get("modifier")) {
        for (std::size_t i = 0; i < std::size(MODIFIER_KEYS); ++i)
            if (*v == MODIFIER_KEYS[i]) w.modifier = int(i);
        if (*v == "control") w.modifier = 2;
    }
    // A missing key counts as on. When the tiler is off, the position in the file is ignored, as 0
    // has no place for it.
    auto tiler = get("tiler");
    if (!tiler || conf_true(*tiler))
        w.tiler = get("tiler_pos") == std::optional<std::string_view>("bottom") ? 2 : 1;
    else
        w.tiler = 0;
    if (auto v = get("focus_follows_mouse")) w.ffm = conf_true(*v);
    if (auto v = get("overview")) w.overview = conf_true(*v);
    if (auto v = get("vrr")) w.vrr = conf_true(*v);
    if (auto v = get("presentation_time")) w.present = conf_true(*v);
    auto allow = get("allow_tearing"), game = get("game_tearing");
    // allow_tearing wins: when true the result is 2, whatever game_tearing says. Otherwise only a
    // game_tearing that is present and not true gives 0, and a missing one gives 1.
    w.tearing = allow && conf_true(*allow) ? 2 : game && !conf_true(*game) ? 0 : 1;
    if (auto v = get("game_output")) w.game_out = std::string(*v);
    if (auto v = get("x_primary")) w.x_out = std::string(*v);

    w.spaces = spaces_read(files::read_small_file(spaces_path(s), conf::settings_file_max));
    // The list is kept whole, screens as well as names, because write_spaces writes all of it when
    // the pause ends.
    if (old.names_pending) w.spaces = old.spaces, w.names_pending = true;
    if (old.settle_pending) {
        // The window keys as they were, not as the file has them.
        w.layout = old.layout, w.gaps = old.gaps, w.master = old.master, w.modifier = old.modifier;
        w.tiler = old.tiler, w.ffm = old.ffm, w.overview = old.overview, w.tearing = old.tearing;
        w.vrr = old.vrr, w.present = old.present;
        w.game_out = std::move(old.game_out), w.x_out = std::move(old.x_out);
        w.settle_pending = true;
    }
    // Has to come after the waiting names are put back, or the fields would show the file's names.
    texts_follow(w);
}

namespace {

// Writes all fourteen keys, so a slider move still waiting goes out with any other change, and the
// flag is cleared first. A failed write is reported on stderr and isn't marked as waiting again.
void write_wm(State& s) {
    Windows_Pane& w = s.windows;
    w.settle_pending = false;
    // The three tearing states spread over two keys that windows_load can tell apart: 2 is true
    // and true, 1 is false and true, 0 is false and false. A new key has to be added here and to
    // WM_KEYS alike.
    std::string text = std::format(
        "default_layout = {}\ngaps = {}\nmaster_ratio = {:.2f}\nmodifier = {}\ntiler = {}\ntiler_pos = {}\n"
        "focus_follows_mouse = {}\noverview = {}\nallow_tearing = {}\ngame_tearing = {}\n"
        "presentation_time = {}\nvrr = {}\ngame_output = {}\nx_primary = {}\n",
        w.layout == 1 ? "tiling" : "floating", w.gaps, w.master / 100.0, MODIFIER_KEYS[std::clamp(w.modifier, 0, 2)],
        truth(w.tiler != 0), w.tiler == 2 ? "bottom" : "top", truth(w.ffm), truth(w.overview), truth(w.tearing == 2),
        truth(w.tearing >= 1), truth(w.present), truth(w.vrr), w.game_out, w.x_out);
    std::vector<std::string_view> keys(std::begin(WM_KEYS), std::end(WM_KEYS));
    if (auto r = conf::replace_keys(s.compositor_conf, keys, text); !r)
        std::fprintf(stderr, "tanvo-settings: %s couldn't be written: %s\n", s.compositor_conf.c_str(),
                     files::error_text(r.error()).c_str());
}

// Unlike write_wm, this replaces the whole file with the list in the state, so comments and items
// that spaces_read passes over are not carried across.
void write_spaces(State& s) {
    s.windows.names_pending = false;
    std::string path = spaces_path(s);
    if (auto r = files::write_atomic(path, spaces_text(s.windows.spaces)); !r)
        std::fprintf(stderr, "tanvo-settings: %s couldn't be written: %s\n", path.c_str(),
                     files::error_text(r.error()).c_str());
}

}  // namespace

// The file is written before the reload command is returned, so the compositor is told only when
// the new values are in place.
Cmd windows_save(State& s) {
    write_wm(s);
    return compositor_reload();
}

Cmd windows_save_spaces(State& s) {
    write_spaces(s);
    return compositor_reload();
}

// Works without the state and hands its result over by message. When no outputs can be read
// nothing is posted, and the pane keeps the list it had.
void windows_screens_job(veska::Job& job) {
    if (auto outs = read_outputs()) veska::job_post(job, Msg{Windows_Screens{carry(std::move(*outs))}});
}

Cmd windows_screens(State&) {
    return veska::job<Msg>(windows_screens_job, nullptr, {});
}

// Each case brings its value into range, stores it and then either saves at once or starts a
// pause. Gaps, master ratio and workspace names wait, because they arrive in quick runs; the rest
// save directly.
Cmd windows_update(State& s, Msg& m) {
    Windows_Pane& w = s.windows;
    switch (m.kind()) {
        case Msg_Kind::Windows_Set: {
            auto [field, value] = std::get<Windows_Set>(m);
            switch (field) {
                case Windows_Field::Layout:
                    w.layout = value >= 1 ? 1 : 0;
                    break;
                case Windows_Field::Gaps:
                    w.gaps = std::clamp(value, 0, 40);
                    return settle_later(w);
                case Windows_Field::Master:
                    w.master = std::clamp(value, 30, 80);
                    return settle_later(w);
                case Windows_Field::Modifier:
                    w.modifier = std::clamp(value, 0, 2);
                    break;
                case Windows_Field::Tiler:
                    w.tiler = std::clamp(value, 0, 2);
                    break;
                case Windows_Field::Tearing:
                    w.tearing = std::clamp(value, 0, 2);
                    break;
                case Windows_Field::Ffm:
                    w.ffm = value != 0;
                    break;
                case Windows_Field::Overview:
                    w.overview = value != 0;
                    break;
                case Windows_Field::Vrr:
                    w.vrr = value != 0;
                    break;
                case Windows_Field::Present:
                    w.present = value != 0;
                    break;
                case Windows_Field::Game_Out:
                // Screens are chosen through Windows_Screen, which has the index to look up. Here
                // the value is ignored and the stored choice stays.
                case Windows_Field::X_Out:
                    break;
            }
            return windows_save(s);
        }
        case Msg_Kind::Windows_Settle:
            // A direct save in the meantime doesn't raise the generation, so this may write the
            // same values a second time.
            return std::get<Windows_Settle>(m).gen == w.settle_gen ? windows_save(s) : Cmd{};
        case Msg_Kind::Windows_Screen: {
            auto [field, index] = std::get<Windows_Screen>(m);
            std::string token;
            // Entry 0 and any index past the list leave the token empty, which clears the choice.
            // The check for at least 1 comes before the cast, where a negative number would turn
            // into a huge one.
            if (index >= 1 && std::size_t(index) <= w.screens.size())
                token = screens::token(w.screens[std::size_t(index - 1)], w.screens);
            (field == Windows_Field::Game_Out ? w.game_out : w.x_out) = std::move(token);
            return windows_save(s);
        }
        case Msg_Kind::Windows_Screens:
            if (auto outs = take_carried<std::vector<screens::Output>>(std::get<Windows_Screens>(m).outs))
                w.screens = std::move(*outs);
            return {};
        case Msg_Kind::Workspace_Name: {
            int i = std::get<Workspace_Name>(m).index;
            if (i < 0 || i >= int(workspace_count)) return {};
            // This is a view into the text field, so the name is copied when it is stored.
            std::string_view name = trim(veska::text_view(w.space_texts[std::size_t(i)]));
            // A "," or "#" would end the name early in the file, or start items of its own.
            w.space_refused[std::size_t(i)] = !space_name_ok(name);
            if (w.space_refused[std::size_t(i)]) return {};
            w.spaces[std::size_t(i)].name = std::string(name);
            w.names_pending = true;
            return veska::delay(windows_settle_ms, Msg{Workspace_Named{++w.names_gen}});
        }
        case Msg_Kind::Workspace_Named:
            return std::get<Workspace_Named>(m).gen == w.names_gen ? windows_save_spaces(s) : Cmd{};
        case Msg_Kind::Workspace_Home: {
            auto [i, screen] = std::get<Workspace_Home>(m);
            if (i < 0 || i >= int(workspace_count)) return {};
            // The connector name is stored here, not a token. The save that follows writes the
            // whole list, so a name still waiting goes out with it.
            w.spaces[std::size_t(i)].output =
                screen >= 1 && std::size_t(screen) <= w.screens.size() ? w.screens[std::size_t(screen - 1)].name : "";
            return windows_save_spaces(s);
        }
        default:
            return {};
    }
}

// At close: what still waits for its pause is written now.
void windows_flush(State& s) {
    // Noted before the writes, since each of them clears its own flag.
    bool wrote = s.windows.settle_pending || s.windows.names_pending;
    if (s.windows.settle_pending) write_wm(s);
    if (s.windows.names_pending) write_spaces(s);
    // Called directly because this function returns no command that could run it later. One reload
    // covers both files, and none is made when nothing was waiting.
    if (wrote) (void)compipc::reload();
}

}  // namespace veska_settings
