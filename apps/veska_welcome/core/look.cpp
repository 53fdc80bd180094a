// Applying choices: the look and the wallpaper written to appearance.conf, the job that
// has the running desktop take them up, programs started detached, and the wallpapers'
// thumbnails from the shared cache.
#include <cstdio>

#include "apps/conf/conf.hpp"
#include "apps/looktell/looktell.hpp"
#include "apps/remembered/remembered.hpp"
#include "apps/veska_welcome/core/state.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_welcome {

Cmd save_look(State& s) {
    std::string text;
    std::vector<std::string_view> keys;
    if (s.style_known) {
        text += "theme = " + std::string(STYLE_KEYS[std::size_t(s.style)]) +
                "\ndark = " + (s.style == Style::Light ? "false" : "true") + "\n";
        keys = {"theme", "dark"};
    }
    text += "accent = " + s.accent + "\nglass = " + std::string(GLASS_KEYS[std::size_t(std::clamp(s.glass, 0, 2))]) +
            "\n";
    keys.insert(keys.end(), {"accent", "glass"});
    if (!conf::replace_keys(s.appearance_path, keys, text))
        std::fprintf(stderr, "tanvo-welcome: couldn't write %s\n", s.appearance_path.c_str());
    return tell(true, {});
}

Cmd set_wallpaper(State& s, const std::string& path) {
    // The block is refused when the path holds a "#" or a line break: written as it
    // stands, every reader would cut it there, or read the rest as keys of its own.
    if (auto r = conf::replace_keys(s.appearance_path, {"wallpaper"}, "wallpaper = " + path + "\n"); !r) {
        s.notice = r.error().step == files::Write_Step::Content
                       ? "That picture can't be your wallpaper: its name holds a \"#\" or a line break."
                       : "Your wallpaper couldn't be saved.";
        std::fprintf(stderr, "tanvo-welcome: couldn't write %s\n", s.appearance_path.c_str());
        return {};
    }
    s.notice.clear();
    s.wallpaper = path;
    return tell(false, {});
}

Cmd tell(bool gtk, std::string commands) {
    return veska::job<Msg>(tell_work, Tell_Job{gtk, std::move(commands)},
                           veska::handler_msg<veska::Job_Done>(Msg{msg::Told{}}));
}

void tell_work(veska::Job& job) {
    auto t = veska::job_take<Tell_Job>(job);
    if (!t) return;
    looktell::tell("tanvo-welcome", {.gtk = t->gtk, .compositor = std::move(t->commands)});
}

void run_detached(std::vector<std::string> argv) {
    spawn::Options o;
    o.argv = std::move(argv);
    o.out = o.err = spawn::Output::Null;
    o.new_session = true;
    (void)spawn::start_detached(o);
}

Cmd thumb_job(std::string path) {
    return veska::job<Msg>(thumb_work, std::move(path), {});
}

void thumb_work(veska::Job& job) {
    auto path = veska::job_take<std::string>(job);
    if (!path) return;
    msg::Thumb out{.path = std::move(*path)};
    const std::string thumb = remembered::large_thumb_path(out.path);
    auto got = remembered::thumb_ensure(out.path, thumb, remembered::large_px, {.cancel = &job.stop});
    if (got == remembered::Thumb_Got::Fresh || got == remembered::Thumb_Got::Made)
        if (auto bytes = files::read_file_bytes(thumb, 64u << 20))
            if (auto img = veska::image_load(*bytes)) out.img = std::make_shared<veska::Image>(std::move(*img));
    veska::job_post(job, Msg{std::move(out)});
}

std::string pictures_folder() {
    return xdg::user_dir("PICTURES", "Pictures");
}

}  // namespace veska_welcome
