/*
 * Translates between the platform's clipboard and the widgets: it wraps the backend's operations
 * as hooks, builds the typed items for a copy and interprets the types found on a paste. On the
 * way out, paths or markup become a list of items that hold the same content under several type
 * names. On the way in, the offered types are matched without regard to ASCII case to tell
 * pictures and files from text, and the file forms are merged into one answer. A picture paste
 * travels in a shared op that carries its bytes, its result and the mailbox it is posted to.
 */
#include "veska/input/clipboard.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "sys/uri/uri.hpp"
#include "veska/input/input.hpp"
#include "veska/run/url.hpp"

namespace veska {

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

// The result is a view into s, so it lasts only as long as the text behind s. Text made of blanks
// alone gives an empty view.
std::string_view trimmed(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Only A to Z are folded, by adding 32 ('P' is 80, 'p' is 112), so the result does not depend on
// the locale. Other bytes must match exactly.
bool same_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The order is the preference: picture_form takes the earliest entry that is offered, so a new
// type's position decides what it wins against.
constexpr std::string_view picture_forms[] = {
    "image/png",  "image/webp",      "image/gif",          "image/bmp",
    "image/x-bmp", "image/x-ms-bmp", "image/qoi",          "image/x-qoi",
    "image/tga",  "image/x-tga",     "image/x-targa",      "image/x-portable-anymap",
    "image/x-portable-pixmap", "image/x-portable-graymap", "image/x-portable-bitmap", "image/jpeg",
    "image/jpg",  "image/pjpeg",     "image/svg+xml",      "image/vnd.microsoft.icon",
    "image/x-icon",
};

}  // namespace

// The lambdas capture nothing, so they convert to plain function pointers and find the backend
// through `user`. The backend must therefore outlive the hooks.
Clipboard_Hooks clipboard_hooks(platform::Backend& b) {
    // In groups: text in and out first; the primary selection and the other types only with it.
    Clipboard_Hooks h{.user = &b};
    if (!b.clipboard_get || !b.clipboard_set) return h;
    if (b.clipboard_get)
        h.get = [](void* u, std::string& out) {
            platform::Backend& b = *static_cast<platform::Backend*>(u);
            // Declared before the result so that it is destroyed after it: the result's memory
            // must go back to this resource while it still exists.
            secret::Wiping_Resource wiped;  // the text may be pasted into a password field
            platform::Text_Result r = b.clipboard_get(b, &wiped);
            if (!r.ok) return false;
            out.assign(r.text);
            return true;
        };
    if (b.clipboard_set)
        h.set = [](void* u, std::string_view text) {
            platform::Backend& b = *static_cast<platform::Backend*>(u);
            return b.clipboard_set(b, text);
        };
    // All three operations are required although this hook calls only one, so types are listed
    // only when the backend can also read and write their data.
    if (b.clipboard_types && b.clipboard_get_data && b.clipboard_set_data)
        h.types = [](void* u, std::vector<std::string>& out) {
            platform::Backend& b = *static_cast<platform::Backend*>(u);
            std::pmr::vector<std::pmr::string> types = b.clipboard_types(b, std::pmr::get_default_resource());
            out.clear();
            for (const std::pmr::string& m : types) out.emplace_back(m);
            return !out.empty();
        };
    // The primary selection is offered for both reading and writing or not at all.
    if (b.primary_get && b.primary_set) {
        h.primary_get = [](void* u, std::string& out) {
            platform::Backend& b = *static_cast<platform::Backend*>(u);
            secret::Wiping_Resource wiped;  // the text may be pasted into a password field
            platform::Text_Result r = b.primary_get(b, &wiped);
            if (!r.ok) return false;
            out.assign(r.text);
            return true;
        };
        h.primary_set = [](void* u, std::string_view text) {
            platform::Backend& b = *static_cast<platform::Backend*>(u);
            return b.primary_set(b, text);
        };
    }
    return h;
}

// The outer loop runs over the preferences, so the order of the offer does not matter: image/jpeg
// followed by image/png gives image/png. The returned view points into `mimes`, which must stay
// alive while it is used.
std::string_view picture_form(std::span<const std::string> mimes) {
    for (std::string_view want : picture_forms)
        for (const std::string& m : mimes)
            if (same_ascii(m, want)) return m;
    // The prefix has 6 characters, so the size test asks for something after the slash:
    // "image/avif" passes, a bare "image/" does not.
    for (const std::string& m : mimes)
        if (m.size() > 6 && same_ascii(std::string_view(m).substr(0, 6), "image/")) return m;
    return {};
}

bool clip_other(Ui& ui, Paste_Other& out) {
    // The reset clears what an earlier call left. On false, both flags are false, but `mimes` may
    // still list types that are neither pictures nor files.
    out = {};
    const Clipboard_Hooks& cb = ui.tree.clipboard;
    if (!cb.types || !cb.types(cb.user, out.mimes) || out.mimes.empty()) return false;
    out.picture = !picture_form(out.mimes).empty();
    for (const std::string& m : out.mimes)
        if (same_ascii(m, "text/uri-list") || same_ascii(m, "x-special/gnome-copied-files")) out.files = true;
    return out.picture || out.files;
}

bool paste_other_send(Ui& ui, Node n, bool picture_only) {
    // The handler is looked up first, so the clipboard is not asked for its types when nobody
    // would hear the answer. With picture_only, an offer of files alone is declined.
    const Input_State* in = input_find(ui);
    const Handler<Paste_Other>* h = in ? in->paste_other_handlers.find(n) : nullptr;
    if (!h) return false;
    Paste_Other other;
    if (!clip_other(ui, other) || (picture_only && !other.picture)) return false;
    Handler<Paste_Other> send = *h;  // the queue may call application code
    handler_send(ui, send, other, n);
    return true;
}

void picture_op_run(const std::shared_ptr<Picture_Op>& op) {
    if (op->reading) {
        op->reading = false;
        // A missing reader or a failed read drops whatever bytes arrived, so a partial picture is
        // not decoded and the op is posted without an image.
        if (!(op->reader.read && op->reader.read(op->reader, op->data))) op->data.clear();
    }
    if (!op->data.empty()) {
        auto img = std::make_shared<Image>();
        op->ok = picture_decode(op->mime, op->data, img.get());
        if (op->ok) op->image = std::move(img);
    }
    // The op is posted whether or not it succeeded, so the receiver learns of a failure through
    // `ok`. The mail shares ownership and keeps the op alive until then.
    mailbox_post(*op->mailbox, Mail{.item = op});
}

std::vector<platform::Clip_Item> clip_files_items(const std::vector<std::string>& paths, bool cut) {
    std::string uris, text, cwd;
    bool first = true;
    for (const std::string& given : paths) {
        // A relative path names a file in the current folder, not at the root.
        std::string p = given;
        if (p.empty()) continue;
        if (!p.starts_with('/')) {
            // The folder is looked up at the first relative path and reused for the later ones, so
            // they all resolve against the same place.
            if (cwd.empty()) {
                std::error_code ec;
                cwd = std::filesystem::current_path(ec).string();
                if (ec || !cwd.starts_with('/')) cwd.clear();
            }
            if (cwd.empty()) continue;  // nowhere to resolve it: left out rather than guessed
            // The slash is added only when needed: "a.txt" in "/home" becomes "/home/a.txt", and
            // in "/" it becomes "/a.txt".
            p = cwd + (cwd.ends_with('/') ? "" : "/") + p;
        }
        uris += uri::file_uri(p) + "\r\n";
        // The exchange yields true only for the first path kept, so newlines stand between paths
        // and none follows the last.
        if (!std::exchange(first, false)) text += '\n';
        text += p;
    }
    std::string copied = cut ? "cut\n" : "copy\n";
    for (std::size_t i = 0; i < uris.size(); ++i)
        if (!(uris[i] == '\r' && i + 1 < uris.size() && uris[i + 1] == '\n')) copied += uris[i];
    if (copied.ends_with('\n')) copied.pop_back();
    std::vector<platform::Clip_Item> items;
    items.push_back({"text/uri-list", bytes_of(uris)});
    items.push_back({"x-special/gnome-copied-files", bytes_of(copied)});
    if (cut) items.push_back({"application/x-kde-cutselection", bytes_of("1")});
    items.push_back({"text/plain;charset=utf-8", bytes_of(text)});
    items.push_back({"text/plain", bytes_of(text)});
    return items;
}

std::vector<platform::Clip_Item> clip_files_waiting(const std::vector<std::string>& paths, Files_Wait* wait) {
    std::vector<platform::Clip_Item> items = clip_files_items(paths, false);
    if (!wait) return items;
    // The deadline counts from this call and is set once on the handle that all forms share.
    files_wait_deadline(*wait, monotonic_ns() + files_wait_ns);
    // The bytes move out of `data` into the delayed form, so an item holds its content in one
    // place only.
    for (platform::Clip_Item& item : items) item.later = file_form_make(std::exchange(item.data, {}), wait);
    return items;
}

std::vector<platform::Clip_Item> clip_html_items(std::string_view html, std::string_view text) {
    std::vector<platform::Clip_Item> items;
    // An empty part adds no item, so an empty html and text give an empty list. The text is
    // repeated under MIME types and X11 target names, since receivers ask for different ones.
    if (!html.empty()) items.push_back({"text/html", bytes_of(html)});
    if (!text.empty())
        for (const char* mime : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"})
            items.push_back({mime, bytes_of(text)});
    return items;
}

Pasted paste_outcome(std::string_view text, std::string_view uri_list, std::string_view gnome, std::string_view kde) {
    Pasted p;
    // The URI list is preferred as the source of files. The copied-files form supplies them only
    // when that list gave none, but its first line can set `cut` either way.
    if (!uri_list.empty()) p.files = uri_list_decode(uri_list);
    if (!gnome.empty()) {
        // Without a newline the whole text is the first line: a lone "cut" sets the flag but
        // brings no files. Trimming lets a first line that ends in a carriage return match too.
        std::size_t nl = gnome.find('\n');
        std::string_view first = trimmed(gnome.substr(0, nl));
        if (first == "cut") p.cut = true;
        if (p.files.empty() && (first == "cut" || first == "copy") && nl != std::string_view::npos)
            p.files = uri_list_decode(gnome.substr(nl + 1));
    }
    // Either marker is enough for a cut, and neither one can take it back. Trimming accepts a "1"
    // followed by a newline.
    if (trimmed(kde) == "1") p.cut = true;
    p.text = text;
    return p;
}

}  // namespace veska
