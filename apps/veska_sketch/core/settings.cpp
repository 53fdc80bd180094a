// The sketch folder, settings.json with the recent files, and the file flows: New, Open,
// Open Recent, Save, Save As, Close, autosave and the two questions before a drawing is
// replaced. No flow drops a named drawing's strokes: when it cannot be written, a
// recovery copy goes beside the scratch drawing first.
#include <yyjson.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "apps/json/json.hpp"
#include "apps/json/write.hpp"
#include "apps/veska_sketch/core/state.hpp"
#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "sys/uri/uri.hpp"

namespace veska_sketch {

namespace {

// Applied both when reading the settings and when promoting a path, so a longer list in the file
// is cut on load.
constexpr std::size_t recent_limit = 10;

// An unset variable and an empty one both give "", because building a std::string from a null
// pointer is not allowed.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::vector<platform::File_Filter> sketch_filter() {
    return {{.name = "Sketch drawings", .patterns = {"*.tsketch"}}};
}

// A cancelled dialog gives an empty path, which file_message ignores for Open and treats as giving
// up the waiting step for Save As.
Msg open_chosen(const veska::Ev<veska::Files>& e) {
    return msg::Open_Chosen{first_path(e.value)};
}
Msg save_chosen(const veska::Ev<veska::Files>& e) {
    return msg::Save_Chosen{first_path(e.value)};
}

// Ignores case, so "A.TSKETCH" counts. The cast to unsigned char is needed because std::tolower is
// undefined for negative values, which bytes of UTF-8 names can be.
bool ends_with_sketch(std::string_view p) {
    constexpr std::string_view ext = ".tsketch";
    if (p.size() < ext.size()) return false;
    for (std::size_t i = 0; i < ext.size(); ++i)
        if (char(std::tolower(static_cast<unsigned char>(p[p.size() - ext.size() + i]))) != ext[i]) return false;
    return true;
}

// Runs the step that waited behind a question.
void run_after(State& s, After a) {
    // open_path takes a reference and changes the state, so it gets a copy and not after_path
    // itself.
    if (a == After::Open) open_path(s, std::string(s.after_path));
    if (a == After::New) new_now(s);
}

}  // namespace

// "a" becomes "a.tsketch", and "a.tsketch.TSKETCH" loses its last eight characters and becomes
// "a.tsketch". An extension already there keeps its case.
std::string with_sketch_extension(std::string_view path) {
    constexpr std::string_view ext = ".tsketch";
    // A name the dialog gave with the extension twice over (or more) keeps one.
    while (ends_with_sketch(path) && ends_with_sketch(path.substr(0, path.size() - ext.size())))
        path.remove_suffix(ext.size());
    std::string out(path);
    if (!ends_with_sketch(out)) out += ext;
    return out;
}

std::string first_path(const veska::Files& f) {
    return f.ok && !f.paths.empty() ? f.paths.front() : std::string();
}

std::string sketch_dir() {
    std::string xdg = env("XDG_CONFIG_HOME");
    if (!xdg.empty()) return xdg + "/tanvo/sketch";
    return env("HOME") + "/.config/tanvo/sketch";
}

std::string untitled_path() {
    return sketch_dir() + "/untitled.json";
}

// Tolerates damaged input: text that is nested too deeply or has no object at its root gives
// default settings. The depth is checked before the parser sees the text.
Settings settings_read(std::string_view text) {
    Settings out;
    if (!json::nesting_within(text, 64)) return out;
    json::Doc d(text, json::json5_flags);
    yyjson_val* root = d.root();
    if (!yyjson_is_obj(root)) return out;
    yyjson_val* recent = yyjson_obj_get(root, "recent_files");
    if (yyjson_is_arr(recent)) {
        std::size_t i, n;
        yyjson_val* v;
        yyjson_arr_foreach(recent, i, n, v) {
            if (out.recent_files.size() == recent_limit) break;
            // Entries that are not strings, or are empty, are skipped and don't count towards the
            // limit.
            if (yyjson_is_str(v) && yyjson_get_len(v) > 0)
                out.recent_files.emplace_back(yyjson_get_str(v), yyjson_get_len(v));
        }
    }
    out.last_path = json::str(root, "last_path");
    if (yyjson_val* w = yyjson_obj_get(root, "window")) {
        std::size_t len = 0;
        // The window value is kept as JSON text so that saving can put it back without
        // understanding it. yyjson allocates the buffer with malloc here, so it is released with
        // free.
        if (char* t = yyjson_val_write(w, 0, &len)) {
            out.window.assign(t, len);
            std::free(t);
        }
    }
    return out;
}

