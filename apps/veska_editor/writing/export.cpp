// Export to a web page, PDF and Word: the page is written from the markdown; PDF and Word
// are converted from it by LibreOffice in a private working folder (0700, made fresh by
// mkdtemp) with a profile of its own. From the window on a job; from `--export` without one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <format>

#include "apps/veska_editor/core/state.hpp"
#include "veska/run/job.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/uri/uri.hpp"

namespace veska_editor {

namespace {

// These three arrays are indexed with the Export_Kind cast to a size, so their entries must stand
// in the enum's order and a new kind needs an entry in each. The filter for the web page is empty
// because export_write writes that kind itself and never reaches office_convert with it.
constexpr std::array<std::string_view, 3> EXPORT_NAMES = {"a web page", "a PDF", "a Word document"};
constexpr std::array<std::string_view, 3> EXPORT_EXT = {".html", ".pdf", ".docx"};
constexpr std::array<std::string_view, 3> EXPORT_FILTER = {"", "pdf:writer_pdf_Export", "docx:MS Word 2007 XML"};

// The colours are variables on :root, so the dark scheme only redefines the variables and every
// rule below follows. The print rule drops the padding and the width limit, leaving the margins to
// the paper.
constexpr std::string_view STYLE = R"(
:root { color-scheme: light dark; --fg: #1b1c1a; --bg: #ffffff; --muted: #5b5f5a; --line: #dcdfd9; --code-bg: #f3f5f1; --mark: #fdf3b6; }
@media (prefers-color-scheme: dark) {
  :root { --fg: #e6e8e3; --bg: #1b1d1a; --muted: #a2a8a0; --line: #343831; --code-bg: #242722; --mark: #6b5f1e; }
}
* { box-sizing: border-box; }
body { margin: 0 auto; padding: 3rem 1.25rem 6rem; max-width: 42rem; background: var(--bg); color: var(--fg);
  font: 1rem/1.65 Inter, system-ui, -apple-system, "Segoe UI", sans-serif; }
h1, h2, h3, h4, h5, h6 { line-height: 1.25; margin: 2.2rem 0 0.8rem; font-weight: 650; }
h1 { font-size: 2rem; margin-top: 0; }
h2 { font-size: 1.5rem; }
h3 { font-size: 1.2rem; }
p, ul, ol, blockquote, pre, table { margin: 0 0 1.1rem; }
ul, ol { padding-left: 1.4rem; }
li { margin: 0.25rem 0; }
li.task { list-style: none; margin-left: -1.4rem; }
li.task input { margin-right: 0.5rem; }
blockquote { margin-left: 0; padding: 0.1rem 0 0.1rem 1rem; border-left: 3px solid var(--line); color: var(--muted); }
code { font-family: "JetBrains Mono", ui-monospace, "SF Mono", Menlo, monospace; font-size: 0.92em;
  background: var(--code-bg); padding: 0.12em 0.35em; border-radius: 4px; }
pre { background: var(--code-bg); padding: 0.9rem 1rem; border-radius: 8px; overflow-x: auto; }
pre code { background: none; padding: 0; font-size: 0.88rem; }
a { color: inherit; text-decoration-color: var(--muted); text-underline-offset: 2px; }
mark { background: var(--mark); color: inherit; padding: 0 0.15em; }
hr { border: 0; border-top: 1px solid var(--line); margin: 2rem 0; }
img { max-width: 100%; height: auto; }
table { border-collapse: collapse; width: 100%; }
th, td { border: 1px solid var(--line); padding: 0.4rem 0.6rem; text-align: left; }
th { background: var(--code-bg); }
@media print { body { padding: 0; max-width: none; } a { text-decoration: none; } }
)";

// LibreOffice reads nothing from the terminal and its output goes nowhere, unless
// TQ_EDITOR_RUN_DEBUG names a file to append the environment, the command and its output to.
constexpr std::string_view RUN_SCRIPT =
    "if [ -n \"$TQ_EDITOR_RUN_DEBUG\" ]; then { echo \"--- env\"; env | sort; echo \"--- run: $@\"; } "
    ">>\"$TQ_EDITOR_RUN_DEBUG\"; \"$@\" </dev/null >>\"$TQ_EDITOR_RUN_DEBUG\" 2>&1; else \"$@\" </dev/null "
    ">/dev/null 2>&1; fi";

// A conversion that has not ended by then is stopped.
constexpr auto office_deadline = std::chrono::minutes(5);

// stat follows symbolic links, so a link to a regular file counts; a missing path or a folder
// gives false.
bool regular_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An empty TMPDIR counts as unset; otherwise the working folder's path would start at the root
// folder.
std::string temp_root() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

// Used for the names in toasts, where an empty path would otherwise leave empty quotes.
std::string_view last_element(std::string_view path) {
    return path.empty() ? std::string_view(".") : base_name(path);
}

// Returns an empty string on success and otherwise the reason, worded to follow "wasn't written:
// ". The page goes into the working folder, soffice converts it there, and only the finished bytes
// are written to `path`.
std::string office_convert(const std::string& page, const std::string& path, Export_Kind kind) {
    std::string dir = temp_root() + "/tanvo-editor-export-XXXXXX";
    // mkdtemp replaces the six X characters in place, so `dir` holds the real folder name from
    // here on.
    if (!::mkdtemp(dir.data())) return "a working folder couldn't be made";
    // Declared only after the folder exists, so each return below removes it with the page, the
    // profile and the result. The error_code overload keeps a failed removal from throwing out of
    // the destructor.
    struct Remove {
        std::string dir;
        ~Remove() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } remove{dir};
    const std::string html = dir + "/document.html";
    if (!write_file(html, page)) return "the document couldn't be prepared";
    spawn::Options o;
    // With `sh -c`, the argument after the script becomes $0, so the second "sh" fills that place
    // and "$@" starts at soffice. Passing the paths as arguments instead of pasting them into the
    // script keeps spaces and quotes in them intact.
    o.argv = {"sh",
              "-c",
              std::string(RUN_SCRIPT),
              "sh",
              "soffice",
              "-env:UserInstallation=" + uri::file_uri(dir + "/profile"),
              "--headless",
              "--convert-to",
              std::string(EXPORT_FILTER[std::size_t(kind)]),
              "--outdir",
              dir,
              html};
    o.input = spawn::Input::Null;
    o.out = o.err = spawn::Output::Null;
    // soffice runs as a child of the shell, and the group of their own holds both.
    o.new_group = true;
    auto ran = spawn::run(o, office_deadline);
    // The exit status only chooses between the two messages below; whether the result file exists
    // decides if the conversion worked.
    const bool clean = ran && ran->exit.exited && ran->exit.code == 0;
    // The child has ended: what it wrote is there now or never.
    const std::string result = dir + "/document" + std::string(EXPORT_EXT[std::size_t(kind)]);
    // The result is looked for under the input's name with the new extension: document.html
    // converted to PDF is expected as document.pdf in the same folder.
    if (!regular_file(result)) return clean ? "LibreOffice didn't write anything" : "LibreOffice couldn't convert it";
    auto bytes = files::read_file_bytes(result, max_export_bytes);
    if (!bytes) return "what LibreOffice wrote couldn't be read back";
    // The bytes are copied to the target while `remove` is still alive; the working folder goes
    // only when this function returns.
    return write_file(path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))
               ? std::string()
               : "it couldn't be written there";
}

// The job owns copies of all it needs, so the document can be edited or closed while the export
// runs.
struct Export_Work {
    std::string title, markdown, path;
    Export_Kind kind = Export_Kind::Html;
};

// Runs as the job that export_to starts. The outcome goes back as a message, and exported turns it
// into a toast.
void export_work(veska::Job& j) {
    auto w = veska::job_take<Export_Work>(j);
    if (!w) return;
    std::string why = export_write(w->title, w->markdown, w->path, w->kind);
    // Taken before `why` is moved into the message, since a moved-from string can no longer tell
    // success from failure.
    const bool ok = why.empty();
    veska::job_post(j, Msg{msg::Exported{w->path, ok, std::move(why)}});
}

// A cancelled or failed dialog becomes an empty path, which export_to takes as "do nothing".
Msg export_chosen_msg(const veska::Ev<veska::Files>& ev) {
    return msg::Export_To{ev.value.ok && !ev.value.paths.empty() ? ev.value.paths[0] : std::string()};
}

// The name without its extension (from its last dot on).
std::string stem(std::string_view name) {
    // "notes.v2.md" gives "notes.v2", and a name without a dot stays whole. ".md" gives an empty
    // string, which export_ask replaces with "document".
    const std::size_t dot = name.rfind('.');
    return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

}  // namespace

// Builds the whole page in one string with the style inside it, so the file needs no stylesheet
// beside it. The title is escaped here, as it goes straight into the markup.
std::string export_page(std::string_view title, std::string_view markdown) {
    std::string page =
        "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    html_escape(page, title);
    // STYLE goes in as an argument and not as part of the format string, so its many braces are
    // not read as placeholders.
    page += std::format("</title>\n<style>{}</style>\n</head>\n<body>\n", STYLE);
    html_body(page, markdown);
    page += "</body>\n</html>\n";
    return page;
}

// Creates the file or empties an existing one; the mode 0644, less the umask, applies only to a
// new file. Empty data skips the loop and leaves an empty file.
bool write_file(const std::string& path, std::string_view data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    // write may take fewer bytes than offered: if it takes 4 of 10, the next round offers the 6
    // from offset 4. An interrupted call is repeated with nothing counted, and a return of 0 ends
    // the loop as a failure instead of spinning.
    for (std::size_t done = 0; ok && done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += std::size_t(n);
    }
    // close stands first so that the descriptor is released after a failed write too, and an error
    // that only shows at closing still counts as a failure.
    return ::close(fd) == 0 && ok;
}

bool office_installed() {
    // Looked up on every call: cheap, and the same answer for every thread at one time.
    return !spawn::find_in_path("soffice").empty();
}

// Shared by the window's job and the command line, and it blocks until the file is written or has
// failed. The returned reason has no full stop, because exported adds its own.
std::string export_write(std::string_view title, std::string_view markdown, const std::string& path,
                         Export_Kind kind) {
    const std::string page = export_page(title, markdown);
    // The web page is the page itself, so this kind works without LibreOffice.
    if (kind == Export_Kind::Html) return write_file(path, page) ? std::string() : "it couldn't be written there";
    if (!office_installed()) return "LibreOffice isn't installed, and it does the converting";
    return office_convert(page, path, kind);
}

// Returns the process's exit code: 0 when written, 1 when reading or writing failed, 2 when the
// target's extension names no known kind. The kind is settled before the document is read.
int export_command(const std::string& document, const std::string& target) {
    const std::string_view name = base_name(target);
    const std::size_t dot = name.rfind('.');
    // The dot is looked for in the last path element only, so "out.d/report" has no extension. The
    // whole target then stands in for it and appears in the message.
    std::string ext = dot == std::string_view::npos ? target : std::string(name.substr(dot));
    // The cast is needed because tolower is undefined for negative values other than EOF, which a
    // plain char above 127 can be. Lowering makes "Report.PDF" a PDF.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    Export_Kind kind{};
    if (ext == ".html" || ext == ".htm")
        kind = Export_Kind::Html;
    else if (ext == ".pdf")
        kind = Export_Kind::Pdf;
    else if (ext == ".docx")
        kind = Export_Kind::Docx;
    else {
        std::fprintf(stderr, "tanvo-editor: %s is not a kind I can write (.html, .pdf or .docx)\n", ext.c_str());
        return 2;
    }
    // Read as the window reads it: any encoding and line ending, Windows-1252 allowed.
    const textfile::Loaded loaded = textfile::load(document, true);
    if (loaded.problem != textfile::Problem::None) {
        std::fprintf(stderr, "tanvo-editor: %s couldn't be read\n", document.c_str());
        return 1;
    }
    const std::string why = export_write(stem(base_name(document)), loaded.text, target, kind);
    if (why.empty()) return 0;
    std::fprintf(stderr, "tanvo-editor: %s wasn't written: %s\n", target.c_str(), why.c_str());
    return 1;
}

// Opens the save dialog; its answer comes back as Export_To and is handled by export_to.
Cmd export_ask(State& s, std::int64_t id, Export_Kind kind) {
    Doc* d = doc_find(s, id);
    if (!d) return {};
    // The id is kept, not the pointer, because the document may be closed while the dialog is
    // open.
    s.export_doc = id;
    s.export_kind = kind;
    // For a PDF, "plan.v2.md" is suggested as "plan.v2.pdf".
    std::string name = stem(d->name);
    if (name.empty()) name = "document";
    name += EXPORT_EXT[std::size_t(kind)];
    return veska::save_file<Msg>(veska::handler_fn(export_chosen_msg),
                                 std::format("Export as {}", EXPORT_NAMES[std::size_t(kind)]), name, {},
                                 folder_of(d->path));
}

Cmd export_to(State& s, std::string path) {
    // Both fields are reset before any check, so a cancelled dialog or a closed document leaves no
    // export pending.
    const std::int64_t id = std::exchange(s.export_doc, 0);
    const Export_Kind kind = std::exchange(s.export_kind, Export_Kind::Html);
    Doc* d = doc_find(s, id);
    if (path.empty() || !d) return {};
    // The text is taken now, not when the dialog opened, so edits made in between are exported.
    // The done handler is empty because export_work posts the result itself.
    return veska::job<Msg>(export_work, Export_Work{d->name, veska::document_text(d->document), std::move(path), kind},
                           veska::Handler<veska::Job_Done>{});
}

void exported(State& s, const msg::Exported& m) {
    if (m.ok)
        toast_add(s, std::format("Exported to \u201c{}\u201d.", last_element(m.path)), veska::Tone::Neutral);
    else
        toast_add(s, std::format("\u201c{}\u201d wasn't written: {}.", last_element(m.path), m.why),
                  veska::Tone::Danger);
}

namespace {

struct Folder_Export {
    std::string root, target;
    std::vector<std::string> names;
};

// Files that couldn't be read don't make the export fail: they travel back in `skipped`, and only
// a failed save clears `ok`.
void folder_export_work(veska::Job& j) {
    auto w = veska::job_take<Folder_Export>(j);
    if (!w) return;
    std::vector<std::string> skipped;
    const std::string text = project_joined(w->root, w->names, skipped);
    const bool ok = textfile::save(w->target, text, textfile::Format{}).problem == textfile::Save_Problem::None;
    veska::job_post(j, Msg{msg::Project_Exported{w->target, ok, std::move(skipped)}});
}

Msg folder_target_msg(const veska::Ev<veska::Files>& ev) {
    return msg::Project_Export_To{ev.value.ok && !ev.value.paths.empty() ? ev.value.paths[0] : std::string()};
}

}  // namespace

// Joins the files in the order of `names`, with one blank line between them and one line break at
// the end. The names of unreadable files are added to `skipped`.
std::string project_joined(const std::string& root, const std::vector<std::string>& names,
                           std::vector<std::string>& skipped) {
    std::string out;
    for (const std::string& name : names) {
        textfile::Loaded l = textfile::load(std::format("{}/{}", root, name), true);
        if (l.problem != textfile::Problem::None) {
            skipped.push_back(name);
            continue;
        }
        // A view into `l`, which lives for this round of the loop; trimming moves the view's end
        // and copies nothing.
        std::string_view t = l.text;
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r' ||
                              t.back() == '\v' || t.back() == '\f'))
            t.remove_suffix(1);
        // A file of white space alone adds nothing, not even a blank line, and isn't reported as
        // skipped.
        if (t.empty()) continue;
        // "a\n\n\n" and "b" give "a\n\nb\n": each part ends with its own line break, and this one
        // makes the blank line before the next.
        if (!out.empty()) out += '\n';
        out += t;
        out += '\n';
    }
    return out;
}

