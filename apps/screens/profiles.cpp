/*
 * Edits a text of named sections, each holding the output commands of one screen layout.
 * `parse_profiles` splits the text into the lines before the first section and the sections
 * themselves, and the editing functions write those pieces back in a new order. The parsed lines
 * are views, so the text must outlive the `Profiles` made from it. Two layouts count as the same
 * when they name the same screens with the same on and off states; positions and modes play no
 * part. `record_layout` relies on that to replace an older record of the current screens.
 */
#include "apps/screens/profiles.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace screens {

namespace {

std::string_view trim(std::string_view s) {
    const char* blanks = " \t\n\r\f\v";
    std::size_t a = s.find_first_not_of(blanks);
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    const char* blanks = " \t\n\r\f\v";
    std::size_t i = 0;
    while (true) {
        i = s.find_first_not_of(blanks, i);
        if (i == std::string_view::npos) break;
        std::size_t j = s.find_first_of(blanks, i);
        out.push_back(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
        if (j == std::string_view::npos) break;
        i = j;
    }
    return out;
}

void put_section(std::string& out, std::string_view name, std::span<const std::string_view> lines) {
    // Each line gets its newline back here, so a last line that had none gains one when the text
    // is rewritten.
    out.append("[").append(name).append("]\n");
    for (std::string_view l : lines) out.append(l).append("\n");
}

void put_head(std::string& out, const Profiles& p) {
    for (std::string_view l : p.head) out.append(l).append("\n");
}

}  // namespace

Profiles parse_profiles(std::string_view text) {
    Profiles p;
    Profile* open = nullptr;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        // Without a newline left, `nl` is npos and substr takes the whole rest, so an unfinished
        // last line is still read.
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        // Carriage returns are dropped here and not written back, so a rewritten text has plain
        // newlines.
        if (line.ends_with('\r')) line.remove_suffix(1);
        std::string_view t = trim(line);
        // Only the test and the name use the trimmed text; other lines are stored with their
        // blanks. "[ Desk ]" opens a section named "Desk".
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            p.list.push_back({trim(t.substr(1, t.size() - 2)), {}});
            // Taken anew after each push, because a growing list may move its elements and leave
            // the old pointer dangling.
            open = &p.list.back();
        } else if (open) {
            open->lines.push_back(line);
        } else {
            p.head.push_back(line);
        }
    }
    return p;
}

std::vector<Profile_Screen> profile_screens(const Profile& p) {
    std::vector<Profile_Screen> out;
    for (std::string_view line : p.lines) {
        std::vector<std::string_view> w = words(line);
        // A screen needs at least one word after its name, so a bare "output DP-1" does not count.
        if (w.size() < 3 || w[0] != "output") continue;
        const bool on = std::find(w.begin() + 2, w.end(), "enable") != w.end();
        auto it = std::find_if(out.begin(), out.end(), [&](const Profile_Screen& s) { return s.name == w[1]; });
        if (it == out.end())
            out.push_back({w[1], on});
        else
            it->enabled = it->enabled || on;
    }
    return out;
}

namespace {

// "NAME=true" for each screen, sorted; a name that stands for one of `outs` is written as
// that screen's key, so a connector name and a key of one screen compare equal.
std::vector<std::string> layout_keys(const Profile& p, std::span<const Output> outs) {
    std::vector<std::string> k;
    for (const Profile_Screen& s : profile_screens(p)) {
        const Output* o = find(outs, s.name);
        // A name that matches no screen of `outs` is compared as it is written.
        k.push_back((o ? token(*o, outs) : std::string(s.name)) + (s.enabled ? "=true" : "=false"));
    }
    // Sorting makes the order of the lines irrelevant to the comparison.
    std::sort(k.begin(), k.end());
    return k;
}

}  // namespace

bool same_layout(const Profile& a, const Profile& b) {
    // With no screens to look names up in, a connector name and a key of the same screen count as
    // different.
    return layout_keys(a, {}) == layout_keys(b, {});
}

bool same_layout(const Profile& a, const Profile& b, std::span<const Output> outs) {
    return layout_keys(a, outs) == layout_keys(b, outs);
}

