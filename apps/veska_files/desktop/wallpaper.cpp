// A picture set as the wallpaper of the focused screen (of every screen when none says it
// has the focus): written into appearance.conf, then the compositor told to reread it.
#include "apps/compipc/compipc.hpp"
#include "apps/conf/conf.hpp"
#include "apps/screens/outputs.hpp"
#include "apps/veska_files/desktop/desktop.hpp"

namespace veska_files {

namespace {

struct Wallpaper_Job {
    std::string picture, appearance;
};

std::string focused_screen() {
    auto reply = compipc::request(comp::ZVO_MSG_GET_OUTPUTS);
    if (!reply) return {};
    auto outs = screens::parse_outputs(*reply);
    if (!outs) return {};
    for (const screens::Output& o : *outs)
        if (o.focused) return o.name;
    return {};
}

void wallpaper_work(veska::Job& job) {
    auto r = veska::job_take<Wallpaper_Job>(job);
    if (!r) return;
    Wallpaper_Said said = wallpaper_set(r->appearance, r->picture, focused_screen());
    veska::job_post(job, Msg(msg::Show_Toast{std::move(said.text), said.tone}));
}

}  // namespace

std::optional<Wallpaper_Block> wallpaper_block(std::string_view picture, std::string_view screen) {
    // The settings file ends a value at "#" and a line at a line break, and has no escape
    // for either: such a path would be stored cut.
    if (picture.empty() || picture.find_first_of("#\r\n") != std::string_view::npos) return std::nullopt;
    const std::string suffix = screen.empty() ? "" : "." + std::string(screen);
    Wallpaper_Block b{.keys = {"wallpaper" + suffix, "wallpaper_mode" + suffix}};
    b.text = b.keys[0] + " = " + std::string(picture) + "\n" + b.keys[1] + " = fill\n";
    return b;
}

Wallpaper_Said wallpaper_set(const std::string& appearance, std::string_view picture, std::string_view screen) {
    std::optional<Wallpaper_Block> b = wallpaper_block(picture, screen);
    if (!b)
        return {"Couldn't set the wallpaper: the picture's path holds a \u201c#\u201d or a line break, which the "
                "settings can't keep.",
                veska::Tone::Danger};
    const std::vector<std::string_view> keys(b->keys.begin(), b->keys.end());
    if (!conf::replace_keys(appearance, keys, b->text)) return {"Couldn't save the wallpaper setting.", veska::Tone::Danger};
    (void)compipc::reload();
    if (screen.empty()) return {"Set as the wallpaper on every display."};
    return {"Set as the wallpaper on " + std::string(screen) + "."};
}

Cmd wallpaper_start(State& s) {
    // One picture the built-in decoder reads, not a folder.
    const File_Entry* e = single_selected(s);
    if (!e || e->is_dir || !is_image(e->name)) return {};
    const std::vector<std::string> paths = selected_paths(s);
    if (paths.size() != 1) return {};
    return veska::job<Msg>(wallpaper_work, Wallpaper_Job{paths[0], s.appearance_conf}, {});
}

}  // namespace veska_files
