// An app's page: its head and actions, screenshots, description, what it can reach (with
// the switches of an installed Flatpak), the files given to it and its details.
#include <algorithm>
#include <format>

#include "apps/veska_store/view/view.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/tree/containers.hpp"
#include "veska/views/list_row.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_store {

namespace {

using veska::Align;
using veska::Button_Variant;
using veska::Icon;
using veska::Space_Token;
using veska::Text_Role;

// The number follows the order of the labels in page_actions: 1 is Flathub, and any other value
// falls to Debian. The selected index given to the control there uses the same order, so the three
// change together.
Msg picked_source(const veska::Ev<std::int64_t>& ev) {
    return Msg{msg::Pick{.source = ev.value == 1 ? Pick_Source::Flathub : Pick_Source::Debian}};
}

// Shows either the progress of the app's queued operation or the buttons its installed state
// allows. The first branch closes the column and returns, so no second operation for the app can
// be started here while one stands. `index` has to lie within the catalogue, which app_page checks
// before it calls, and it goes into the messages as the app's number.
void page_actions(const State& s, Ui& ui, std::int64_t index) {
    const App& a = s.catalog->apps[std::size_t(index)];
    veska::column(ui, {.gap = Space_Token::sm, .align = Align::End, .width = 260}, 3);
    if (const Op* op = op_for(s, a.id)) {
        const std::string words =
            op->running ? what_words(*op) + "\u2026" : "Waiting: " + ostel::ucd::lower_case(what_words(*op));
        veska::text(ui, words, {.key = 1});
        // The bar takes a fraction, so 45 percent is passed as 0.45.
        veska::progress(ui, float(op->percent) / 100.0f, words, 240, 0, !op->running, 2);
        if (op->running && !op->what.empty())
            veska::text(ui, op->what,
                        {.role = Text_Role::Caption, .muted = true, .nowrap = true, .ellipsis = veska::Ellipsis::End,
                         .key = 3});
        veska::end(ui);
        return;
    }
    const bool installed = a.deb_installed || a.flat_installed;
    veska::row(ui, {.gap = Space_Token::sm}, 4);
    if (installed) {
        if (!a.desktop_id.empty())
            veska::button(ui, "Open", veska::box_msg(Msg{msg::Launch{.app = index}}), {.key = 1});
        // Goes by which copy has an upgrade, not by which is installed: with both installed and an
        // upgrade at Flathub alone, the button updates the Flathub copy. With upgrades for both,
        // Debian's comes first.
        if (a.deb_upgradable || a.flat_upgradable)
            veska::button(ui, "Update",
                          veska::box_msg(act(index, Op_Kind::Update,
                                             a.deb_upgradable ? Source::Debian : Source::Flathub)),
                          {.variant = Button_Variant::Secondary, .key = 2});
        // A protected Debian package takes the button away altogether, even with a Flathub copy
        // beside it. With both copies installed and no protection, the button removes Debian's.
        if (!(a.deb_installed && a.deb_protected))
            veska::button(ui, "Remove",
                          veska::box_msg(act(index, Op_Kind::Remove,
                                             a.deb_installed ? Source::Debian : Source::Flathub)),
                          {.variant = Button_Variant::Ghost, .key = 3});
    } else {
        // The source comes from the pick alone, without a look at what the app has, so the pick
        // must already suit the app when its page is drawn.
        veska::button(ui, "Install",
                      veska::box_msg(act(index, Op_Kind::Install,
                                         s.pick == Pick_Source::Debian ? Source::Debian : Source::Flathub)),
                      {.icon = Icon::Download, .key = 4});
    }
    veska::end(ui);
    // `has` is a set of bits, one for each source. Comparing it with both together offers the
    // choice only to an app that can come from either; one with a single source gets just the
    // button.
    if (!installed && a.has == (source_bit(Source::Debian) | source_bit(Source::Flathub))) {
        static constexpr std::string_view sources[] = {"Debian", "Flathub"};
        veska::segmented(ui, s.pick == Pick_Source::Flathub ? 1 : 0, sources, veska::handler_fn(picked_source),
                         {.label = "Install from", .key = 5});
        veska::text(ui,
                    s.pick == Pick_Source::Debian ? "Updated with the system, with its security fixes."
                                                  : "The newest version, in a sandbox of its own.",
                    {.role = Text_Role::Caption, .muted = true, .key = 6});
    }
    veska::end(ui);
}

// Compares whole keys, so a narrower one, such as a single folder, gets no words. An empty answer
// means there is nothing to warn of, and the caller tests for that. The views returned point at
// literals and stay valid after the call.
std::string_view warning_of(std::string_view key) {
    if (key == "filesystems=host" || key == "filesystems=home")
        return "It can read and change all your files: its sandbox doesn't keep it from them.";
    if (key == "sockets=system-bus" || key == "sockets=session-bus" || key == "talk=org.freedesktop.Flatpak")
        return "It can run programs outside its sandbox: it's hardly sandboxed at all.";
    return {};
}

void muted(Ui& ui, std::string_view text, std::uint64_t key, Text_Role role = Text_Role::Body) {
    veska::text(ui, text, {.role = role, .muted = true, .key = key});
}

// Goes from waiting for an answer, through having had none, to the list itself: switches for an
// installed Flatpak, plain lines for one that isn't installed. The switches only send messages;
// what they show comes from the state at the next drawing.
void perms_section(const State& s, Ui& ui, const App& a) {
    const veska::Theme& th = ui.tree.theme;
    const std::string_view flat = flatpak_id(a.ref);
    veska::column(ui, {.gap = Space_Token::sm, .align = Align::Stretch}, 0x9E47);
    veska::text(ui, "What it can reach", {.role = Text_Role::Title, .key = 1});
    const Perms_State& p = s.perms;
    // The state holds the permissions of one app at a time, so the id is compared as well: without
    // that, the page would show the last app's permissions until this one's arrive.
    if (!p.loaded || p.id != flat) {
        muted(ui, a.flat_installed ? "\u2026" : "Asking Flathub\u2026", 2);
    } else if (p.own.empty()) {
        muted(ui, "Flathub didn't say (it may be offline).", 2);
    } else {
        const std::vector<Perm> rows = perms_now(p);
        // At most one warning is drawn, for the first row that is on, risky and has words for it.
        // A permission switched off no longer counts, so the warning can go, or give way to
        // another row's, after a switch.
        for (const Perm& r : rows)
            if (std::string_view w = warning_of(r.key); r.on && r.risky && !w.empty()) {
                veska::row(ui, {.gap = Space_Token::sm, .padding = Space_Token::md, .align = Align::Center,
                                .bg = th.color.surface_high, .radius = th.radius.md},
                           3);
                veska::icon(ui, Icon::Triangle_Alert, {.size = 18, .color = th.color.warning, .key = 1});
                veska::text(ui, w, {.flex = 1, .key = 2});
                veska::end(ui);
                break;
            }
        // `own` isn't empty here, so an empty list is a real answer: the app's permissions were
        // read and none needs a line. The missing answer was dealt with above.
        if (rows.empty())
            muted(ui,
                  "Nothing outside its sandbox beyond what every app has: its own window, and your screen's graphics.",
                  4);
        if (a.flat_installed) {
            veska::column(ui, {.gap = 2.0f, .align = Align::Stretch}, 5);
            // The message carries the row's place and the state wanted, not a bare flip: a click
            // on the third row while it is on sends index 2 with `on` false. The place counts in
            // the order of perms_now, so whoever handles the message has to count in that order
            // too.
            for (std::size_t i = 0; i < rows.size(); ++i)
                veska::list_row(ui, rows[i].text,
                                {.on_click = veska::box_msg(Msg{msg::Perm_Toggle{.index = std::int64_t(i),
                                                                                 .on = !rows[i].on}}),
                                 .icon = rows[i].icon,
                                 .detail = rows[i].asked ? std::string_view() : "You allowed this",
                                 .end = veska::Row_End::Switch,
                                 .on = rows[i].on,
                                 .disabled = p.busy,
                                 .key = i + 1});
            // These rows share the message of the list above, so their places start at 1000: the
            // third one sends 1002. The two ranges stay apart as long as the first list has no
            // more than 1000 rows. The keys from 0x5000 keep the rows apart within the column in
            // the same way.
            const std::vector<Perm> asked = perms_asked(p);
            if (!asked.empty()) muted(ui, "It asked, while running", 0x4000, Text_Role::Caption);
            for (std::size_t j = 0; j < asked.size(); ++j)
                veska::list_row(ui, asked[j].text,
                                {.on_click = veska::box_msg(Msg{msg::Perm_Toggle{.index = 1000 + std::int64_t(j),
                                                                                 .on = !asked[j].on}}),
                                 .icon = asked[j].icon,
                                 .end = veska::Row_End::Switch,
                                 .on = asked[j].on,
                                 .disabled = p.busy,
                                 .key = 0x5000 + j});
            veska::end(ui);
            // The count belongs to the app named beside it, which may be another than the one on
            // the page, so both are tested.
            if (s.grants >= 1 && s.grants_app == flat) {
                veska::row(ui, {.gap = Space_Token::md, .align = Align::Center}, 6);
                veska::icon(ui, Icon::File, {.size = 18, .color = th.color.on_surface_muted, .key = 1});
                veska::text(ui,
                            s.grants == 1 ? std::string("You've given it 1 file through an Open dialog.")
                                          : std::format("You've given it {} files through Open dialogs.", s.grants),
                            {.flex = 1, .key = 2});
                veska::button(ui, s.grants < 2 ? "Take it back" : "Take them all back",
                              veska::box_msg(Msg{msg::Grants_Take_Back{}}), {.variant = Button_Variant::Ghost, .key = 3});
                veska::end(ui);
            }
            veska::row(ui, {.gap = Space_Token::sm}, 7);
            veska::button(ui, "Allow a folder\u2026", veska::box_msg(Msg{msg::Perm_Folder{}}),
                          {.variant = Button_Variant::Secondary, .disabled = p.busy, .icon = Icon::Folder_Plus,
                           .key = 1});
            // Overrides that are nothing but white space count as none, and there is then nothing
            // to reset.
            if (!ostel::ucd::trim_white_space(p.over).empty())
                veska::button(ui, "Reset to the app's own", veska::box_msg(Msg{msg::Perm_Reset{}}),
                              {.variant = Button_Variant::Ghost, .disabled = p.busy, .key = 2});
            veska::end(ui);
            muted(ui, "Changes take effect the next time the app starts.", 8, Text_Role::Caption);
        } else {
            // Before the install there is nothing to switch, so the rows are plain icons and
            // words, with the risky ones in the danger colour. Their keys start at 0x6000, away
            // from the small fixed ones of this column.
            for (std::size_t i = 0; i < rows.size(); ++i) {
                veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 0x6000 + i);
                veska::icon(ui, rows[i].icon,
                            {.size = 18, .color = rows[i].risky ? th.color.danger : th.color.on_surface_muted,
                             .key = 1});
                veska::text(ui, rows[i].text, {.key = 2});
                veska::end(ui);
            }
            muted(ui, "Once it's installed, each of these can be turned off here.", 9, Text_Role::Caption);
        }
    }
    veska::end(ui);
}