std::vector<std::string> profile_commands(const Profile& p) {
    std::vector<std::string> out;
    for (std::string_view line : p.lines) {
        std::string_view t = trim(line);
        if (t.starts_with("output ")) out.emplace_back(t);
    }
    return out;
}

std::string move_to_top(std::string_view text, std::size_t index) {
    Profiles p = parse_profiles(text);
    // A bad index gives the text back byte for byte, without the rewriting a valid one brings.
    if (index >= p.list.size()) return std::string(text);
    std::string out;
    // The head has to come first: written after a section, its lines would be read as part of that
    // section.
    put_head(out, p);
    put_section(out, p.list[index].name, p.list[index].lines);
    for (std::size_t i = 0; i < p.list.size(); ++i)
        if (i != index) put_section(out, p.list[i].name, p.list[i].lines);
    return out;
}

std::string remove_profile(std::string_view text, std::size_t index) {
    Profiles p = parse_profiles(text);
    std::string out;
    put_head(out, p);
    // An index past the end matches nothing, so every profile is kept.
    for (std::size_t i = 0; i < p.list.size(); ++i)
        if (i != index) put_section(out, p.list[i].name, p.list[i].lines);
    return out;
}

std::vector<std::string> layout_lines(std::span<const Output> outs) {
    std::vector<std::string> lines;
    for (const Output& o : outs) {
        std::string line = "output " + token(o, outs);
        if (!o.active) {
            lines.push_back(line + " disable");
            continue;
        }
        line += " enable";
        if (o.mode.width >= 1) {
            line += " mode " + std::to_string(o.mode.width) + "x" + std::to_string(o.mode.height);
            if (o.mode.refresh >= 1) line += "@" + rate_text(o.mode.refresh) + "Hz";
        }
        char b[96];
        std::snprintf(b, sizeof b, " position %lld %lld scale %.2f", static_cast<long long>(o.rect.x),
                      static_cast<long long>(o.rect.y), o.scale);
        line += b;
        if (!o.transform.empty() && o.transform != "normal") line += " transform " + o.transform;
        if (o.mirror == Mirror_Kind::Screen && !o.mirror_of.empty()) line += " mirror output " + o.mirror_of;
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string layout_name(std::span<const Output> outs) {
    std::string name;
    for (const Output& o : outs) {
        if (!o.active) continue;
        if (!name.empty()) name += " + ";
        name += label(o);
    }
    // A label comes from the screen: no line break of it may start a line of its own.
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return name.empty() ? "No screens" : name;
}

std::string record_layout(std::string_view text, std::span<const Output> outs) {
    Profiles p = parse_profiles(text);
    std::vector<Output> copy(outs.begin(), outs.end());
    // Finds the top left corner of the active screens, which moves to (0, 0): screens at x = 1920
    // and 3840 are recorded at 0 and 1920. With none active the starting maximum is never
    // subtracted.
    std::int64_t mx = std::numeric_limits<std::int64_t>::max(), my = mx;
    for (const Output& o : copy)
        if (o.active) mx = std::min(mx, o.rect.x), my = std::min(my, o.rect.y);
    for (Output& o : copy)
        if (o.active) o.rect.x -= mx, o.rect.y -= my;
    std::vector<std::string> lines = layout_lines(copy);
    // The views point into `lines`, which must stay unchanged until the section is written.
    std::vector<std::string_view> views(lines.begin(), lines.end());
    Profile fresh{{}, views};
    std::string name = layout_name(copy);
    const Profile* same = nullptr;
    // The first match passes on its name, so a profile named by hand keeps that name when its
    // layout is recorded again.
    for (const Profile& q : p.list)
        if (same_layout(q, fresh, outs)) {
            same = &q;
            break;
        }
    if (same) name = std::string(same->name);
    std::string out;
    put_head(out, p);
    put_section(out, name, views);
    // Drops each profile with this layout, not just the one that gave the name, so duplicates
    // collapse into the new record on top.
    for (const Profile& q : p.list)
        if (!same_layout(q, fresh, outs)) put_section(out, q.name, q.lines);
    return out;
}

}  // namespace screens
