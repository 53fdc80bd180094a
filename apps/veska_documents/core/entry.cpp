// The program: its command line, the state it starts with, its window and subscriptions.
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <sys/stat.h>

#include "apps/cmdline/cmdline.hpp"
#include "apps/veska_documents/core/state.hpp"
#include "apps/veskatheme/veskatheme.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/uri/uri.hpp"
#include "veska/rich/document.hpp"
#include "veska/run/exit_status.hpp"
#include "veska/run/job.hpp"

namespace veska_documents {

namespace {

// Resolves the command line before the window exists and leaves the outcome in these two strings,
// because `start` is handed only the State. `main` fills them and then runs the app; `start` reads
// them, loads the recent documents by a job and opens the named file beside it. The window and the
// subscriptions are described from the State.
std::string first_path;     // what the command line named, opened by start
std::string first_refused;  // why it was not opened, for the window to say

Msg appearance_changed(const veska::Ev<veska::File_Change>&) { return msg::Appearance_Changed{}; }
Msg window_changed(const veska::Ev<veska::Window_State>& ev) { return msg::Window_Changed{ev.value}; }

struct Recent_Job {};

// The recent documents that still exist, read off the loop thread.
void recent_work(veska::Job& job) {
    msg::Recent_Loaded out;
    for (std::string& p : recent_listed()) {
        struct stat st {};
        // A path that can't be reached now is only left out of this message; nothing here removes
        // it from the stored list.
        if (::stat(p.c_str(), &st) == 0) out.paths.push_back(std::move(p));
    }
    veska::job_post(job, Msg{std::move(out)});
}

std::shared_ptr<veska::Document> new_document() {
    // The deleter has to call `document_destroy` before freeing the object, and it runs when the
    // last copy of the pointer goes.
    return {new veska::Document(), [](veska::Document* d) {
                veska::document_destroy(d);
                delete d;
            }};
}

}  // namespace

State::State() : note_doc(new_document()), mark_note(new_document()), field_doc(new_document()) {
    password.secret = import_password.secret = cert_password.secret = true;
}

std::expected<std::string, std::string> first_argument(std::span<const std::string> args) {
    // No argument, or an empty one, is a success holding an empty path, which later means that
    // nothing is to be opened.
    if (args.size() < 2 || args[1].empty()) return {};
    auto named = uri::argument_path(args[1]);
    if (!named) return std::unexpected(uri::argument_error_text(args[1], named.error()));
    return std::move(*named);
}

std::string window_title(const std::string& path) {
    if (path.empty()) return std::string(app_name);
    // Without a slash `rfind` gives `npos`, and adding 1 wraps to 0, so the whole path is the
    // name.
    std::string name = path.substr(path.rfind('/') + 1);
    // Only these two spellings are removed: "report.pdf" becomes "report", while "report.Pdf"
    // stays as it is.
    if (name.ends_with(".pdf")) name.resize(name.size() - 4);
    if (name.ends_with(".PDF")) name.resize(name.size() - 4);
    return ostel::ucd::display_file_name(name) + " \u2014 " + std::string(app_name);
}

State init() {
    State s;
    s.theme = veskatheme::tanvo_theme();
    s.appearance_path = veskatheme::config_file({"tanvo", "appearance.conf"});
    return s;
}

Cmd start(State& s) {
    Cmd recent = veska::job<Msg>(recent_work, Recent_Job{}, {});
    if (!first_refused.empty()) s.open_err = first_refused;
    if (first_path.empty()) return recent;
    return veska::batch<Msg>(std::move(recent), open(s, first_path));
}

void surfaces(State& s, std::vector<veska::Surface_Desc>& out) {
    veska::Surface_Desc d;
    d.tag = 1;
    d.kind = platform::Surface_Kind::Window;
    d.title = s.title;
    d.size = {1000, 760};
    d.transparent = true;
    d.backdrop = platform::Backdrop::Blur;
    // Fully transparent, so the blurred backdrop can show wherever nothing is drawn.
    d.clear = std::array<float, 4>{0, 0, 0, 0};
    veska::set_on_close(d, Msg{msg::Ask_Close{}});
    d.on_window_state = veska::handler_fn(window_changed);
    out.push_back(std::move(d));
}

void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out) {
    out.push_back(veska::watch_path<Msg>(s.appearance_path, veska::handler_fn(appearance_changed), 1));
    // The tick is listed only while a document is open and `place_dirty` is set, so an idle window
    // isn't woken by it.
    if (s.doc && s.place_dirty) out.push_back(veska::every<Msg>(3000, Msg{msg::Save_Tick{}}, 2));
}

int main(int argc, char** argv) {
    const auto first = first_argument(std::vector<std::string>(argv, argv + argc));
    if (!first) {
        std::fprintf(stderr, "tanvo-documents: %s\n", first.error().c_str());
        // An argument that can't be read as a path doesn't end the program here: the message is
        // kept for the window and the start goes on with an empty name. A refusal by `named_file`
        // below does end it, with status 1.
        first_refused = first.error();
    }
    // Absolute, links resolved, from what the name reaches; what isn't a file is refused at once.
    const auto named = cmdline::named_file("tanvo-documents", first.value_or(""));
    if (!named) return 1;
    first_path = named->path;
    // A helper that has ended makes a write fail instead of ending the program.
    std::signal(SIGPIPE, SIG_IGN);
    // The app keeps a pointer to this theme, so it must live until `veska::run` returns.
    veska::Theme theme = veskatheme::tanvo_theme();
    veska::App<State, Msg> app{
        .title = app_name,
        .app_id = app_id,
        .init = init,
        .start = start,
        .update = update,
        .view = view,
        .surfaces = surfaces,
        .theme = &theme,
        .a11y = veskatheme::tanvo_a11y(),
        .subscriptions = subscriptions,
    };
    veska::exit_status(veska::run(app), "tanvo-documents");
    return 0;
}

}  // namespace veska_documents