// The map of pictures tells three cases apart: no entry means still loading, an entry without a
// usable picture gets a plain icon, and one with a height is drawn. The test of the height also
// keeps the width's division from dividing by zero.
void screenshots(const State& s, Ui& ui, const App& a) {
    const veska::Theme& th = ui.tree.theme;
    veska::scroll(ui, {.axis = veska::Axis::Row, .gap = Space_Token::md, .height = 252}, 0x5407);
    for (std::size_t i = 0; i < a.screenshots.size(); ++i) {
        const auto it = s.shots.find(a.screenshots[i]);
        if (it != s.shots.end() && it->second && it->second->height > 0) {
            veska::Image* img = it->second.get();
            veska::image(ui, img,
                         {.width = float(img->width) * 240.0f / float(img->height),
                          .height = 240,
                          .radius = th.radius.lg,
                          .label = std::format("Screenshot {} of {}", i + 1, a.name),
                          .key = i + 1});
            continue;
        }
        veska::row(ui, {.align = Align::Center, .justify = veska::Justify::Center, .width = 240.0f * 16 / 9,
                        .height = 240, .bg = th.color.surface_high, .radius = th.radius.lg},
                   i + 1);
        if (it == s.shots.end())
            veska::spinner(ui, 20, "Loading a screenshot", 1);
        else
            veska::icon(ui, Icon::Image, {.size = 32, .color = th.color.on_surface_muted, .key = 2});
        veska::end(ui);
    }
    veska::end(ui);
}

