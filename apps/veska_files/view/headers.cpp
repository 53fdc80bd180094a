// The header bars of places that are not plain folders, between the toolbar and the
// listing: the search, the rubbish bin, the network, the inside of an archive and the
// backups. Each says in one line what the place is and offers its main action.
#include <ctime>
#include <format>

#include "apps/backupwords/backupwords.hpp"
#include "apps/veska_files/look/look.hpp"
#include "apps/veska_files/places/network.hpp"
#include "apps/veska_files/paths/paths.hpp"
#include "apps/veska_files/view/view.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

namespace {

// Gives special places a bar between the toolbar and the listing. header_kind sorts the current
// window's path into a kind, header_words supplies the line for it, and location_header draws the
// bar. The bin, network and archive bars start with bar_open, which leaves its row open so that
// buttons can follow the text; the caller must end that row. The search and backup bars are drawn
// by search_bar and bk_bar, the latter taking its text from header_words and bk_bar_title.
void bar_open(veska::Ui& ui, std::string_view words, std::uint64_t key) {
    veska::row(ui, {.gap = veska::Space_Token::sm, .padding = veska::Space_Token::sm, .align = veska::Align::Center},
               key);
    veska::column(ui, {.flex = 1});
    veska::text(ui, words,
                {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true, .ellipsis = veska::Ellipsis::End});
    veska::end(ui);
}

void tip(veska::Ui& ui, veska::Node n, std::string_view words) {
    veska::tooltip(ui, n, words);
}

}  // namespace

// Search and the bin need the whole path to match, so a folder inside the bin isn't treated as the
// bin. Network, archive and backup places also match by prefix, which takes in the folders within
// them.
Header_Kind header_kind(const State& s) {
    const std::string& l = s.win->path;
    if (l == "search://") return Header_Kind::Search;
    // Without the first test an empty path would equal an empty bin_files and be taken for the
    // bin.
    if (!s.bin_files.empty() && l == s.bin_files) return Header_Kind::Bin;
    if (l == "network://" || l.starts_with("uri:")) return Header_Kind::Network;
    if (l.starts_with("archive:/")) return Header_Kind::Archive;
    if (l.starts_with("backup://")) return Header_Kind::Backup;
    return Header_Kind::None;
}

std::string header_words(const State& s) {
    const Window& w = *s.win;
    switch (header_kind(s)) {
        case Header_Kind::Bin:
            return "Restore puts things back where they were. Emptying the bin deletes them for good.";
        case Header_Kind::Network:
            return w.path == "network://" ? "Shares that are mounted, and the servers your network announces."
                                          : pretty_uri(std::string_view(w.path).substr(4));
        case Header_Kind::Archive: {
            const auto arc = arc_split(w.path);
            std::string name = arc ? std::string(base_name(arc->archive)) : std::string();
            // The name is empty when the path can't be split or the archive has no last part; a
            // dot then stands between the quotes.
            if (name.empty()) name = ".";
            return std::format("Inside \u201c{}\u201d \u2014 open anything to look at a copy; extract to keep it.", name);
        }
        case Header_Kind::Backup: {
            const auto b = bk_split(w.path);
            // A backup path without a name is the list of all backups, which gets its own text.
            if (b && b->name.empty())
                return std::format(
                    "Your backups on {}, newest first. Open one to look through your files as they were then.",
                    s.bk_name);
            return "As it was then. Open anything to look at a copy; Restore puts it back where it was, and what's "
                   "there now goes to the Rubbish Bin.";
        }
        default:
            return {};
    }
}

// Returns nothing on the list of backups, and the plain word "Backup" when the time of the open
// one isn't known. The current time is passed in, so the result depends only on the arguments.
std::string bk_bar_title(const State& s, std::int64_t now) {
    const auto b = bk_split(s.win->path);
    if (!b || b->name.empty()) return {};
    std::int64_t made = 0;
    for (const Bk_Label& l : s.bk_labels)
        if (l.name == b->name) {
            made = l.unix;
            break;
        }
    // Covers both a backup that has no label and one whose label holds no usable time, since made
    // starts at 0.
    if (made < 1) return "Backup";
    const std::string when = backupwords::when_words(made, now, backupwords::Older::Date);
    const std::string host = bk_host_of(s, b->name);
    // The computer is named only when both names are known and they differ. On "desk", a backup
    // made by "laptop" reads "Backup of laptop from" and the time; one made by "desk" leaves the
    // name out.
    if (!host.empty() && !s.host_name.empty() && host != s.host_name)
        return std::format("Backup of {} from {}", host, when);
    return "Backup from " + when;
}

// The number appears from two items up: 0 and 1 give "Restore", 3 gives "Restore 3".
std::string restore_label(std::size_t selected) {
    return selected >= 2 ? std::format("Restore {}", selected) : std::string("Restore");
}

void location_header(State& s, veska::Ui& ui) {
    const Window& w = *s.win;
    const std::size_t n = w.selection.rows.size();
    switch (header_kind(s)) {
        case Header_Kind::Search:
            search_bar(s, ui);
            return;
        case Header_Kind::Bin: {
            bar_open(ui, header_words(s), 0xB1B0);
            veska::Node r = veska::button(ui, restore_label(n), veska::box_msg(Msg(msg::Restore_Sel{})),
                                          {.variant = veska::Button_Variant::Secondary,
                                           .disabled = n == 0,
                                           .icon = veska::Icon::Undo_2,
                                           .key = 0xB1B1});
            tip(ui, r, "Put the selected items back where they were");
            // Emptying concerns the whole bin, so this button depends on the entries and not on
            // the selection, as Restore does.
            veska::button(ui, "Empty Rubbish Bin", veska::box_msg(Msg(msg::Empty_Bin_Ask{})),
                          {.variant = veska::Button_Variant::Ghost,
                           .disabled = w.entries.empty(),
                           .icon = veska::Icon::Trash,
                           .key = 0xB1B2});
            veska::end(ui);
            return;
        }
        case Header_Kind::Network:
            bar_open(ui, header_words(s), 0xB1C0);
            veska::button(ui, "Connect to server…", veska::box_msg(Msg(msg::Net_Connect_Start{})),
                          {.variant = veska::Button_Variant::Secondary, .icon = veska::Icon::Link, .key = 0xB1C1});
            veska::end(ui);
            return;
        case Header_Kind::Archive:
            bar_open(ui, header_words(s), 0xB1D0);
            veska::button(ui, "Extract all to…", veska::box_msg(Msg(msg::Extract_To_Ask{true})),
                          {.variant = veska::Button_Variant::Secondary, .icon = veska::Icon::File_Archive, .key = 0xB1D1});
            veska::end(ui);
            return;
        // bk_bar opens and closes its own containers, so there is no row to end here.
        case Header_Kind::Backup:
            bk_bar(s, ui);
            return;
        case Header_Kind::None:
            return;
    }
}

}  // namespace veska_files
