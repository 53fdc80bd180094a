/*
 * Turns the marked-up descriptions of catalogue entries into plain text. strip_markup() makes two
 * passes: the first replaces tags and character references and writes line breaks and bullets, the
 * second folds the spaces this leaves. desc_append() gathers description pieces by language into
 * two strings owned by the caller. Neither keeps state between calls.
 */
#include "apps/veska_store/catalog/catalog.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/xml/xml.hpp"

namespace veska_store {

// Pieces for languages other than "C" and "en-GB" are dropped. A space joins a piece to text
// already there, so words from neighbouring pieces don't run together.
void desc_append(std::string& c, std::string& en_gb, std::string_view lang, std::string_view text) {
    std::string* to = lang == "C" ? &c : lang == "en-GB" ? &en_gb : nullptr;
    if (!to) return;
    if (!to->empty()) to->push_back(' ');
    to->append(text);
}

namespace {

// The references a description may hold; any other is kept as written.
bool known_reference(std::string_view name) {
    return name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "#39" || name == "apos";
}

}  // namespace

std::string strip_markup(std::string_view text) {
    if (text.empty()) return {};
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '\t' || ch == '\n') {
            plain.push_back(' ');
        } else if (ch == '&') {
            std::size_t semi = text.find(';', i);
            std::size_t len = semi == std::string_view::npos ? 0 : semi - i - 1;
            // A reference has 1 to 6 characters between '&' and ';'. Otherwise the '&' is plain
            // text and scanning goes on with the next character, so a ';' far along the line
            // swallows nothing.
            if (semi == std::string_view::npos || len < 1 || len > 6) {
                plain.push_back('&');
                continue;
            }
            std::string_view whole = text.substr(i, semi - i + 1);
            auto decoded = known_reference(whole.substr(1, len)) ? veska::xml_reference(whole) : std::nullopt;
            plain.append(decoded ? std::string_view(decoded->text) : whole);
            // Moves to the ';' and the loop's own step passes it; decoded text is not scanned
            // again, so "&amp;lt;" gives "&lt;".
            i = semi;
        } else if (ch == '<') {
            std::size_t close = text.find('>', i + 1);
            // Without a closing '>' this is a literal less-than sign.
            if (close == std::string_view::npos) {
                plain.push_back('<');
                continue;
            }
            std::string tag = ostel::ucd::lower_case(text.substr(i + 1, close - i - 1));
            // Attributes are cut off at the first space: "li class=x" becomes "li". With no space
            // find gives npos, and min keeps the full length.
            tag.resize(std::min(tag.size(), tag.find(' ')));
            if (tag == "/p" || tag == "/ul" || tag == "/ol")
                plain += "\n\n";
            else if (tag == "/li")
                plain += "\n";
            else if (tag == "li")
                plain += "\u2022 ";
            i = close;
        } else {
            plain.push_back(ch);
        }
    }
    std::string folded;
    folded.reserve(plain.size());
    bool prev_space = false;
    // Runs of spaces become one, and spaces next to a line break go.
    // "<p>One</p><ul><li>Two</li></ul>" ends as "One", a blank line and "• Two"; the breaks after
    // the list are trimmed at the end.
    for (char ch : plain) {
        if (ch == '\n') {
            if (!folded.empty() && folded.back() == ' ') folded.pop_back();
            folded.push_back('\n');
        } else if (ch == ' ') {
            if (!prev_space && !(!folded.empty() && folded.back() == '\n')) folded.push_back(' ');
        } else {
            folded.push_back(ch);
        }
        prev_space = ch == ' ';
    }
    return std::string(ostel::ucd::trim_white_space(folded));
}

}  // namespace veska_store