// Puts together what the catalogue knows at once and what was asked for later. The later part
// counts only when it is done and is about this app; until then its lines are left out, or the
// catalogue's value stands in.
void details(const State& s, Ui& ui, const App& a) {
    const msg::Details_Ready& d = s.details;
    const bool current = d.done && d.id == a.id;
    veska::text(ui, "Details", {.role = Text_Role::Title, .key = 0xDE7A});
    veska::column(ui, {.gap = Space_Token::xs, .align = Align::Stretch}, 0xDE7B);
    int n = 0;
    if (a.has_source(Source::Debian)) {
        fact(ui, n, "From Debian", a.pkg);
        // An installed package shows its own version, with the coming one if there is an upgrade,
        // as in "2.10 (installed; 2.12 to come)". One that isn't installed has its version from
        // the details, and an ellipsis until they are there.
        std::string version = a.deb_installed && a.deb_upgradable
                                  ? std::format("{} (installed; {} to come)", a.deb_version, a.deb_new)
                              : a.deb_installed ? std::format("{} (installed)", a.deb_version)
                              : current         ? d.deb_version
                                                : std::string("\u2026");
        fact(ui, n, "Version", version);
        if (current) {
            fact(ui, n, "Download", d.deb_download);
            fact(ui, n, "Takes up", d.deb_installed);
        }
    }
    if (a.has_source(Source::Flathub)) {
        fact(ui, n, "From Flathub", flatpak_id(a.ref));
        // The fetched version wins over the catalogue's unless it is empty. If both are empty the
        // word "(installed)" is left off too, so it doesn't stand there alone.
        const std::string& v = current && !d.flat_version.empty() ? d.flat_version : a.flat_version;
        fact(ui, n, "Version", a.flat_installed && !v.empty() ? std::format("{} (installed)", v) : v);
        if (current) {
            fact(ui, n, "Download", d.flat_download);
            fact(ui, n, "Takes up", d.flat_installed);
            fact(ui, n, "Runs on", d.flat_runtime);
            fact(ui, n, "Built", d.flat_date);
        }
        fact(ui, n, "Checked by Flathub",
             !a.verified_by.empty() ? std::format("Yes: it's published by {}", a.verified_by)
                                    : std::string("No: Flathub hasn't checked that its makers publish it"));
    }
    fact(ui, n, "Licence", a.license);
    std::string also;
    // The comma goes before each name but the first: two names a and b give "a, b".
    for (const std::string& name : a.also) also += (also.empty() ? "" : ", ") + name;
    fact(ui, n, "Also in this package", also);
    veska::end(ui);
}

}  // namespace

