/*
 * Runs the store from the command line, without a window. The first word picks the path: the three
 * catalogue modes load the apps, mark what is installed, print a summary and then list some of
 * them, while the Flatpak mode turns a verb and a ref into one run with progress lines. Results go
 * to standard output; usage and reasons for an empty catalogue go to standard error. The exit code
 * is 0 for success, 1 for a Flatpak run that did not end as done and 2 for wrong usage.
 */
#include "apps/veska_store/cli/cli.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>

#include "apps/veska_store/catalog/catalog.hpp"
#include "apps/veska_store/flathub/flathub.hpp"
#include "apps/veska_store/flatpak/flatpak.hpp"
#include "apps/veska_store/installed/marks.hpp"
#include "apps/veska_store/search/search.hpp"

namespace veska_store {

namespace {

constexpr const char* USAGE =
    "tanvo-store: --dump [N] | --search WORDS | --explore | --flatpak install|remove|update REF | --flatpak "
    "update-all\n";

// Prints one app as a row of fields parted by tabs. An app in both sources shows its Debian
// package, since the ref is used only where there is no package.
void line(const App& a) {
    bool deb = a.has_source(Source::Debian), flat = a.has_source(Source::Flathub);
    const char* sources = deb && flat ? "Debian+Flathub" : flat ? "Flathub" : "Debian";
    const std::string& what = !a.pkg.empty() ? a.pkg : a.ref;
    // An update on either side hides the plain installed mark.
    const char* mark = a.deb_upgradable || a.flat_upgradable ? "update"
                       : a.deb_installed || a.flat_installed ? "installed"
                                                             : "";
    std::printf("%s\t%s\t%s\t%s\t%s\t%zu shots\t%s\n", a.id.c_str(), a.name.c_str(), sources, what.c_str(), mark,
                a.screenshots.size(), a.summary.c_str());
}

// Loading comes before the marks, which are set on the loaded apps, and both come before the
// counting. The three clock readings time these two steps apart.
int catalogue_mode(const std::vector<std::string_view>& args) {
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    Catalog cat = catalog_load(flathub_dir());
    auto t1 = clock::now();
    marks_apply(cat, marks_read());
    auto t2 = clock::now();
    std::int64_t deb = 0, flat = 0, both = 0, installed = 0;
    for (const App& a : cat.apps) {
        // A bool adds 0 or 1. An app from both sources is in all three counts, so with 3 from
        // Debian, 2 from Flathub and 1 from both there are 4 apps.
        deb += a.has_source(Source::Debian);
        flat += a.has_source(Source::Flathub);
        both += a.has_source(Source::Debian) && a.has_source(Source::Flathub);
        installed += a.deb_installed || a.flat_installed;
    }
    std::printf("%zu apps: %lld from Debian, %lld from Flathub, %lld from both; %lld installed (read in %s, state in %s)\n",
                cat.apps.size(), static_cast<long long>(deb), static_cast<long long>(flat),
                static_cast<long long>(both), static_cast<long long>(installed), short_duration(t1 - t0).c_str(),
                short_duration(t2 - t1).c_str());
    // Goes to standard error, so the list on standard output stays clean for a pipe.
    for (const std::string& why : empty_reasons(cat, {}, false)) std::fprintf(stderr, "tanvo-store: %s\n", why.c_str());
    auto at = [&](std::int64_t i) -> const App& { return cat.apps[static_cast<std::size_t>(i)]; };
    if (args[0] == "--explore") {
        for (std::int64_t i : explore_picks(cat.apps, 30)) line(at(i));
    } else if (args[0] == "--search") {
        std::string words;
        // The shell has split the words; they are joined again with single spaces to make one
        // query.
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (i > 1) words += ' ';
            words += args[i];
        }
        auto found = search(cat.apps, words);
        std::printf("%zu found for \u201c%s\u201d\n", found.size(), words.c_str());
        // Shows the first 15 at most, while the line above gives the full count.
        for (std::size_t i = 0; i < found.size() && i < 15; ++i) line(at(found[i]));
    } else {
        std::size_t n = cat.apps.size();
        if (args.size() > 1) {
            long long want = 0;
            auto [end, ec] = std::from_chars(args[1].data(), args[1].data() + args[1].size(), want);
            // The number counts only if the whole word was read. For 5x, or a number too large,
            // all apps are listed; a negative one lists none, and one above the number of apps is
            // cut to it.
            if (ec == std::errc{} && end == args[1].data() + args[1].size())
                n = want < 0 ? 0 : std::min<std::size_t>(n, static_cast<std::size_t>(want));
        }
        for (std::size_t i = 0; i < n; ++i) line(cat.apps[i]);
    }
    return 0;
}

// Called by the Flatpak run for each step. The first argument is the context pointer, which is
// null here and not used. A ref in the text is shortened to its ID.
void print_progress(void*, int percent, const char* text) {
    std::string_view t = flatpak_id(text);
    // The view may end before the string does, so its length is given to printf.
    std::printf("%3d%%  %.*s\n", percent, static_cast<int>(t.size()), t.data());
    // Output to a pipe is buffered, and without this the steps would show up late.
    std::fflush(stdout);
}

// The arguments still begin with --flatpak, so the verb is at 1 and the ref at 2. Wrong usage
// returns 2 before anything is run.
int cli_flatpak(const std::vector<std::string_view>& args) {
    if (args.size() < 2) {
        std::fputs("tanvo-store --flatpak install|remove|update REF | update-all\n", stderr);
        return 2;
    }
    std::string_view verb = args[1];
    // Needs no start value: each branch below sets it or returns.
    Fp_Kind kind;
    if (verb == "install")
        kind = Fp_Kind::Install;
    else if (verb == "remove")
        kind = Fp_Kind::Uninstall;
    else if (verb == "update")
        kind = Fp_Kind::Update;
    else if (verb == "update-all")
        kind = Fp_Kind::Update_All;
    else {
        std::fputs("tanvo-store: install, remove, update or update-all\n", stderr);
        return 2;
    }
    std::string_view ref;
    // An update of everything needs no ref, so it stays empty.
    if (kind != Fp_Kind::Update_All) {
        if (args.size() < 3) {
            std::fputs("tanvo-store: which ref? (app/ID/x86_64/stable)\n", stderr);
            return 2;
        }
        ref = args[2];
    }
    Fp_Outcome r = flatpak_run(kind, ref, true, print_progress, nullptr);
    std::string_view name = fp_result_name(r.result);
    std::printf("%.*s %s\n", static_cast<int>(name.size()), name.data(), r.msg.c_str());
    return r.result == Fp_Result::Done ? 0 : 1;
}

}  // namespace

// Picks the largest unit that gives at least 1 and shows up to four digits: 1234567 ns prints as
// 1.235ms. The unit is chosen before rounding, so 999999 ns prints as 1000µs.
std::string short_duration(std::chrono::nanoseconds d) {
    double ns = static_cast<double>(d.count());
    char buf[32];
    if (ns < 1e3)
        std::snprintf(buf, sizeof buf, "%.0fns", ns);
    else if (ns < 1e6)
        std::snprintf(buf, sizeof buf, "%.4g\u00b5s", ns / 1e3);
    else if (ns < 1e9)
        std::snprintf(buf, sizeof buf, "%.4gms", ns / 1e6);
    else
        std::snprintf(buf, sizeof buf, "%.4gs", ns / 1e9);
    return buf;
}

// Expects the arguments without the program name. The mode must be the first word; an empty list
// or an unknown word prints the usage and returns 2.
int cli(const std::vector<std::string_view>& args) {
    if (!args.empty() && (args[0] == "--dump" || args[0] == "--search" || args[0] == "--explore"))
        return catalogue_mode(args);
    if (!args.empty() && args[0] == "--flatpak") return cli_flatpak(args);
    std::fputs(USAGE, stderr);
    return 2;
}

}  // namespace veska_store
