/*
 * Judges a package file by asking dpkg's own tools and gathers the answers in one `Deb_Ready`
 * record. `deb_work` takes the request out of a job and posts what `deb_read` returns. That
 * function resolves the path, refuses what can't be opened as a file, has dpkg-deb print the
 * control fields for `deb_read_fields` to sort, and then compares architecture and version with
 * this computer. The order matters: each step relies on the checks before it, and a failure
 * returns early with `err` set.
 */
#include "apps/veska_store/deb/deb.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "apps/pkgnames/pkgnames.hpp"
#include "apps/veska_store/details/details.hpp"
#include "apps/veska_store/state/msg.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/files/named.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/uri/uri.hpp"
#include "veska/run/job.hpp"

namespace veska_store {

using ostel::ucd::trim_white_space;
namespace fs = std::filesystem;

namespace {

struct Ran {
    bool ended = false;  // started and ran to its end
    int code = -1;
    std::string out;
};

// Standard error is captured so that it doesn't reach the store's own, and is then dropped. A tool
// that can't be started or finished gives the default record, whose `ended` is false.
Ran run_tool(std::vector<std::string> argv) {
    spawn::Options o;
    o.argv = std::move(argv);
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Capture;
    auto r = spawn::run(o, std::chrono::minutes(2));
    if (!r) return {};
    return {.ended = r->exit.exited, .code = r->exit.code, .out = std::move(r->out)};
}

// A version dpkg can compare; anything else (a leading "-" would be an option) is not asked.
bool version_word(std::string_view v) {
    return !v.empty() && v[0] >= '0' && v[0] <= '9' && pkgnames::plain_word(v, ".+~-:", true);
}

}  // namespace

// A result always begins with "/", which `deb_read` relies on when it hands the path to dpkg-deb.
std::optional<std::string> opened_path(std::string_view path) {
    files::Named named = files::look_named(std::string(path));
    if (named.kind == files::Named_Kind::Missing || named.kind == files::Named_Kind::Unreachable ||
        !named.path.starts_with('/'))
        return std::nullopt;
    return std::move(named.path);
}

std::string deb_full_path(std::string_view path) {
    std::optional<std::string> full = opened_path(path);
    return full ? *full : std::string(path);
}

// `current` remembers the last field name, since a line that begins with a blank or tab continues
// the field above it. Unknown fields set it too, so their continuation lines don't end up in the
// description. A field given twice keeps its last value.
void deb_read_fields(msg::Deb_Ready& d, std::string_view out) {
    std::string desc;
    std::string current;
    while (!out.empty()) {
        std::size_t nl = out.find('\n');
        std::string_view line = out.substr(0, nl);
        out.remove_prefix(nl == std::string_view::npos ? out.size() : nl + 1);
        if (line.empty()) continue;
        if (line[0] == ' ' || line[0] == '\t') {
            if (current != "Description") continue;
            std::string_view t = trim_white_space(line);
            // A lone "." adds only the newline, which leaves an empty line between paragraphs.
            if (t != ".") desc += t;
            desc += '\n';
            continue;
        }
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        current = line.substr(0, colon);
        std::string value(trim_white_space(line.substr(colon + 1)));
        if (current == "Package") d.pkg = std::move(value);
        else if (current == "Version") d.version = std::move(value);
        else if (current == "Architecture") d.arch = std::move(value);
        else if (current == "Description") d.summary = std::move(value);
        else if (current == "Homepage") d.homepage = std::move(value);
        else if (current == "Maintainer") d.maintainer = std::move(value);
        else if (current == "Installed-Size") d.size = kib_words(value);
    }
    d.description = trim_white_space(desc);
}

msg::Deb_Ready deb_read(std::string_view given) {
    msg::Deb_Ready d;
    std::optional<std::string> full = opened_path(given);
    d.path = full ? *full : std::string(given);
    // dpkg-deb would wait on a FIFO until its time ran out.
    if (const auto named = uri::file_to_open(given); !named) {
        d.err = named.error();
        return d;
    }
    std::error_code ec;
    if (!fs::exists(fs::path(d.path), ec)) {
        d.err = "There's no such file.";
        return d;
    }
    // An absolute path, so no file name can become an option of dpkg-deb.
    std::string arg = full ? *full : fs::absolute(fs::path(d.path), ec).string();
    // Asked for several fields, dpkg-deb prints each with its name in front, the form
    // `deb_read_fields` needs; for a single one it would print the bare value.
    Ran f = run_tool({"dpkg-deb", "-f", arg, "Package", "Version", "Architecture", "Installed-Size", "Description",
                      "Homepage", "Maintainer"});
    if (!f.ended || f.code != 0 || trim_white_space(f.out).empty()) {
        d.err = "It isn't a package dpkg can read.";
        return d;
    }
    deb_read_fields(d, f.out);
    if (d.pkg.empty()) {
        d.err = "It isn't a package: it has no name.";
        d.newer = 0;
        d.fits = false;
        return d;
    }
    if (d.arch == "all") {
        d.fits = true;
    } else {
        Ran a = run_tool({"dpkg", "--print-architecture"});
        d.fits = d.arch == trim_white_space(a.out);
    }
    if (pkgnames::package_word(d.pkg)) {
        Ran q = run_tool({"dpkg-query", "-W", "-f", "${db:Status-Abbrev}\t${Version}", "--", d.pkg});
        std::string_view out = q.out;
        std::size_t tab = out.find('\t');
        // The format ends without a newline, so records for several architectures run together and
        // show a second tab; those are not read. The second status letter is the present state:
        // "ii " is installed, while "rc " has only its configuration left.
        if (q.ended && q.code == 0 && tab != std::string_view::npos && out.find('\t', tab + 1) == std::string_view::npos &&
            tab >= 2 && out[1] == 'i')
            d.installed = out.substr(tab + 1);
    }
    // `newer` is 1 when the file would be new here or an upgrade and 0 when the versions are the
    // same text. It is -1 when dpkg doesn't find the file's version greater, or when either
    // version can't be handed to it: 2.0-1 over 1.9-1 gives 1, over 2.1-1 gives -1.
    if (d.installed.empty()) {
        d.newer = 1;
    } else if (d.installed == d.version) {
        d.newer = 0;
    } else if (version_word(d.version) && version_word(d.installed)) {
        Ran c = run_tool({"dpkg", "--compare-versions", d.version, "gt", d.installed});
        d.newer = c.ended && c.code == 0 ? 1 : -1;
    } else {
        d.newer = -1;
    }
    return d;
}

void deb_work(veska::Job& job) {
    std::unique_ptr<Deb_Req> req = veska::job_take<Deb_Req>(job);
    // Without a request nothing is posted.
    if (!req) return;
    veska::job_post(job, Msg{deb_read(req->path)});
}

void deb_free(msg::Deb_Ready& d) { d = msg::Deb_Ready{}; }

}  // namespace veska_store
