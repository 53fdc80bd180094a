// The update step: each choice changes the state and is written at once; a job then has
// the running desktop take it up.
#include <cstdio>
#include <filesystem>

#include "apps/conf/conf.hpp"
#include "apps/deskstyle/deskstyle.hpp"
#include "apps/panelconf/panelconf.hpp"
#include "apps/veska_welcome/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "sys/files/atomic.hpp"

namespace veska_welcome {

namespace {

std::string_view word(bool on) {
    return on ? "true" : "false";
}

// One key of compositor.conf; its result is not checked: the desktop is told all the same.
void set_compositor_key(State& s, std::string_view key, std::string_view value) {
    (void)conf::replace_keys(s.compositor_path, {key}, std::string(key) + " = " + std::string(value) + "\n");
}

// A cancelled or failed choice becomes a Picked with an empty path, which its handler ignores. Of
// several paths the first is taken.
Msg picked(const veska::Ev<veska::Files>& ev) {
    if (ev.value.ok && !ev.value.paths.empty()) return Msg{msg::Picked{ev.value.paths.front()}};
    return Msg{msg::Picked{}};
}

// Visited with the message at hand: each overload changes the state it refers to and returns the
// job to run next, or an empty Cmd when there is none.
struct First_Run_Step {
    State& s;

