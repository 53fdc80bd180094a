// The words of the restore pages that are the welcome program's own: whose backups a
// place holds, the files put back, the lines under each restore step and the network
// connections a backup keeps.
#include "apps/backupwords/backupwords.hpp"
#include "apps/veska_welcome/core/state.hpp"

namespace veska_welcome {

namespace {

// more_text writes this prefix and note looks for it to know a count line, so both must use the
// same one. The literal is split because a hex escape takes in all the hex digits after it: the
// "a" of "and" would become part of \xa6.
constexpr std::string_view more_prefix =
    "\xe2\x80\xa6"
    "and ";  // "…and "
// The cap on lasting lines for a step. The count line comes on top, so a full step holds seven.
constexpr std::size_t shown_lines = 6;

std::string more_text(std::int64_t n) {
    // Plain digits without a thousands comma, since note reads the number back out of this text.
    return std::string(more_prefix) + std::to_string(n) + " more.";
}

// Gives "A", "A and B" or "A, B and C". parts must not be empty, as the first entry is read at
// once; the callers check that beforehand.
std::string joined_and(const std::vector<std::string>& parts) {
    std::string out = parts[0];
    for (std::size_t i = 1; i + 1 < parts.size(); ++i) out += ", " + parts[i];
    if (parts.size() > 1) out += " and " + parts.back();
    return out;
}

}  // namespace

std::string hosts_words(const std::vector<std::string>& hosts) {
    if (hosts.empty()) return "Tanvo backups";
    return "backups from " + joined_and(hosts);
}

// The first sentence is there even for 0 files; each later one is added only when its count is at
// least 1, in this fixed order.
std::string files_words(const State& s) {
    std::string out = backupwords::count_words(s.files_back) + (s.files_back == 1 ? " file" : " files") + " back" +
                      (s.files_size.empty() ? std::string() : " (" + s.files_size + ")") + ".";
    // "The other" makes sense only beside files that came back. With 28 back and 13 the same it
    // reads "The other 13 were"; with 1 the same, "The other was"; with 0 back the number stands
    // alone, as in "1 was".
    if (s.files_same >= 1) {
        const std::string n = backupwords::count_words(s.files_same);
        const char* were = s.files_same == 1 ? " was" : " were";
        out += (s.files_back == 0   ? " " + n
                : s.files_same == 1 ? std::string(" The other")
                                    : " The other " + n) +
               were + " here already, the same as in the backup.";
    }
    if (s.files_binned >= 1)
        out += " " + backupwords::count_words(s.files_binned) + (s.files_binned == 1 ? " that was" : " that were") +
               " different here went to the Rubbish Bin.";
    if (s.keyring_files >= 1)
        out += " " + backupwords::count_words(s.keyring_files) + (s.keyring_files == 1 ? " file" : " files") +
               " of the old keyring " + (s.keyring_files == 1 ? "was" : "were") +
               " left out: the saved passwords in it go into your keyring instead.";
    if (s.own_files >= 1)
        out += " " + backupwords::count_words(s.own_files) + (s.own_files == 1 ? " file" : " files") +
               " of the old computer's own " + (s.own_files == 1 ? "was" : "were") + " left out" +
               (s.own_files_what.empty() ? std::string() : ": " + s.own_files_what) + ".";
    return out;
}

// Adds a line to one step. A passing line is progress: it lasts until the step's next note,
// whatever kind that is.
void note(Step_Notes& notes, Step step, std::string_view text, bool warn, bool passing) {
    auto& lines = notes[std::size_t(step)];
    // This runs before the cap is checked, so a progress line never uses up one of the six places.
    // A passing line may itself go past the cap, even below the count line; taking it away first
    // brings the count line back to the end, where the code below looks for it.
    if (!lines.empty() && lines.back().passing) lines.pop_back();
    if (passing || lines.size() < shown_lines) {
        lines.push_back({std::string(text), warn, passing});
        return;
    }
    Step_Note& last = lines.back();
    // The count is kept nowhere but in the text: "…and 3 more." leaves "3 more.", the 3 is read
    // off and 4 written back. A warning once set stays, so a dropped warning still shows on the
    // count line.
    if (std::string_view(last.text).starts_with(more_prefix)) {
        std::string_view rest = std::string_view(last.text).substr(more_prefix.size());
        last.text = more_text(backupwords::leading_int(rest) + 1);
        last.warn = last.warn || warn;
    } else {
        lines.push_back({more_text(1), warn, false});
    }
}

// Up to shown names are written out in full and the rest counted: four names with shown at 2 give
// "A, B, and 2 more".
std::string names_words(const std::vector<std::string>& names, std::size_t shown) {
    if (names.empty()) return {};
    if (names.size() <= shown) return joined_and(names);
    std::string out;
    for (std::size_t i = 0; i < shown; ++i) out += names[i] + ", ";
    return out + "and " + backupwords::count_words(std::int64_t(names.size() - shown)) + " more";
}

std::string conn_words(std::int64_t n) {
    return n == 1 ? std::string("1 Wi-Fi or VPN connection") : std::to_string(n) + " Wi-Fi and VPN connections";
}

// Kinds with none are left out, and the order is fixed: 2 Wi-Fi, 1 VPN and 3 wired give "2 Wi-Fi
// networks, 1 VPN and 3 wired connections". nets.missing has no part in the text, so if it alone
// is set the answer is the "No" sentence.
std::string nets_words(const Nets& nets) {
    std::vector<std::string> parts;
    if (nets.wifi >= 1)
        parts.push_back(std::to_string(nets.wifi) + " Wi-Fi " + (nets.wifi == 1 ? "network" : "networks"));
    if (nets.vpn >= 1) parts.push_back(std::to_string(nets.vpn) + " " + (nets.vpn == 1 ? "VPN" : "VPNs"));
    if (nets.wired >= 1)
        parts.push_back(std::to_string(nets.wired) + " wired " + (nets.wired == 1 ? "connection" : "connections"));
    // Also keeps an empty list away from joined_and, which needs at least one part.
    if (parts.empty()) return "No Wi-Fi or VPN connections";
    return joined_and(parts);
}

Unfinished_Words unfinished_words(const backuptool::Restore_Begun& begun, std::int64_t now) {
    return {"Your restore didn't finish",
            "Putting back the backup from " + backupwords::when_words(begun.made, now) +
                " stopped before everything was back. Choose Next to carry on: what came back already stays as it "
                "is, and the rest comes back."};
}

}  // namespace veska_welcome
