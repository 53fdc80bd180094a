// Thumbnails made from files: the thumbnailer descriptions, and the runs
// of a thumbnailer in the sandbox.
#include "apps/veska_files/thumbs/make.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <set>
#include <unordered_set>

#include "apps/appdb/exec.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "apps/remembered/remembered.hpp"
#include "sys/files/small_file.hpp"
#include "sys/spawn/spawn.hpp"
#include "sys/uri/uri.hpp"
#include "sys/xdg/folders/folders.hpp"

namespace veska_files {

namespace {

// 65,536 bytes, the limit handed to read_small_file for each description.
constexpr std::size_t description_max = 64 << 10;

// Folds ASCII A–Z only, whatever the locale; the bytes of UTF-8 names beyond ASCII pass through
// unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Empty lines are handed over too, but a newline at the very end adds no extra one: "a\r\nb\n"
// gives "a", then "b".
template <typename F>
void each_line(std::string_view text, F&& f) {
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        f(line);
        // npos + 1 wraps to 0, so without this break the last line would be handed over forever.
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

// `ext` must already be lower case. The name has to be longer than the extension, so ".pdf" alone
// doesn't match while "A.PDF" does.
bool ends_with_lower(std::string_view name, std::string_view ext) {
    return name.size() > ext.size() && lower(name.substr(name.size() - ext.size())) == ext;
}

void remove_quietly(const std::string& path) {
    if (!path.empty()) ::unlink(path.c_str());
}

// Runs a command in the sandbox with the input readable and the output's folder writable,
// under the thumbnailers' memory limit.
bool run_sandboxed(std::vector<std::string> argv, const std::string& input, const std::string& output, int size,
                   const Make_Limits& limits) {
    // For "/s/thumb.png" this is "/s"; `output` therefore needs a slash in it.
    const std::string folder = output.substr(0, output.rfind('/'));
    spawn::Options o = picdecode::outside_program(std::move(argv), input, folder, remembered::thumbnailer_memory(size));
    o.err = spawn::Output::Null;
    o.cancel = limits.stop;
    (void)spawn::run(o, limits.deadline);
    // Success is judged by the file and not by how the run ended. The caller must see that nothing
    // lies at `output` beforehand, and a file cut short still counts here, which is why thumb_make
    // decodes it before using it.
    struct stat st{};
    return ::stat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A picture of the toolkit's kinds that its decoders refuse (a run-length BMP) converted to a
// PNG by the outside converter, in the sandbox and under the thumbnailers' memory limit.
bool run_converter(const std::string& path, const std::string& output, int size, const Make_Limits& limits) {
    const std::string input = picdecode::absolute(path);
    if (input.empty()) return false;
    auto argv = picdecode::converter_argv(input, output, size, picdecode::sandbox_available());
    if (argv.empty()) return false;
    if (run_sandboxed(std::move(argv), input, output, size, limits)) return true;
    remove_quietly(output);
    return false;
}

}  // namespace

// Walks up the parents from `type`. Both names and each parent are made canonical first, so an
// alias on either side still compares equal and finds its entry in `parents`.
bool mime_is_a(const Mime_Tables& t, std::string_view type, std::string_view wanted) {
    const std::string goal = mime_canonical(t, wanted);
    std::deque<std::string> walk{mime_canonical(t, type)};
    std::unordered_set<std::string> seen;
    // Each type taken from the queue counts towards the 64, repeats included; a goal not reached
    // by then is answered with false.
    for (int examined = 0; !walk.empty() && examined < 64; ++examined) {
        std::string at = std::move(walk.front());
        walk.pop_front();
        if (at == goal) return true;
        // A type reached by two ways is expanded once, and types naming each other as parents
        // don't go round in circles.
        if (!seen.insert(at).second) continue;
        if (auto it = t.parents.find(at); it != t.parents.end())
            for (const std::string& p : it->second) walk.push_back(mime_canonical(t, p));
    }
    return false;
}

// Group headers are not looked at, and a key counts only when "=" follows it directly: "Exec =x"
// is passed over. Exec keeps its spaces, since exec_words splits it later.
std::optional<Thumbnailer> thumbnailer_parse(std::string_view text) {
    Thumbnailer t;
    std::string types;
    each_line(text, [&](std::string_view line) {
        if (line.starts_with("Exec="))
            t.exec = line.substr(5);
        else if (line.starts_with("TryExec="))
            t.try_exec = trim(line.substr(8));
        else if (line.starts_with("MimeType="))
            types = line.substr(9);
    });
    // "image/png; image/gif;" gives two types: the space is trimmed and the empty piece after the
    // last semicolon never becomes an entry.
    for (std::string_view rest = types; !rest.empty();) {
        std::size_t semi = rest.find(';');
        std::string_view one = trim(rest.substr(0, semi));
        if (!one.empty()) t.mime_types.emplace_back(one);
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    if (trim(t.exec).empty() || t.mime_types.empty()) return std::nullopt;
    return t;
}

std::vector<Thumbnailer> thumbnailers_read(const std::vector<std::string>& folders) {
    std::vector<Thumbnailer> out;
    std::set<std::string> names;
    for (const std::string& folder : folders) {
        const std::string dir = folder + "/thumbnailers";
        DIR* d = ::opendir(dir.c_str());
        if (!d) continue;
        std::vector<std::string> here;
        while (dirent* e = ::readdir(d)) {
            std::string_view n = e->d_name;
            if (n.size() >= 12 && n.ends_with(".thumbnailer")) here.emplace_back(n);
        }
        ::closedir(d);
        // readdir promises no order, and thumbnailer_for takes the first match, so within a folder
        // the file name decides.
        std::sort(here.begin(), here.end());  // the same choice on every run
        for (const std::string& n : here) {
            // The name is claimed before the file is read, so one that turns out unreadable or
            // incomplete still hides its namesakes in later folders.
            if (!names.insert(n).second) continue;  // hidden by an earlier folder's
            bool ok = false;
            std::string text = files::read_small_file(dir + "/" + n, description_max, &ok);
            if (!ok) continue;
            if (auto t = thumbnailer_parse(text)) {
                t->file = dir + "/" + n;
                out.push_back(std::move(*t));
            }
        }
    }
    return out;
}

// The pointer leads into `all`, which must stay alive and unchanged while it is used. Position in
// the list decides, not how near the matched type is: an earlier description for a parent type
// wins over a later one for the exact type.
const Thumbnailer* thumbnailer_for(const std::vector<Thumbnailer>& all, const Mime_Tables& t, std::string_view type) {
    if (trim(type).empty()) return nullptr;
    for (const Thumbnailer& th : all) {
        bool match = std::any_of(th.mime_types.begin(), th.mime_types.end(),
                                 [&](const std::string& m) { return mime_is_a(t, type, m); });
        if (!match) continue;
        if (!th.try_exec.empty() && spawn::find_in_path(th.try_exec).empty()) continue;
        // An Exec that can't be split gives way to the next description here, where
        // thumbnailer_argv could only fail.
        if (!appdb::exec_words(th.exec)) continue;
        return &th;
    }
    return nullptr;
}

std::optional<std::vector<std::string>> thumbnailer_argv(std::string_view exec, const std::string& input,
                                                         const std::string& output, int size) {
    // Split before the codes are filled in, so an input such as "/a b.pdf" stays within one
    // argument.
    auto words = appdb::exec_words(exec);
    if (!words) return std::nullopt;
    std::vector<std::string> out;
    for (const appdb::Exec_Word& w : *words) {
        std::string s;
        for (std::size_t i = 0; i < w.text.size(); ++i) {
            // A lone "%" at a word's end has no code after it and is kept as it stands.
            if (w.text[i] != '%' || i + 1 == w.text.size()) {
                s += w.text[i];
                continue;
            }
            // The index moves past the code's letter, so what a code yields is not read again:
            // "%%i" becomes "%i", not the input.
            switch (w.text[++i]) {
                case 'i':
                    s += input;
                    break;
                case 'o':
                    s += output;
                    break;
                case 's':
                    s += std::to_string(size);
                    break;
                case 'u':
                    s += uri::file_uri(input);
                    break;
                case '%':
                    s += '%';
                    break;
                default:
                    break;  // an unknown code goes
            }
        }
        // An unquoted word made only of an unknown code disappears, while a quoted "" is still
        // passed as an empty argument.
        if (!s.empty() || w.quoted) out.push_back(std::move(s));
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// A PDF that pdftoppm can't turn into a picture goes on to the descriptions like any other file.
bool run_thumbnailer(const std::string& path, const std::string& output, int size, const Make_Limits& limits,
                     std::string type) {
    if (output.empty() || !output.starts_with('/')) return false;
    const std::string input = picdecode::absolute(path);
    if (input.empty()) return false;
    if (ends_with_lower(input, ".pdf") && !spawn::find_in_path("pdftoppm").empty()) {
        // pdftoppm adds ".png" to the name it is given itself
        std::string base = output.ends_with(".png") ? output.substr(0, output.size() - 4) : output;
        // With -singlefile no page number is added to the name: for "/s/thumb.png" the base is
        // "/s/thumb", and pdftoppm writes the very path that is checked afterwards.
        if (run_sandboxed({"pdftoppm", "-png", "-singlefile", "-scale-to", std::to_string(size), input, base}, input,
                          output, size, limits))
            return true;
        // Cleared before the second attempt, whose success is again judged by a file being there.
        remove_quietly(output);
    }
    if (type.empty()) type = mime_of(input);
    if (type.empty()) return false;
    const Mime_Tables& tables = mime_tables();
    // Read from disk on each call. `th` points into this vector, so it has to live until the
    // arguments are built.
    const std::vector<Thumbnailer> all = thumbnailers_read(mime_data_folders());
    const Thumbnailer* th = thumbnailer_for(all, tables, type);
    if (!th) return false;
    auto argv = thumbnailer_argv(th->exec, input, output, size);
    if (!argv) return false;
    if (run_sandboxed(std::move(*argv), input, output, size, limits)) return true;
    remove_quietly(output);
    return false;
}

std::optional<Thumb_Pixels> thumb_make(const std::string& path, int max_side, const Make_Limits& limits) {
    const bool picture = is_image(path);
    if (picture) {
        if (auto p = picdecode::decode(path, max_side, limits.stop); p && !p->pixels.empty())
            return Thumb_Pixels{.pixels = std::move(p->pixels),
                                .width = p->width,
                                .height = p->height,
                                .full_width = p->full_width,
                                .full_height = p->full_height};
        // A stop may be why the decoder gave nothing; the converter is not started then.
        if (limits.stop && limits.stop->load()) return std::nullopt;
    }
    // From here on there is no early return, so that work_done is reached on every path.
    const std::string scratch = picdecode::work_dir();
    if (scratch.empty()) return std::nullopt;
    const std::string png = scratch + "/thumb.png";
    std::optional<Thumb_Pixels> out;
    const bool made =
        picture ? run_converter(path, png, max_side, limits) : run_thumbnailer(path, png, max_side, limits);
    if (made) {
        // The full size is left at 0 × 0, because the decoder would report the already reduced
        // PNG's and not the source's.
        if (auto p = picdecode::decode(png, max_side, limits.stop); p && !p->pixels.empty())
            out = Thumb_Pixels{.pixels = std::move(p->pixels), .width = p->width, .height = p->height};
    }
    // Only after the decoding, since the PNG lies in this folder; the pixels are in memory by now.
    picdecode::work_done(scratch);
    // Asks the decoder about the source again, just for its full size. If it refuses, the
    // thumbnail is still returned, with 0 × 0.
    if (out && picture)
        if (auto size = picdecode::decode(path, 0, limits.stop)) {
            out->full_width = size->full_width;
            out->full_height = size->full_height;
        }
    return out;
}

}  // namespace veska_files