// Lays out the page from top to bottom for the app the state points at. With no catalogue, or a
// number outside it, nothing is drawn. That test has to stay before the first container: a return
// further down would leave containers open, while each helper closes those it opens.
void app_page(const State& s, Ui& ui) {
    if (!s.catalog || s.app < 0 || s.app >= std::int64_t(s.catalog->apps.size())) return;
    const App& a = s.catalog->apps[std::size_t(s.app)];
    veska::scroll(ui, {.gap = Space_Token::lg, .padding = 24.0f, .align = Align::Stretch, .flex = 1}, 0xA77);
    veska::row(ui, {}, 1);
    veska::button(ui, "Back", veska::box_msg(Msg{msg::Go_Back{}}),
                  {.variant = Button_Variant::Ghost, .icon = Icon::Chevron_Left, .key = 1});
    veska::end(ui);
    veska::row(ui, {.gap = Space_Token::lg, .align = Align::Center}, 2);
    app_icon(ui, a.icon, 96, 1);
    veska::column(ui, {.gap = Space_Token::xs, .align = Align::Stretch, .flex = 1}, 2);
    veska::text(ui, a.name, {.role = Text_Role::Headline, .key = 1});
    if (!a.summary.empty()) muted(ui, a.summary, 2);
    if (!a.developer.empty()) muted(ui, a.developer, 3, Text_Role::Caption);
    veska::end(ui);
    page_actions(s, ui, s.app);
    veska::end(ui);
    if (!a.screenshots.empty()) screenshots(s, ui, a);
    if (!a.description.empty()) paragraphs(ui, a.description);
    // An installed Flatpak shows its permissions whatever the pick. Otherwise they appear only
    // when Flathub is the source picked and no Debian copy is installed, since a Debian package
    // has no such list; changing the pick to Debian hides the section.
    if (a.flat_installed ||
        (a.has_source(Source::Flathub) && !a.deb_installed && s.pick == Pick_Source::Flathub))
        perms_section(s, ui, a);
    details(s, ui, a);
    if (!a.homepage.empty()) {
        veska::row(ui, {}, 3);
        veska::button(ui, "Website", veska::box_msg(Msg{msg::Open_Website{.app = s.app}}),
                      {.variant = Button_Variant::Secondary, .icon = Icon::External_Link, .key = 1});
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace veska_store