std::string settings_text(const Settings& st) {
    std::string out = "{\n\t\"version\": 1,\n";
    // Inserted as it stands because it is already JSON; the paths go through write_string, which
    // quotes them.
    if (!st.window.empty()) out += "\t\"window\": " + st.window + ",\n";
    out += "\t\"recent_files\": [";
    for (std::size_t i = 0; i < st.recent_files.size(); ++i) {
        if (i) out += ',';
        json::write_string(out, st.recent_files[i]);
    }
    out += "],\n\t\"last_path\": ";
    json::write_string(out, st.last_path);
    out += "\n}\n";
    return out;
}

void settings_save(const Settings& st) {
    std::error_code ec;
    // The error_code overload reports a failure without throwing, and a folder that already exists
    // is no error.
    std::filesystem::create_directories(sketch_dir(), ec);
    (void)files::write_atomic(sketch_dir() + "/settings.json", settings_text(st));
}

// Keeps each promoted path once, at the front. With [a, b, c], promoting c rotates the list to [c,
// a, b], so the others keep their order; a new path is inserted and the oldest drop off the end.
void recents_promote(std::vector<std::string>& recent, std::string_view path) {
    auto it = std::ranges::find(recent, path);
    if (it != recent.end()) {
        std::rotate(recent.begin(), it, it + 1);
        return;
    }
    recent.insert(recent.begin(), std::string(path));
    while (recent.size() > recent_limit) recent.pop_back();
}

// "/home/u/a.tsketch" gives "/home/u". A path without a slash, or with only a leading one, gives
// the Pictures folder, as the scratch drawing does.
std::string folder_of(const State& s) {
    std::size_t slash = s.path.rfind('/');
    if (slash != std::string::npos && slash > 0) return s.path.substr(0, slash);
    return env("HOME") + "/Pictures";
}

// Only opens the dialog; the writing happens when its answer returns as Save_Chosen.
Cmd save_as(const State& s) {
    std::string name = s.path.empty() ? std::string("Drawing.tsketch") : std::string(base_name(s.path));
    return veska::save_file<Msg>(veska::handler_fn(save_chosen), "Save the Drawing", std::move(name), sketch_filter(),
                                 folder_of(s));
}

// Looks at the scratch file on disk, not at the open drawing, so it is meant for when a named
// drawing is open. A file that doesn't load counts as nothing waiting.
bool scratch_waiting() {
    Loaded l = doc_load(untitled_path());
    return l.result == Load_Result::Loaded && has_strokes(l.doc);
}

bool save_before_leaving(State& s) {
    if (!s.dirty) return true;
    if (write(s, true)) return true;
    if (s.path.empty()) return true;  // the scratch drawing's failure is told; the step goes on
    // The named drawing's file cannot be written: its strokes go to a recovery copy.
    std::string copy = sketch_dir() + "/recovered-" + std::string(base_name(s.path));
    std::error_code ec;
    std::filesystem::create_directories(sketch_dir(), ec);
    std::string text = doc_serialise(s.doc, s.brush);
    // Empty text means the drawing could not be serialised, and it must not be written as if it
    // were a copy.
    if (text.empty() || !files::write_atomic(copy, text)) {
        toast(s, std::format("Couldn't keep a copy of {} either, so it stays open.", base_name(s.path)), true);
        return false;
    }
    toast(s, std::format("A copy of {} is kept as {}.", base_name(s.path), copy), false);
    return true;
}

// The brush carries over to the new drawing. Strokes of an open scratch drawing are not saved
// here, so callers settle that question first.
void new_now(State& s) {
    if (!s.path.empty() && !save_before_leaving(s)) return;
    adopt(s, doc_new(), s.brush, "");
    write(s, true);
}

// Opening the drawing that is already open does nothing. When the scratch drawing has strokes, the
// path waits in after_path until an answer reaches run_after.
void open_ask(State& s, std::string_view p) {
    if (p == s.path) return;
    if (s.path.empty() && has_strokes(s.doc)) {
        s.after_path = std::string(p);
        s.after = After::Open;
        return;
    }
    open_path(s, std::string(p));
}

void open_path(State& s, const std::string& p) {
    if (const auto named = uri::file_to_open(p); !named) {
        toast(s, named.error(), true);
        return;
    }
    // Loaded before the current drawing is saved or replaced, so a file that fails to load leaves
    // the open drawing as it was.
    Loaded l = doc_load(p);
    if (l.result != Load_Result::Loaded) {
        toast(s, load_failure(p, l.result), true);
        return;
    }
    if (!s.path.empty() && !save_before_leaving(s)) return;
    // Whether the panels show stays as it is now instead of following the opened file.
    l.brush.chrome_visible = s.brush.chrome_visible;
    adopt(s, std::move(l.doc), l.brush, p);
    recents_promote(s.settings.recent_files, p);
    s.settings.last_path = p;
    settings_save(s.settings);
}

