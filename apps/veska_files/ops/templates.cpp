// Documents made from the user's templates: the Templates folder's files listed for the
// background menu, and a copy of one made on a job's thread under the first free name of
// its series (Letter.odt, Letter 2.odt, …), selected with its rename started.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <format>

#include "apps/fsx/fsx.hpp"
#include "apps/trash/trash.hpp"
#include "apps/veska_files/core/state.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"

namespace veska_files {

namespace {

// Holds copies of everything the worker needs, so the thread never reads State. `win` travels back
// in Template_Done to tell which window asked.
struct Template_Job {
    std::string templ, dir;
    std::int64_t win = 0;
};

// Templates bigger than this are refused with "File too large" rather than read whole.
constexpr std::uint64_t template_cap = std::uint64_t(256) << 20;

void template_work(veska::Job& job) {
    auto t = veska::job_take<Template_Job>(job);
    if (!t) return;
    msg::Template_Done done{{}, {}, t->win};
    done.err = template_copy(t->templ, t->dir, done.name);
    veska::job_post(job, Msg(std::move(done)));
}

}  // namespace

std::vector<std::string> templates_in(const std::string& folder) {
    std::vector<std::string> out;
    if (folder.empty()) return out;
    DIR* d = ::opendir(folder.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        // Skips "." and ".." together with hidden files.
        if (e->d_name[0] == '\0' || e->d_name[0] == '.') continue;
        std::string path = join(folder, e->d_name);
        struct stat st{};
        // stat follows links: a link to a file is listed, while a link to a folder or to nothing
        // is left out.
        if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        out.push_back(std::move(path));
    }
    ::closedir(d);
    // readdir gives no useful order, and new_from_template picks by position in this list.
    std::ranges::sort(out);
    return out;
}

void templates_scan(State& s) {
    s.win->templates = templates_in(user_dir(s.home, "TEMPLATES"));
}

std::string template_label(std::string_view path) {
    std::string_view name = base_name(path);
    const std::size_t dot = name.rfind('.');
    // Only the last extension goes: "Letter.odt" gives "Letter" and "a.tar.gz" gives "a.tar". A
    // name whose only dot is its first character is kept whole, as it would otherwise be empty.
    return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

// Returns the words of the error, or an empty string when the copy was made. `name` is set only on
// success.
std::string template_copy(const std::string& templ, const std::string& dir, std::string& name) {
    auto bytes = files::read_file_bytes(templ, template_cap);
    if (!bytes) return fsx::err_text(fsx::file_error(bytes.error().code));
    const std::string_view file = base_name(templ);
    const std::size_t dot = file.rfind('.');
    const std::string_view stem = dot == std::string_view::npos ? file : file.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : file.substr(dot);
    for (int k = 1; k <= 999; ++k) {
        std::string candidate = k == 1 ? std::string(file) : std::format("{} {}{}", stem, k, ext);
        // Creating the file is itself the test for a free name, so nothing can take the name
        // between a check and the write. With "Letter.odt" taken, k = 2 tries "Letter 2.odt"; a
        // template without a dot gives "Letter 2".
        auto made = files::write_new(join(dir, candidate), *bytes, 0644);
        if (made) {
            name = std::move(candidate);
            return {};
        }
        // Only a name already taken moves on to the next number. Another error, such as a folder
        // that can't be written to, would meet each number alike, so it is reported at once.
        if (made.error().step == files::Write_Step::Open && made.error().code == EEXIST) continue;
        return fsx::err_text(fsx::file_error(made.error().code));
    }
    return "too many documents with that name already";
}

Cmd new_from_template(State& s, std::int64_t index) {
    Window& w = *s.win;
    // The menu closes even when the checks below refuse to make a document.
    w.ctx_open = false;
    if (index < 0 || std::size_t(index) >= w.templates.size() || is_virtual(w.path) || trash::in_trash(w.path))
        return {};
    return veska::job<Msg>(template_work, Template_Job{w.templates[std::size_t(index)], w.path, w.id}, {}, 0);
}

Cmd template_done(State& s, msg::Template_Done& m) {
    if (!m.err.empty()) {
        push_toast(s, "Couldn't create a document here: " + m.err, veska::Tone::Danger);
        return {};
    }
    Window& w = *s.win;
    // Both are set before load, so that the new listing can find the document by name and start
    // its rename.
    w.keep_names = {std::move(m.name)};
    w.edit_after_load = true;
    return load(s);
}

}  // namespace veska_files