    Cmd operator()(msg::Go& m) {  // the first-run flow's; the restore flow's is restore_update's
        // Stepping past either end stays on the page there: with 5 pages, a step of 1 from page 4
        // stays on 4. pages must hold at least one entry, or the upper bound would fall below the
        // lower one.
        s.page_at = std::clamp(s.page_at + m.step, 0, int(s.pages.size()) - 1);
        return {};
    }
    Cmd operator()(msg::Choose_Layout& m) {
        if (m.preset >= panelconf::preset_count) return {};
        const auto preset = panelconf::Preset(m.preset);
        // Each desktop style has its own snapshot and chosen layout; the mask keeps the index to 0
        // or 1.
        const std::size_t d = s.desk_style & 1;
        // The first layout chosen in a style takes a snapshot of what was there before. Later
        // choices go through apply_preset and leave that snapshot alone, so Put_Back returns to
        // the panel from before the first choice, not to the last one tried.
        if (s.put_back[d].empty()) {
            (void)panelconf::migrate(s.conf_dir);
            panelconf::Tried t = panelconf::apply_layout(s.conf_dir, preset);
            if (t.applied) {
                s.put_back[d] = t.snapshot;
                s.layout_chosen[d] = m.preset;
            }
        } else if (panelconf::apply_preset(s.conf_dir, preset)) {
            s.layout_chosen[d] = m.preset;
        }
        return {};
    }
    Cmd operator()(msg::Put_Back&) {
        const std::size_t d = s.desk_style & 1;
        if (s.put_back[d].empty()) return {};
        // The snapshot is dropped only once it has been restored, so after a failure Put_Back can
        // be tried again. With it gone, the next layout chosen takes a fresh one.
        if (panelconf::snapshot_restore(s.conf_dir, s.put_back[d], false)) {
            s.put_back[d].clear();
            layout_in_use(s);
        }
        return {};
    }
    Cmd operator()(msg::Set_Desk_Style& m) {
        // The range is checked before the number is used for the cast and as an index into NAMES.
        // Choosing the style already in use does nothing.
        if (m.style > 1 || m.style == s.desk_style) return {};
        const auto to = deskstyle::Style(m.style);
        if (!deskstyle::switch_to(deskstyle::paths(s.appearance_path, s.compositor_path, s.conf_dir), to)) {
            std::fprintf(stderr, "tanvo-welcome: couldn't switch to %s\n", deskstyle::NAMES[m.style].data());
            return {};
        }
        // Reached only after the switch went through; a failed one returns above with the state as
        // it was. The settings are read anew because the switch works on the files, not on s.
        read_settings(s);
        return tell(true, {});
    }
    Cmd operator()(msg::Set_Style& m) {
        if (std::size_t(m.style) >= STYLE_KEYS.size()) return {};
        s.style = m.style;
        // The Look page marks no colour style until this is set; a choice made here settles it.
        s.style_known = true;
        return save_look(s);
    }
    Cmd operator()(msg::Set_Accent& m) {
        // A negative index stands for Pellet's grey, which isn't in ACCENTS; the Look page sends
        // -1 for it. An index past the end takes the last accent.
        s.accent = m.index < 0 ? std::string(pellet_grey)
                               : std::string(ACCENTS[std::size_t(std::min(m.index, int(ACCENTS.size()) - 1))]);
        return save_look(s);
    }
    Cmd operator()(msg::Set_Glass& m) {
        s.glass = std::clamp(m.index, 0, 2);
        return save_look(s);
    }
    Cmd operator()(msg::Set_Glow& m) {
        s.glow = m.on;
        set_compositor_key(s, "glow", word(m.on));
        return tell(false, {});
    }
    Cmd operator()(msg::Set_Desk_Icons& m) {
        s.desk_icons = m.on;
        set_compositor_key(s, "desktop_icons", word(m.on));
        return tell(false, {});
    }
    Cmd operator()(msg::Set_Tiling& m) {
        s.tiling = m.on;
        const std::string_view layout = m.on ? "tiling" : "floating";
        set_compositor_key(s, "default_layout", layout);
        // The key sets the default layout; the commands name workspaces 1 to 9 one by one, a line
        // each, such as "ws-layout 1 tiling".
        std::string commands;
        for (int ws = 1; ws <= 9; ++ws)
            commands += "ws-layout " + std::to_string(ws) + " " + std::string(layout) + "\n";
        return tell(false, std::move(commands));
    }
    Cmd operator()(msg::Set_Wallpaper& m) {
        if (m.index < 0 || std::size_t(m.index) >= s.walls.size()) return {};
        return set_wallpaper(s, s.walls[std::size_t(m.index)].path);
    }
    Cmd operator()(msg::Pick_Wallpaper&) {
        // The answer comes back later as a Picked message, made by picked above.
        return veska::open_files<Msg>(veska::handler_fn(picked), "A picture for your wallpaper", false, false,
                                      {{.name = "Pictures", .patterns = {"*.png", "*.jpg", "*.jpeg", "*.webp"}}},
                                      pictures_folder());
    }
    Cmd operator()(msg::Picked& m) {
        if (m.path.empty()) return {};
        // A picture already in the list is set as it is; adding it again would show it twice.
        for (const Wall& w : s.walls)
            if (w.path == m.path) return set_wallpaper(s, m.path);
        // The new entry has no image yet. The thumb job runs beside the wallpaper change, and the
        // Thumb message fills the image in.
        s.walls.push_back({m.path, nullptr});
        Cmd thumb = thumb_job(m.path);
        return veska::batch(std::move(thumb), set_wallpaper(s, m.path));
    }
    Cmd operator()(msg::Thumb& m) {
        // The entry is found by its path, as pictures may have been added since the job began. One
        // that already has an image is passed over, and the loop must stop after the move because
        // m.img is then spent.
        for (Wall& w : s.walls)
            if (w.path == m.path && !w.img) {
                w.img = std::move(m.img);
                break;
            }
        return {};
    }
    Cmd operator()(msg::Screens_Counted& m) {
        // The count has to be stored before set_pages, which is given nothing but the state.
        s.screens = m.count;
        set_pages(s);
        return {};
    }
    Cmd operator()(msg::Open_Displays&) {
        run_detached({"tanvo-settings", "--page=display"});
        return {};
    }
    Cmd operator()(msg::Open_Files&) {
        run_detached({"tanvo-files"});
        return {};
    }
    Cmd operator()(msg::Finish&) {
        // While s.running is set, Finish does nothing and the window stays open. Otherwise the
        // steps below come before quit, the last thing this handler asks for.
        if (s.running) return {};
        forget_backup(s);
        scrub_secret(s);
        mark_welcomed(s);
        // Starting fresh leaves a restore cut short as it is; it isn't told of again.
        if (s.unfinished && !s.restore) backuptool::drop_restore_begun();
        return veska::quit<Msg>();
    }
    Cmd operator()(msg::Appearance_Changed&) {
        s.theme = veskatheme::tanvo_theme();
        return {};
    }
    Cmd operator()(msg::Told&) { return {}; }
    // The restore flow's messages go to restore_update before this step is visited.
    template <class M>
    Cmd operator()(M&) {
        // std::visit needs an overload for each message type, and this one takes those without
        // their own above; an exact overload wins over it. A new message type therefore compiles
        // without a handler and does nothing until one is written.
        return {};
    }
};

}  // namespace

// restore_update sees each message first. If it returns a command, even an empty one, the message
// is dealt with; otherwise the first-run step gets it. The cast gives std::visit the variant that
// Msg is built on, and m is this function's own, so handlers may move out of it.
Cmd update(State& s, Msg m) {
    if (auto restore = restore_update(s, m)) return std::move(*restore);
    return std::visit(First_Run_Step{s}, static_cast<Msg_Variant&>(m));
}

}  // namespace veska_welcome