// For the scratch drawing the path is empty, so the next start without an argument goes to the
// scratch drawing.
void remember_open(State& s) {
    s.settings.last_path = s.path;
    settings_save(s.settings);
}

// True means the message was handled, even if nothing came of it; out is set only where a dialog
// or the quit is needed.
bool file_message(State& s, Msg& m, Cmd& out) {
    if (std::holds_alternative<msg::Close>(m)) {
        // When neither the drawing nor a recovery copy could be written, out stays unset and the
        // program keeps running.
        if (s.dirty && !save_before_leaving(s)) return true;
        out = veska::quit<Msg>();
    } else if (std::holds_alternative<msg::Autosave>(m)) {
        // Skipped while a stroke is being drawn; the drawing stays dirty, so a later tick saves
        // it.
        if (s.dirty && !s.drawing) write(s, true);
    } else if (std::holds_alternative<msg::Ask_Close>(m)) {
        s.deleting = -1;
        s.after = After::None;
        s.scratch_ask = false;
    } else if (std::holds_alternative<msg::New_Ask>(m)) {
        s.drawing = false;
        if (!s.path.empty()) {
            // A new drawing takes the scratch drawing's place, so strokes waiting there need a
            // question even though a named drawing is open. scratch_ask tells this case from the
            // one below.
            if (scratch_waiting()) {
                s.after = After::New;
                s.scratch_ask = true;
            } else {
                new_now(s);
            }
        } else if (has_strokes(s.doc)) {
            s.after = After::New;
        } else {
            new_now(s);
        }
    } else if (std::holds_alternative<msg::Open_Ask>(m)) {
        out = veska::open_files<Msg>(veska::handler_fn(open_chosen), "Open a Drawing", false, false, sketch_filter(),
                                     folder_of(s));
    } else if (auto* oc = std::get_if<msg::Open_Chosen>(&m)) {
        if (!oc->path.empty()) open_ask(s, oc->path);
    } else if (auto* orc = std::get_if<msg::Open_Recent>(&m)) {
        // The negative test comes before the cast, which would turn -1 into a huge index.
        if (orc->index >= 0 && std::size_t(orc->index) < s.settings.recent_files.size())
            open_ask(s, std::string(s.settings.recent_files[std::size_t(orc->index)]));
    } else if (std::holds_alternative<msg::Keep_Save_As>(m) || std::holds_alternative<msg::Save_As>(m)) {
        out = save_as(s);
    } else if (std::holds_alternative<msg::Save>(m)) {
        if (!s.path.empty())
            write(s, false);
        else
            out = save_as(s);
    } else if (auto* sc = std::get_if<msg::Save_Chosen>(&m)) {
        if (sc->path.empty()) {
            s.after = After::None;
            return true;
        }
        std::string p = with_sketch_extension(sc->path);
        // write takes its target from the state, so the new path is put in place first and the old
        // one is restored if writing fails.
        std::string old = std::exchange(s.path, p);
        if (write(s, false)) {
            recents_promote(s.settings.recent_files, p);
            settings_save(s.settings);
            // The waiting step is cleared before it runs, so it can't run twice. After New on a
            // scratch drawing with strokes, a successful Save As ends here in new_now.
            run_after(s, std::exchange(s.after, After::None));
        } else {
            s.path = std::move(old);
            s.after = After::None;
        }
    } else if (std::holds_alternative<msg::Keep_Drop>(m)) {
        After a = std::exchange(s.after, After::None);
        s.scratch_ask = false;
        // Only the scratch drawing's changes are given up. When a named drawing is open it stays
        // dirty, so new_now still saves it.
        if (s.path.empty()) s.dirty = false;
        run_after(s, a);
    } else if (std::holds_alternative<msg::Open_Scratch>(m)) {
        s.after = After::None;
        s.scratch_ask = false;
        // The named drawing is secured before the scratch one replaces it; if that fails, it stays
        // open.
        if (!s.path.empty() && !save_before_leaving(s)) return true;
        Loaded l = doc_load(untitled_path());
        if (l.result != Load_Result::Loaded) return true;
        l.brush.chrome_visible = s.brush.chrome_visible;
        adopt(s, std::move(l.doc), l.brush, "");
        remember_open(s);
    } else {
        return false;
    }
    return true;
}

}  // namespace veska_sketch
