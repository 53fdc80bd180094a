// The Text interface: characters, words, sentences and lines of an object's text, in the
// character offsets readers use; the provider's offsets are bytes.
#include <algorithm>
#include <array>
#include <climits>

#include "ostel/ucd/category.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/atspi/atspi.hpp"

namespace atspi {

namespace {

// The text as characters: each valid UTF-8 sequence, or one byte that starts none
// (read as U+FFFD), with the byte each starts at; `starts` ends with the text's length.
struct Chars {
    // One entry per character, so an index here is the character offset that callers send and
    // receive.
    std::vector<std::int32_t> cps;
    // Holds n() + 1 entries, so starts[n()] is valid. The callers that clamp an offset to 0..n()
    // inclusive rely on that last entry.
    std::vector<std::size_t> starts;
    int n() const { return int(cps.size()); }
};

// Text as a reply carries it: a D-Bus string is valid UTF-8 without NUL, so each byte that
// starts no valid sequence, and each NUL, is sent as U+FFFD, one character for one.
std::string sendable(std::string text) {
    // Text that can already go out as it stands skips the rebuild.
    if (dbus::utf8_valid(text) && text.find('\0') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t pos = 0; pos < text.size();) {
        ostel::ucd::Decoded d = ostel::ucd::decode_strict(text, pos);
        // A size of 0 would leave the loop in place, so at least one byte is consumed each turn.
        const std::size_t size = std::max<std::size_t>(d.size, 1);
        // The size test tells a bad byte from a real U+FFFD in the text, which takes three bytes
        // and is copied like other characters.
        if ((d.cp == 0xFFFD && size == 1) || d.cp == 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(text, pos, size);
        pos += size;
    }
    return out;
}

// Splits the text in one pass. "aé\xffb€" gives five characters with starts 0, 1, 3, 4, 5 and the
// closing 8.
Chars chars_of(std::string_view text) {
    Chars c;
    for (std::size_t pos = 0; pos < text.size();) {
        ostel::ucd::Decoded d = ostel::ucd::decode_strict(text, pos);
        c.cps.push_back(d.cp);
        c.starts.push_back(pos);
        pos += std::max<std::size_t>(d.size, 1);
    }
    c.starts.push_back(text.size());
    return c;
}

// Decides what clings together as a word: letters, digits, the underscore and the superscripts ²,
// ³ and ¹, so "x²" and "snake_case" are one word each.
bool word_char(std::int32_t cp) {
    if (cp == '_' || cp == 0xB2 || cp == 0xB3 || cp == 0xB9) return true;
    if (cp >= '0' && cp <= '9') return true;
    if (cp > 0xFF && ostel::ucd::is_decimal_digit(cp)) return true;
    return ostel::ucd::is_letter(cp);
}

// A line break ends a sentence too. There is no look at what follows, so "3.5" is cut after its
// point.
bool terminator(std::int32_t cp) {
    return cp == '.' || cp == '!' || cp == '?' || cp == '\n';
}

// An offset or index argument: an i32 or a u32, looked at through variants; 0 otherwise.
std::int64_t arg(const dbus::Message& m, std::size_t i) {
    // A missing argument reads as 0, which lets a call such as GetSelection come without its
    // index.
    if (i >= m.body.size()) return 0;
    if (const auto* v = dbus::as<std::int32_t>(m.body[i])) return *v;
    // The 64-bit result keeps a large u32 positive, and callers clamp or compare it before
    // narrowing.
    if (const auto* v = dbus::as<std::uint32_t>(m.body[i])) return *v;
    return 0;
}

// A kind (granularity, boundary type) argument: the second, a u32 or a positive i32.
std::int64_t kind_arg(const dbus::Message& m) {
    if (m.body.size() < 2) return 0;
    if (const auto* v = dbus::as<std::uint32_t>(m.body[1])) return *v;
    // A negative kind becomes 0, the single character.
    if (const auto* v = dbus::as<std::int32_t>(m.body[1])) return std::max(*v, 0);
    return 0;
}

// The coordinate type of a call: its last argument when that is a u32, else the screen.
std::uint32_t coords_arg(const dbus::Message& m) {
    const auto* v = m.body.empty() ? nullptr : dbus::as<std::uint32_t>(m.body.back());
    return v ? *v : 0;
}

constexpr std::int64_t max_range_chars = 4096;  // characters looked at for one range's box

// The box of the characters [a, z) of a text (of the one at a when the range is empty), in
// window coordinates; nothing when the provider gives none. A long range is measured by its
// first characters and its last.
std::optional<std::array<std::int64_t, 4>> range_box(const Bridge& b, std::uint64_t id, const Chars& c, std::int64_t a,
                                                     std::int64_t z) {
    // Works in corners while gathering and turns them into a size at the end. Characters the
    // provider has no box for are left out, and if that is all of them the result is empty.
    if (!b.char_box) return std::nullopt;
    std::int64_t n = c.n();
    a = std::clamp<std::int64_t>(a, 0, n);
    // The lower limit is a, so a reversed pair would collapse to an empty range; callers put the
    // two in order first.
    z = std::clamp<std::int64_t>(z, a, n);
    std::optional<std::array<std::int64_t, 4>> out;  // x0, y0, x1, y1
    // Grows the box to take in character i. Here i may equal n, whose byte is the text's length:
    // the place of a caret at the end.
    auto add = [&](std::int64_t i) {
        std::int32_t box[4] = {};
        if (!b.char_box(b.user_data, id, int(c.starts[std::size_t(i)]), box)) return;
        // Widened before adding, so a position near the i32 limit plus a size doesn't overflow.
        std::array<std::int64_t, 4> r = {box[0], box[1], std::int64_t{box[0]} + box[2], std::int64_t{box[1]} + box[3]};
        if (!out) {
            out = r;
            return;
        }
        (*out)[0] = std::min((*out)[0], r[0]);
        (*out)[1] = std::min((*out)[1], r[1]);
        (*out)[2] = std::max((*out)[2], r[2]);
        (*out)[3] = std::max((*out)[3], r[3]);
    };
    if (a == z) {
        add(a);
    } else {
        // Each character costs a call to the provider, hence the limit. For the range [0, 10000),
        // characters 0 to 4095 and 9999 are measured, and one between them that reaches further
        // out is not seen.
        for (std::int64_t i = a; i < z && i < a + max_range_chars; ++i) add(i);
        if (z - a > max_range_chars) add(z - 1);
    }
    // Corners back to position and size: boxes (10, 5, 10, 20) and (20, 5, 10, 20) join to corners
    // 10, 5, 30, 25 and leave as 10, 5, 20, 20.
    if (out) *out = {(*out)[0], (*out)[1], (*out)[2] - (*out)[0], (*out)[3] - (*out)[1]};
    return out;
}

// A box as the four i32 values of a reply, moved into the coordinates asked.
std::vector<dbus::Value> box_values(const Bridge& b, std::uint64_t id, std::optional<std::array<std::int64_t, 4>> box,
                                    std::uint32_t coords) {
    // Without a box the reply is four zeros, and the shift isn't applied to them.
    std::array<std::int64_t, 4> r{};
    if (box) {
        r = *box;
        auto [dx, dy] = coordinate_shift(b, id, node_of(b, id), coords);
        r[0] += dx;
        r[1] += dy;
    }
    std::vector<dbus::Value> out;
    // The shifted sum can leave the i32 range, so it is clamped instead of wrapping.
    for (std::int64_t v : r) out.emplace_back(std::int32_t(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)));
    return out;
}

// A half-open stretch [start, end) in characters, not bytes.
struct Span {
    int start = 0, end = 0;
};

// Walks back to just after the previous terminator, then forward through the next one, which
// belongs to the sentence. In "Hi.  There" at 6 the start goes back to 3, skips the spaces to 5,
// and the end is 10.
Span sentence(const Chars& c, int o) {
    int n = c.n();
    int s = std::min(o, n);
    while (s > 0 && !terminator(c.cps[std::size_t(s - 1)])) --s;
    // Only spaces after a terminator are skipped; those that open the text stay in the first
    // sentence. With the offset on a skipped space, the start lies beyond the offset.
    if (s > 0)
        while (s < n && c.cps[std::size_t(s)] == ' ') ++s;
    int e = n;
    if (o < n)
        for (int i = o; i < n; ++i)
            if (terminator(c.cps[std::size_t(i)])) {
                e = i + 1;
                break;
            }
    return {s, e};
}

// A break belongs to the line it ends: in "ab\ncd", offset 2 still gives the first line.
Span line(const Chars& c, int o, bool with_break) {
    int n = c.n();
    int s = std::min(o, n);
    while (s > 0 && c.cps[std::size_t(s - 1)] != '\n') --s;
    int e = n;
    if (o < n)
        for (int i = o; i < n; ++i)
            if (c.cps[std::size_t(i)] == '\n') {
                // For "ab\ncd" at 1 the end is 3 with the break and 2 without it.
                e = with_break ? i + 1 : i;
                break;
            }
    return {s, e};
}

// At the count the span is empty and sits at the end; the last character is not repeated.
Span character(const Chars& c, int o) {
    int n = c.n();
    if (n == 0) return {0, 0};
    if (o < n) return {o, o + 1};
    return {n, n};
}

}  // namespace

// Counts the characters that start before the byte. A byte on a character's start gives that
// character's index, and one inside a character counts it: in "aé", byte 2 gives 2. Offsets past
// the end give the count.
int char_at(std::string_view text, std::int64_t byte_offset) {
    if (byte_offset < 1 || text.empty()) return 0;
    Chars c = chars_of(text);
    int k = 0;
    while (k < c.n() && std::int64_t(c.starts[std::size_t(k)]) < byte_offset) ++k;
    return k;
}

// Takes the bounds in either order and clamps them, so 3 and 1 cut the same piece as 1 and 3.
std::string slice_chars(std::string_view text, std::int64_t a, std::int64_t b) {
    Chars c = chars_of(text);
    auto bound = [&](std::int64_t v) { return std::size_t(std::clamp<std::int64_t>(v, 0, c.n())); };
    std::size_t lo = bound(std::min(a, b)), hi = bound(std::max(a, b));
    return std::string(text.substr(c.starts[lo], c.starts[hi] - c.starts[lo]));
}

// Finds the run around the offset whose characters are all word characters or all not, so between
// words it returns the gap: "foo, bar" at 3 gives 3 to 5.
std::pair<int, int> word_bounds(std::string_view text, std::int64_t offset) {
    Chars c = chars_of(text);
    int n = c.n();
    if (n == 0) return {0, 0};
    // An offset at the count reads the last character, so the end of the text still yields the
    // last run.
    int i = int(std::clamp<std::int64_t>(offset, 0, n - 1));
    bool cls = word_char(c.cps[std::size_t(i)]);
    int s = i, e = i;
    while (s > 0 && word_char(c.cps[std::size_t(s - 1)]) == cls) --s;
    while (e < n && word_char(c.cps[std::size_t(e)]) == cls) ++e;
    return {s, e};
}

// Cuts out exactly the unit at the offset. An unknown granularity gives an empty piece at 0.
Text_Piece piece(std::string_view text, std::int64_t offset, std::int64_t granularity) {
    Chars c = chars_of(text);
    int o = int(std::clamp<std::int64_t>(offset, 0, c.n()));
    Span sp;
    switch (granularity) {
        case 0:
            sp = character(c, o);
            break;
        case 1: {
            auto [s, e] = word_bounds(text, o);
            sp = {s, e};
            break;
        }
        case 2:
            sp = sentence(c, o);
            break;
        case 3:
        // Both kinds give the line without its break.
        case 4:
            sp = line(c, o, false);
            break;
        default:
            return {};
    }
    return {slice_chars(text, sp.start, sp.end), sp.start, sp.end};
}

// Numbers its kinds differently from piece(): 3 is a sentence here and a line there, so the two
// can't be swapped. Word pieces also take in the separators on one side.
Text_Piece piece_bounded(std::string_view text, std::int64_t offset, std::int64_t boundary) {
    Chars c = chars_of(text);
    int n = c.n();
    int o = int(std::clamp<std::int64_t>(offset, 0, n));
    // A line break doesn't count, which keeps a word from drawing in separators across lines.
    auto separator = [&](int i) {
        std::int32_t cp = c.cps[std::size_t(i)];
        return !word_char(cp) && cp != '\n';
    };
    Span sp;
    switch (boundary) {
        case 0:
            sp = character(c, o);
            break;
        // Extends forward: "foo, bar" at 0 starts as 0 to 3 and grows to 5.
        case 1: {
            auto [s, e] = word_bounds(text, o);
            while (e < n && separator(e)) ++e;
            sp = {s, e};
            break;
        }
        // Extends backward: "foo, bar" at 5 starts as 5 to 8 and its start moves to 3.
        case 2: {
            auto [s, e] = word_bounds(text, o);
            while (s > 0 && separator(s - 1)) --s;
            sp = {s, e};
            break;
        }
        case 3:
        case 4:
            sp = sentence(c, o);
            break;
        case 5:
            sp = line(c, o, false);
            break;
        case 6:
            sp = line(c, o, true);
            break;
        default:
            return {};
    }
    return {slice_chars(text, sp.start, sp.end), sp.start, sp.end};
}

// Answers one call by its member name, or returns nothing for a name it doesn't know. The text is
// fetched anew on each call, and all offsets in a reply are worked out from that one copy.
std::optional<std::vector<dbus::Value>> text_iface(const Bridge& b, const dbus::Message& m, std::uint64_t id) {
    Text_Info t;
    bool has = b.text && b.text(b.user_data, id, t);
    // The provider may have filled t before returning false; clearing it makes the count 0 for
    // everything below.
    if (!has) t = {.caret = 0};
    Chars c = chars_of(t.text);
    int n = c.n();
    using Values = std::vector<dbus::Value>;
    // The offsets stay right for the text sent, since sendable() replaces one character with one.
    auto answer = [](const Text_Piece& p) {
        return Values{dbus::Value(sendable(p.text)), dbus::Value(std::int32_t{p.start}),
                      dbus::Value(std::int32_t{p.end})};
    };
    const std::string& k = m.member;
    if (k == "GetText") {
        if (!has) return Values{dbus::Value(std::string())};
        std::int64_t start = arg(m, 0), end = arg(m, 1);
        // A negative end means the end of the text; other reversed pairs are put in order by
        // slice_chars().
        if (end < 0) end = n;
        return Values{dbus::Value(sendable(slice_chars(t.text, start, end)))};
    }
    if (k == "GetCharacterCount") return Values{dbus::Value(std::int32_t{n})};
    if (k == "GetCaretOffset") {
        int at = has && !t.text.empty() && t.caret >= 1 ? char_at(t.text, t.caret) : 0;
        return Values{dbus::Value(std::int32_t{at})};
    }
    if (k == "SetCaretOffset") {
        if (!has || !b.set_caret) return Values{dbus::Value(false)};
        std::int64_t index = std::clamp<std::int64_t>(arg(m, 0), 0, n);
        // Back to bytes for the provider: in "héllo wörld" index 2 becomes byte 3, and 50, clamped
        // to 11, becomes 13.
        int byte = int(c.starts[std::size_t(index)]);
        return Values{dbus::Value(b.set_caret(b.user_data, id, byte))};
    }
    if (k == "GetTextAtOffset") return answer(piece_bounded(t.text, arg(m, 0), kind_arg(m)));
    if (k == "GetTextBeforeOffset") {
        Text_Piece at = piece_bounded(t.text, arg(m, 0), kind_arg(m));
        // The character just before the piece picks the previous one; at the start of the text
        // this lands on the same piece again.
        return answer(piece_bounded(t.text, std::max(at.start - 1, 0), kind_arg(m)));
    }
    if (k == "GetTextAfterOffset") {
        Text_Piece at = piece_bounded(t.text, arg(m, 0), kind_arg(m));
        // The end is the first character past the piece. At the end of the text word kinds give
        // the last word again, while the character kind gives an empty piece.
        return answer(piece_bounded(t.text, std::min(at.end, n), kind_arg(m)));
    }
    if (k == "GetStringAtOffset") return answer(piece(t.text, arg(m, 0), kind_arg(m)));
    if (k == "GetCharacterAtOffset") {
        std::int64_t i = arg(m, 0);
        std::int32_t cp = i >= 0 && i < n ? c.cps[std::size_t(i)] : 0;
        return Values{dbus::Value(cp)};
    }
    if (k == "GetNSelections") return Values{dbus::Value(std::int32_t{has && t.sel_start != t.sel_end ? 1 : 0})};
    if (k == "GetSelection") {
        // The provider's selection may run backwards: bytes 8 and 1 in "héllo wörld" are
        // characters 7 and 1, sent as 1 and 7.
        int a = char_at(t.text, t.sel_start), z = char_at(t.text, t.sel_end);
        return Values{dbus::Value(std::int32_t{std::min(a, z)}), dbus::Value(std::int32_t{std::max(a, z)})};
    }
    if (k == "AddSelection" || k == "RemoveSelection" || k == "SetSelection" || k == "ScrollSubstringTo" ||
        k == "ScrollSubstringToPoint")
        return Values{dbus::Value(false)};
    if (k == "GetAttributes" || k == "GetAttributeRun" || k == "GetDefaultAttributes" ||
        k == "GetDefaultAttributeSet" || k == "GetAttributeValue") {
        // The offset in characters, to the byte the provider reads; past the end, the last character.
        Text_Attrs attrs;
        // The inner maximum keeps the upper limit at 0 for an empty text, since a clamp needs its
        // limits in order. Calls without an offset ask at the first character.
        const std::int64_t at = std::clamp<std::int64_t>(arg(m, 0), 0, std::max(n - 1, 0));
        const bool got = has && b.text_attrs && b.text_attrs(b.user_data, id, int(c.starts[std::size_t(at)]), attrs);
        // Also drops whatever a failed call left behind. The end is in bytes, like the provider's,
        // and is converted below.
        if (!got) attrs = {.end = int(t.text.size())};
        const auto dict = [](const std::vector<std::pair<std::string, std::string>>& pairs, const auto& keep) {
            dbus::Dict d{.key_sig = "s", .value_sig = "s"};
            for (const auto& [key, value] : pairs)
                if (keep(key, value)) d.entries.push_back({dbus::Value(key), dbus::Value(value)});
            return dbus::Value(std::move(d));
        };
        const auto all = [](const std::string&, const std::string&) { return true; };
        if (k == "GetDefaultAttributes" || k == "GetDefaultAttributeSet") return Values{dict(attrs.defaults, all)};
        if (k == "GetAttributeValue") {
            const std::string_view name = m.body.size() > 1 ? dbus::as_string(m.body[1]).value_or("") : "";
            for (const auto& [key, value] : attrs.run)
                if (key == name) return Values{dbus::Value(value)};
            return Values{dbus::Value(std::string())};
        }
        // Without the defaults: what the stretch has that the object as a whole doesn't.
        const bool defaults =
            k == "GetAttributeRun" && m.body.size() > 1 && dbus::as<bool>(m.body[1]) && *dbus::as<bool>(m.body[1]);
        // Key and value must both match a default to be dropped: weight 700 stays against a
        // default of 400, while an equal family name goes.
        const auto own = [&](const std::string& key, const std::string& value) {
            return defaults || std::ranges::find(attrs.defaults, std::pair{key, value}) == attrs.defaults.end();
        };
        return Values{dict(attrs.run, own), dbus::Value(std::int32_t{char_at(t.text, attrs.start)}),
                      dbus::Value(std::int32_t{char_at(t.text, attrs.end)})};
    }
    if (k == "GetCharacterExtents") {
        std::int64_t i = arg(m, 0);
        bool inside = has && i >= 0 && i <= n;
        // One character wide inside the text; at the count the range is empty, and range_box()
        // then measures the caret's place.
        return box_values(b, id, inside ? range_box(b, id, c, i, i + (i < n)) : std::nullopt, coords_arg(m));
    }
    if (k == "GetRangeExtents") {
        std::int64_t a = arg(m, 0), z = arg(m, 1);
        // Must come before the ordering below, or -1 would be taken as the lower bound.
        if (z < 0) z = n;
        return box_values(b, id, has ? range_box(b, id, c, std::min(a, z), std::max(a, z)) : std::nullopt,
                          coords_arg(m));
    }
    if (k == "GetOffsetAtPoint") {
        // The point in the coordinates asked, moved into the object's window.
        int byte = -1;
        bool found = false;
        if (has && b.offset_at) {
            auto [dx, dy] = coordinate_shift(b, id, node_of(b, id), coords_arg(m));
            // The reverse of box_values(): the shift is subtracted. With the window at (100, 50),
            // screen point (115, 60) becomes (15, 10).
            const std::int64_t x = arg(m, 0) - dx, y = arg(m, 1) - dy;
            // Checked before narrowing, so a far-off point finds nothing instead of wrapping onto
            // some character.
            if (x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX)
                found = b.offset_at(b.user_data, id, std::int32_t(x), std::int32_t(y), byte) && byte >= 0 &&
                        std::size_t(byte) < t.text.size();
        }
        return Values{dbus::Value(std::int32_t{found ? char_at(t.text, byte) : -1})};
    }
    // Ranges of (start, end, text, data), as readers' libraries read them.
    if (k == "GetBoundedRanges") return Values{dbus::Value(dbus::Array{.sig = "(iisv)"})};
    return std::nullopt;
}

}  // namespace atspi
