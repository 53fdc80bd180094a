// The file "dictation-words": one entry a line, a plain word or "say = write".
#include <filesystem>

#include "sys/files/atomic.hpp"
#include "sys/files/small_file.hpp"
#include "apps/speechcore/speechcore.hpp"
#include "ostel/ucd/ucd.hpp"

namespace speechcore {

namespace {

bool same_key(std::string_view a, std::string_view b) {
    return a == b || ostel::ucd::lower_case(a) == ostel::ucd::lower_case(b);
}

}  // namespace

// The view points into `w`, so it must not outlive the entry.
std::string_view word_key(const Dictation_Word& w) {
    return w.say.empty() ? std::string_view(w.write) : std::string_view(w.say);
}

// A line that doesn't fit is skipped without ending the parse, and only accepted entries count
// toward `words_max`. The length limits are in bytes.
std::vector<Dictation_Word> parse_words(std::string_view text) {
    std::vector<Dictation_Word> out;
    while (!text.empty() && out.size() < words_max) {
        std::size_t nl = text.find('\n');
        std::string_view line = ostel::ucd::trim_white_space(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty()) continue;
        // Trimming has taken the outer blank off a pair with one side empty, so the search for " =
        // " would miss it and "foo =" would pass as a plain word.
        if (line.size() >= 2 && (line.starts_with("= ") || line.ends_with(" ="))) continue;
        Dictation_Word w;
        // The first " = " splits the line: "a = b = c" is said "a" and written "b = c".
        if (std::size_t eq = line.find(" = "); eq != std::string_view::npos) {
            std::string_view say = ostel::ucd::trim_white_space(line.substr(0, eq));
            std::string_view write = ostel::ucd::trim_white_space(line.substr(eq + 3));
            if (say.empty() || say.size() > say_max || write.empty() || write.size() > write_max) continue;
            w = {std::string(say), std::string(write)};
        } else {
            if (line.size() > word_max) continue;
            w.write = std::string(line);
        }
        // Keys are compared without case, so "btw = by the way" followed by "BTW" keeps only the
        // pair.
        if (dictation_word_index(out, word_key(w)) >= 0) continue;  // the first one wins
        out.push_back(std::move(w));
    }
    return out;
}

std::string words_text(const std::vector<Dictation_Word>& words) {
    std::string out;
    for (const Dictation_Word& w : words) out += w.say.empty() ? w.write + "\n" : w.say + " = " + w.write + "\n";
    return out;
}

// A file that can't be read gives the same empty list as an empty file.
std::vector<Dictation_Word> dictation_words() {
    bool ok = false;
    std::string text = files::read_small_file(config_path("dictation-words"), 1u << 20, &ok);
    return ok ? parse_words(text) : std::vector<Dictation_Word>{};
}

// An error in making the folder is not reported by itself; the result of the write decides.
bool dictation_words_save(const std::vector<Dictation_Word>& words) {
    const std::string path = config_path("dictation-words");
    std::error_code ec;
    std::filesystem::create_directories(path.substr(0, path.rfind('/')), ec);
    return files::write_atomic(path, std::string_view(words_text(words))).has_value();
}

// Pairs are matched by what is said, not by what is written. The result is -1 when nothing
// matches.
int dictation_word_index(const std::vector<Dictation_Word>& words, std::string_view text) {
    for (std::size_t i = 0; i < words.size(); ++i)
        if (same_key(word_key(words[i]), text)) return int(i);
    return -1;
}

}  // namespace speechcore