// Handles the three steps in turn: ask for a target, start the job, report the result. Other
// messages fall through to an empty command.
Cmd project_export_msg(State& s, Msg& m) {
    const Project& p = s.project;
    if (std::holds_alternative<msg::Project_Export>(m)) {
        if (p.root.empty()) return {};
        return veska::save_file<Msg>(veska::handler_fn(folder_target_msg), "Export this folder as one document",
                                     std::format("{}.md", p.name));
    }
    if (auto* o = std::get_if<msg::Project_Export_To>(&m)) {
        // The root is checked again because the project may have been closed while the dialog was
        // open.
        if (o->path.empty() || p.root.empty()) return {};
        Folder_Export w{p.root, std::move(o->path), {}};
        // The items' order in the project becomes the order of the parts in the document.
        for (const Project_Item& it : p.items) w.names.push_back(it.name);
        return veska::job<Msg>(folder_export_work, std::move(w), veska::Handler<veska::Job_Done>{});
    }
    if (auto* o = std::get_if<msg::Project_Exported>(&m)) {
        if (!o->ok) {
            toast_add(s, "The folder couldn\u2019t be exported there.", veska::Tone::Danger);
            return {};
        }
        std::string text = std::format("Exported to \u201c{}\u201d.", last_element(o->path));
        if (!o->skipped.empty()) {
            std::string names;
            for (const std::string& n : o->skipped) names += (names.empty() ? "" : ", ") + n;
            text += std::format(" Left out, as they couldn\u2019t be read: {}.", names);
        }
        // An export with files left out still succeeded, so it warns instead of showing the
        // failure tone.
        toast_add(s, text, o->skipped.empty() ? veska::Tone::Neutral : veska::Tone::Warning);
    }
    return {};
}

}  // namespace veska_editor
