// Documents, their names and modes, the toasts, and freeing closed documents late.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <format>

#include "apps/veska_editor/core/state.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_editor {

namespace {

constexpr std::array<std::string_view, 4> MARKDOWN_EXTENSIONS = {".md", ".markdown", ".mdown", ".mkd"};
constexpr std::array<std::string_view, 66> CODE_EXTENSIONS = {
    ".conf",    ".cfg",   ".ini",   ".toml", ".yaml",    ".yml",  ".json",       ".jsonc", ".xml",   ".desktop",
    ".service", ".timer", ".rules", ".list", ".sources", ".env",  ".properties", ".csv",   ".tsv",   ".sql",
    ".diff",    ".patch", ".sh",    ".bash", ".zsh",     ".fish", ".py",         ".rb",    ".pl",    ".lua",
    ".js",      ".ts",    ".mjs",   ".css",  ".scss",    ".html", ".htm",        ".c",     ".h",     ".cc",
    ".cpp",     ".hpp",   ".cxx",   ".rs",   ".go",      ".java", ".kt",         ".cs",    ".swift", ".zig",
    ".odin",    ".nim",   ".vim",   ".el",   ".lisp",    ".scm",  ".hs",         ".ml",    ".php",   ".mk",
    ".cmake",   ".meson", ".glsl",  ".wgsl", ".hlsl",    ".log"};
constexpr std::array<std::string_view, 24> CODE_NAMES = {
    "Makefile",      "GNUmakefile", "CMakeLists.txt", "meson.build", "Dockerfile",    "Containerfile",
    "PKGBUILD",      "fstab",       "crontab",        "hosts",       "sudoers",       "passwd",
    "group",         "environment", "Vagrantfile",    "Justfile",    ".bashrc",       ".profile",
    ".bash_profile", ".zshrc",      ".gitignore",     ".gitconfig",  ".editorconfig", ".xinitrc"};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool ends_with_nocase(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && lower(s.substr(s.size() - tail.size())) == tail;
}

}  // namespace

Doc::~Doc() {
    veska::document_destroy(&document);
}

