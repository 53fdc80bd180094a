// The page of a Debian package file opened with the store: what it is, whether it can go on
// this computer and what installing it does, its facts, and its install button or progress.
#include <format>

#include "apps/veska_store/view/view.hpp"
#include "veska/theme/theme_icons.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_store {

namespace {

using veska::Align;
using veska::Space_Token;
using veska::Text_Role;

// "/tmp/x/hello_1.0_arm64.deb" gives "hello_1.0_arm64.deb". A path without a slash comes back
// whole; an empty one, or one ending in a slash, gives ".".
std::string_view last_element(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name.empty() ? std::string_view(".") : name;
}

// The order of the tests matters. A package that doesn't fit is reported before anything else, and
// newer is read only once installed is known to be set, since it compares the file with the
// installed version: negative is older, 0 the same, positive newer.
std::string verdict(const msg::Deb_Ready& d) {
    if (!d.fits)
        return std::format("It's made for {} computers, and this one isn't: it can't be installed here.", d.arch);
    if (d.installed.empty()) return "It isn't installed yet.";
    if (d.newer == 0) return std::format("Version {} is installed already: Install puts it in again.", d.version);
    if (d.newer < 0)
        return std::format("It's older than the installed version, {}: Install goes back to {}.", d.installed,
                           d.version);
    return std::format("It updates the installed version, {}, to {}.", d.installed, d.version);
}

// The file's operation while it waits or runs, else its install button when it can go on.
void deb_actions(const State& s, Ui& ui) {
    const msg::Deb_Ready& d = s.deb;
    // The column is built even when neither branch below puts anything in it, so its end call
    // always has a match.
    veska::column(ui, {.gap = Space_Token::sm, .align = Align::End, .width = 260}, 3);
    // A package file's operation is found under "deb:" followed by its path, so the operation's
    // app must hold exactly that string.
    if (const Op* op = op_for(s, "deb:" + d.path)) {
        const std::string words = op->running ? what_words(*op) + "\u2026" : std::string("Waiting\u2026");
        veska::text(ui, words, {.key = 1});
        veska::progress(ui, float(op->percent) / 100.0f, words, 240, 0, !op->running, 2);
        if (op->running && !op->what.empty())
            veska::text(ui, op->what,
                        {.role = Text_Role::Caption, .muted = true, .nowrap = true, .ellipsis = veska::Ellipsis::End,
                         .key = 3});
    } else if (!d.pkg.empty() && d.err.empty() && d.fits) {
        // Only a newer file is called an update. With 2.0 installed, a file of 1.0 or of 2.0
        // itself says "Install anyway".
        const char* label = d.installed.empty() ? "Install" : d.newer > 0 ? "Update" : "Install anyway";
        veska::button(ui, label, veska::box_msg(Msg{msg::Deb_Install{}}), {.icon = veska::Icon::Download, .key = 4});
    }
    veska::end(ui);
}

}  // namespace

// The page has three states: still reading, failed to read, and ready. The first two return early,
// and each must close the scroll it is in before it does.
void deb_page(const State& s, Ui& ui) {
    const msg::Deb_Ready& d = s.deb;
    const veska::Theme& th = ui.tree.theme;
    veska::scroll(ui, {.gap = Space_Token::lg, .padding = 24.0f, .align = veska::Align::Stretch, .flex = 1}, 0xDEB);
    // Back is left out when s.back is this very page, as there is no other page to return to.
    if (s.back != Show::Deb) {
        veska::row(ui, {}, 1);
        veska::button(ui, "Back", veska::box_msg(Msg{msg::Go_Back{}}),
                      {.variant = veska::Button_Variant::Ghost, .icon = veska::Icon::Chevron_Left, .key = 1});
        veska::end(ui);
    }
    // Neither a package name nor an error means the file is still being read; one of the two has
    // to be set for the page to go further.
    if (d.pkg.empty() && d.err.empty()) {
        veska::spinner(ui, 24, "Reading the package", 2);
        veska::end(ui);
        return;
    }
    veska::row(ui, {.gap = Space_Token::lg, .align = Align::Center}, 3);
    veska::theme_icon(ui, "application-vnd.debian.binary-package", 96, {}, veska::Icon::Archive, 1);
    veska::column(ui, {.gap = Space_Token::xs, .align = Align::Stretch, .flex = 1}, 2);
    // A file that couldn't be read may have no package name, so its file name becomes the
    // headline: "/tmp/broken.deb" shows "broken.deb".
    veska::text(ui, !d.pkg.empty() ? std::string_view(d.pkg) : last_element(d.path),
                {.role = Text_Role::Headline, .key = 1});
    if (!d.summary.empty()) veska::text(ui, d.summary, {.muted = true, .key = 2});
    veska::text(ui, last_element(d.path), {.role = Text_Role::Caption, .muted = true, .key = 3});
    veska::end(ui);
    // Called while the row is still open, which puts the actions to the right of the names.
    deb_actions(s, ui);
    veska::end(ui);
    // An error ends the page here, before the verdict and the details, whose fields may be empty
    // then. deb_actions offers no install button in this case either.
    if (!d.err.empty()) {
        veska::text(ui, std::format("This can't be installed: {}", d.err), {.color = th.color.danger, .key = 4});
        veska::end(ui);
        return;
    }
    veska::text(ui, verdict(d), {.key = 5});
    // A failed attempt doesn't end the page: deb_actions doesn't look at failed, so the button
    // stays and the install can be tried again.
    if (!d.failed.empty())
        veska::text(ui, std::format("It wasn't installed: {}", d.failed), {.color = th.color.danger, .key = 6});
    veska::text(ui,
                "This package doesn't come from Debian or Tanvo. Install it only if you trust where you got it: it "
                "runs as the system, and it isn't kept up to date for you.",
                {.role = Text_Role::Caption, .muted = true, .key = 7});
    // paragraphs gives its column a key of its own, far from the small numbers used here.
    if (!d.description.empty()) paragraphs(ui, d.description);
    veska::text(ui, "Details", {.role = Text_Role::Title, .key = 8});
    veska::column(ui, {.gap = Space_Token::xs, .align = Align::Stretch}, 9);
    // Shared by the fact calls below as the source of their row keys; facts with an empty value
    // are skipped without using a number.
    int n = 0;
    fact(ui, n, "Version", d.version);
    // Debian marks packages that don't depend on the processor as "all"; any other value is named,
    // as in "arm64 computers".
    fact(ui, n, "For", d.arch == "all" ? std::string("any computer") : std::format("{} computers", d.arch));
    fact(ui, n, "Takes up", d.size);
    fact(ui, n, "Made by", d.maintainer);
    fact(ui, n, "Website", d.homepage);
    fact(ui, n, "File", d.path);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace veska_store
