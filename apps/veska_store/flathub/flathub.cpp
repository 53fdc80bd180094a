/*
 * Finds Flathub's AppStream data on disk and refreshes it by running the flatpak command. A
 * refresh lists the user's remotes, adds flathub if it is absent, then fetches unless the stored
 * file is recent enough. The job wrapper does this with the default age limit and posts the
 * outcome as one message.
 */
#include "apps/veska_store/flathub/flathub.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

#include "apps/veska_store/state/msg.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/job.hpp"

namespace veska_store {

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string home() {
    const char* h = std::getenv("HOME");
    return h ? h : "";
}

struct Run_Result {
    bool ok = false;  // started, ended by itself with status 0
    std::string out;
};

// A command that could not be started and one that ended with another status both give ok false,
// so callers need a single test.
Run_Result run(std::vector<std::string> argv, std::chrono::milliseconds limit) {
    spawn::Options o;
    o.argv = std::move(argv);
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Capture;
    auto r = spawn::run(o, limit);
    if (!r) return {};
    return {r->exit.exited && r->exit.code == 0, std::move(r->out)};
}

// Compares whole trimmed lines, so "flathub-beta" and "Flathub" do not count; a last line without
// a newline is still tested.
bool has_flathub(std::string_view listing) {
    while (!listing.empty()) {
        std::size_t nl = listing.find('\n');
        if (ostel::ucd::trim_white_space(listing.substr(0, nl)) == "flathub") return true;
        if (nl == std::string_view::npos) break;
        listing.remove_prefix(nl + 1);
    }
    return false;
}

}  // namespace

std::string flathub_dir() {
    if (const char* env = std::getenv("TANVO_STORE_FLATHUB"); env && *env) return env;
    std::string user = home() + "/.local/share/flatpak/appstream/flathub/x86_64/active";
    if (exists(user)) return user;
    std::string system = "/var/lib/flatpak/appstream/flathub/x86_64/active";
    if (exists(system)) return system;
    return {};
}

Flathub_Result flathub_refresh(std::chrono::seconds stale) {
    using namespace std::chrono;
    Run_Result remotes = run({"flatpak", "remotes", "--user", "--columns=name"}, minutes(1));
    // Without a listing the remotes are unknown, so it stops quietly: unchanged, no error text.
    if (!remotes.ok) return {};
    bool added = false;
    if (!has_flathub(remotes.out)) {
        if (!run({"flatpak", "remote-add", "--user", "--if-not-exists", "flathub", FLATHUB_REPO}, minutes(3)).ok)
            return {false, "Flathub couldn't be added. Is the computer online?"};
        added = true;
    }
    std::string stored = home() + "/.local/share/flatpak/appstream/flathub/x86_64/active/appstream.xml.gz";
    struct stat st;
    // An age equal to the limit is still fresh: with 24 hours, 86400 seconds returns here and
    // 86401 refreshes. A failed stat means no data yet and falls through.
    if (!added && ::stat(stored.c_str(), &st) == 0 && std::time(nullptr) - st.st_mtime <= stale.count()) return {};
    // The two limits stand in for a `timeout` in front of each command.
    run({"flatpak", "update", "--user", "--appstream", "flathub"}, seconds(180));
    // Both statuses are ignored, so a failed fetch still reports changed.
    run({"flatpak", "remote-ls", "--user", "--updates", "flathub"}, seconds(60));
    return {true, {}};
}

void flathub_work(veska::Job& job) {
    Flathub_Result r = flathub_refresh();
    veska::job_post(job, Msg{msg::Flathub_Ready{r.changed, std::move(r.err)}});
}

}  // namespace veska_store