std::string_view base_name(std::string_view path) {
    if (path.empty()) return ".";
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Doc& doc_add(State& s, std::string_view path, std::string_view text, Mode mode) {
    return doc_add(s, path, veska::document_make(text), textfile::print(text), mode);
}

Doc& doc_add(State& s, std::string_view path, veska::Document document, const textfile::Print& print, Mode mode) {
    auto d = std::make_unique<Doc>();
    d->id = s.next_id++;
    d->path = path;
    if (!path.empty()) {
        d->name = ostel::ucd::display_file_name(base_name(path));
    } else {
        auto taken = [&](const std::string& n) {
            return std::ranges::any_of(s.docs, [&](const auto& o) { return o->name == n; });
        };
        d->name = "Untitled";
        for (int k = 2; taken(d->name); ++k) d->name = std::format("Untitled {}", k);
    }
    d->mode = mode;
    d->document = std::move(document);
    d->saved_version = d->document.version;
    d->saved_print = print;
    d->view_request.focus = true;
    const std::size_t at = s.active + 1 < std::int64_t(s.docs.size()) ? std::size_t(s.active + 1) : s.docs.size();
    Doc& ref = *d;
    s.docs.insert(s.docs.begin() + std::ptrdiff_t(at), std::move(d));
    s.active = std::int64_t(at);
    return ref;
}

bool doc_has_text(const Doc& d) {
    const auto& b = d.document.blocks;
    return b.size() > 1 || (b.size() == 1 && !b[0].text.empty());
}

bool doc_blank(const Doc& d) {
    return d.path.empty() && !doc_edited(d) && !doc_has_text(d);
}

void doc_retire(State& s, std::unique_ptr<Doc> d) {
    s.retired.push_back(Retired{std::move(d), s.view_pass + 2});
}

void doc_close(State& s, std::int64_t id) {
    auto it = std::ranges::find_if(s.docs, [&](const auto& d) { return d->id == id; });
    if (it == s.docs.end()) return;
    const std::int64_t i = it - s.docs.begin();
    std::unique_ptr<Doc> d = std::move(*it);
    position_note(s, *d);
    recovery_drop(*d);
    s.docs.erase(it);
    const auto n = std::int64_t(s.docs.size());
    if (s.active >= n)
        s.active = n - 1;
    else if (i < s.active)
        --s.active;
    doc_retire(s, std::move(d));
}

void doc_set_path(Doc& d, std::string_view path) {
    d.path = path;
    d.name = ostel::ucd::display_file_name(base_name(path));
}

Doc* doc_find(State& s, std::int64_t id) {
    for (auto& d : s.docs)
        if (d->id == id) return d.get();
    return nullptr;
}

Doc* doc_active(State& s) {
    return s.active >= 0 && s.active < std::int64_t(s.docs.size()) ? s.docs[std::size_t(s.active)].get() : nullptr;
}

const Doc* doc_active(const State& s) {
    return s.active >= 0 && s.active < std::int64_t(s.docs.size()) ? s.docs[std::size_t(s.active)].get() : nullptr;
}

std::string_view document_title(std::string_view name) {
    for (std::string_view tail : {".md", ".markdown", ".txt"})
        if (ends_with_nocase(name, tail)) return name.substr(0, name.size() - tail.size());
    return name;
}

Mode mode_for(std::string_view path, std::string_view text) {
    if (path.empty()) return Mode::Text;
    std::string_view file = base_name(path);
    std::size_t dot = file.rfind('.');
    if (dot != std::string_view::npos) {
        std::string ext = lower(file.substr(dot));
        if (std::ranges::find(MARKDOWN_EXTENSIONS, ext) != MARKDOWN_EXTENSIONS.end()) return Mode::Markdown;
        if (std::ranges::find(CODE_EXTENSIONS, ext) != CODE_EXTENSIONS.end()) return Mode::Code;
    }
    if (std::ranges::find(CODE_NAMES, file) != CODE_NAMES.end()) return Mode::Code;
    if (text.size() >= 2 && text.starts_with("#!")) return Mode::Code;
    return Mode::Text;
}

void toast_add(State& s, std::string_view text, veska::Tone tone, Toast_Act act, std::int64_t doc,
               std::string_view path) {
    ++s.toast_seq;
    s.toasts.push_back(Toast{s.toast_seq, std::string(text), tone, act, doc, std::string(path)});
}

void toast_remove(State& s, std::int64_t id) {
    auto it = std::ranges::find_if(s.toasts, [&](const Toast& t) { return t.id == id; });
    if (it != s.toasts.end()) s.toasts.erase(it);
}

void retired_free(State& s) {
    std::erase_if(s.retired, [&](const Retired& r) { return r.free_from <= s.view_pass; });
}

void count_text(std::string_view text, std::int64_t& words, std::int64_t& chars) {
    // ASCII letters, digits, '_' and '\'' make words, as find_word_char says of them: a
    // byte below 0x80 is looked up here without decoding (a big document is counted as
    // it opens).
    static constexpr auto ascii_word = [] {
        std::array<bool, 128> t{};
        for (int c = 0; c < 128; ++c)
            t[std::size_t(c)] =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '\'';
        return t;
    }();
    words = chars = 0;
    bool in_word = false;
    for (std::size_t i = 0; i < text.size();) {
        if (const auto c = static_cast<unsigned char>(text[i]); c < 0x80) {
            ++i;
            ++chars;
            const bool word = ascii_word[c];
            if (word && !in_word) ++words;
            in_word = word;
            continue;
        }
        ostel::ucd::Decoded d = ostel::ucd::decode_strict(text, i);
        i += std::max<std::size_t>(d.size, 1);
        ++chars;
        const bool word = find_word_char(d.cp) || d.cp == '\'' || d.cp == 0x2019;
        if (word && !in_word) ++words;
        in_word = word;
    }
}

void count_document(const veska::Document& doc, std::int64_t& words, std::int64_t& chars) {
    words = chars = 0;
    for (std::size_t b = 0; b < doc.blocks.size(); ++b) {
        std::int64_t w = 0, c = 0;
        count_text(doc.blocks[b].text, w, c);
        words += w;
        chars += c + (b > 0);  // the line break before every line but the first
    }
}

std::string reading_time(std::int64_t words) {
    if (words < 1) return {};
    const std::int64_t minutes = (words + 115) / 230;
    if (minutes == 0) return "under a minute to read";
    if (minutes < 60) return std::format("{} min read", minutes);
    return std::format("{} h {} min read", minutes / 60, minutes % 60);
}

bool doc_back_to_saved(Doc& d) {
    if (!doc_edited(d) || d.saved_print.size < 0) return false;
    const std::size_t blocks = d.document.blocks.size();
    std::int64_t size = std::int64_t(blocks) - 1;
    for (std::size_t i = 0; i < blocks; ++i) size += std::int64_t(d.document.blocks[i].text.size());
    if (size != d.saved_print.size || textfile::print(veska::document_text(d.document)) != d.saved_print) return false;
    d.saved_version = d.document.version;
    return true;
}

}  // namespace veska_editor
