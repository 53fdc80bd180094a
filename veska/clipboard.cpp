/*
 * Translates between file lists or rich text and the typed forms a clipboard carries. Copying
 * writes the same content under several MIME types, so receivers can take the one they know.
 * Pasting merges the forms that were found into one `Pasted`, where either of two forms can mark
 * the files as cut.
 */
#include "veska/clipboard.hpp"

#include "veska/url.hpp"

namespace veska {

namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

std::string_view trimmed(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Bytes a URI keeps as they are. The slash is one of them, so path separators survive; each byte
// of a UTF-8 sequence gets escaped.
bool plain_byte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == '~' || c == '_';
}

}  // namespace

std::vector<platform::Clip_Item> clip_files_items(const std::vector<std::string>& paths, bool cut) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uris, text;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& p = paths[i];
        uris += "file://";
        if (!p.starts_with('/')) uris += '/';
        for (unsigned char c : p) {
            if (plain_byte(c)) {
                uris += char(c);
            } else {
                // A space, 0x20, becomes `%20`. The unsigned type of `c` keeps both indexes within
                // 0 to 15.
                uris += '%';
                uris += hex[c >> 4];
                uris += hex[c & 15];
            }
        }
        uris += "\r\n";
        if (i > 0) text += '\n';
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

std::vector<platform::Clip_Item> clip_html_items(std::string_view html, std::string_view text) {
    std::vector<platform::Clip_Item> items;
    if (!html.empty()) items.push_back({"text/html", bytes_of(html)});
    if (!text.empty())
        for (const char* mime : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT", "STRING"})
            items.push_back({mime, bytes_of(text)});
    return items;
}

Pasted paste_outcome(std::string_view text, std::string_view uri_list, std::string_view gnome, std::string_view kde) {
    Pasted p;
    if (!uri_list.empty()) p.files = uri_list_decode(uri_list);
    if (!gnome.empty()) {
        std::size_t nl = gnome.find('\n');
        // Without a newline this is the whole form, so a lone `cut` still marks a cut but names no
        // files.
        std::string_view first = trimmed(gnome.substr(0, nl));
        if (first == "cut") p.cut = true;
        // The URI list wins; this list is read only when that one gave no files.
        if (p.files.empty() && (first == "cut" || first == "copy") && nl != std::string_view::npos)
            p.files = uri_list_decode(gnome.substr(nl + 1));
    }
    if (trimmed(kde) == "1") p.cut = true;
    p.text = text;
    return p;
}

}  // namespace veska
