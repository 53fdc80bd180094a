/*
 * Finds out through playerctl which media player to show, on a detached thread so that the panel's
 * loop does not wait for the tool. The loop's side raises an atomic request flag and copies
 * whatever result already lies under the mutex. The worker polls that flag, does a whole read
 * without the lock and then publishes it under a new number. Media keys do not pass through the
 * worker: they start playerctl at once with the player name last copied.
 */
#include <atomic>
#include <mutex>
#include <thread>

#include "apps/morrin_panel/launcher/launcher.hpp"
#include "apps/morrin_panel/sound/sound.hpp"
#include "apps/conf/conf.hpp"
#include "apps/morrin_panel/core/run.hpp"

namespace morrin_panel {

namespace {

constexpr std::chrono::milliseconds player_deadline{1000};

std::string trimmed(const std::string& s) {
    return std::string(conf::trim(s));
}

// Shared with the worker: its latest result under `mu`, numbered.
struct Worker {
    std::mutex mu;
    Now_Playing result;
    std::int64_t seq = 0;
    std::atomic<bool> request{false};
};
// Never destroyed: the worker runs until the process ends, past static destruction.
Worker& worker = *new Worker;
// This flag and `applied` have no lock, so audio_refresh_mpris must stay on one thread. `applied`
// is also shared by all callers: a result reaches only the Now_Playing passed in the call that
// first sees it.
bool started = false;
std::int64_t applied = 0;

void worker_loop() {
    while (true) {
        // The flag is cleared before the read starts, so a request made during a slow read stays
        // set and brings another read. Several requests made before the exchange count as one.
        if (!worker.request.exchange(false)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            continue;
        }
        // Read before taking the lock: it may wait out several deadlines, and audio_refresh_mpris
        // would block on the mutex for as long.
        Now_Playing r = read_now_playing();
        std::lock_guard lock(worker.mu);
        worker.result = std::move(r);
        ++worker.seq;
    }
}

}  // namespace

bool is_browser(std::string_view player) {
    for (std::string_view b : {"brave", "firefox", "chromium", "chrome", "vivaldi", "opera", "microsoft-edge", "msedge",
                               "epiphany"})
        if (player.starts_with(b)) return true;
    return false;
}

std::optional<std::size_t> choose_player(const std::vector<Player_Status>& players) {
    std::optional<std::size_t> best;
    int best_score = -1;
    for (std::size_t i = 0; i < players.size(); ++i) {
        const Player_Status& p = players[i];
        int score = p.status == "Playing" ? 2 : p.status == "Paused" ? 1 : 0;
        if (score == 0) continue;
        // The 4 outweighs any status, so a paused music player (1 + 4 = 5) beats a playing browser
        // (2). The strict comparison below keeps the first of equals.
        if (!is_browser(p.name)) score += 4;
        if (score > best_score) {
            best_score = score;
            best = i;
        }
    }
    return best;
}

Now_Playing read_now_playing() {
    Now_Playing out;
    std::vector<Player_Status> players;
    std::string list = audio_capture({"playerctl", "-l"}, player_deadline);
    for (std::size_t at = 0; at < list.size();) {
        // A last line without a newline gives npos, cut here to the list's size; `at` then becomes
        // size + 1 and ends the loop.
        std::size_t nl = std::min(list.find('\n', at), list.size());
        std::string name = trimmed(list.substr(at, nl - at));
        at = nl + 1;
        if (name.empty()) continue;
        players.push_back({name, trimmed(audio_capture({"playerctl", "-p", name, "status"}, player_deadline))});
    }
    if (auto best = choose_player(players)) {
        out.player = players[*best].name;
        out.status = players[*best].status;
        out.title = trimmed(
            audio_capture({"playerctl", "-p", out.player, "metadata", "--format", "{{artist}} - {{title}}"},
                          player_deadline));
    }
    return out;
}

void audio_refresh_mpris(Now_Playing& np) {
    if (!started) {
        started = true;
        std::thread(worker_loop).detach();
    }
    worker.request.store(true);
    std::lock_guard lock(worker.mu);
    if (worker.seq != applied) {
        applied = worker.seq;
        // Copied field by field because last_ms and show_in_bar belong to the loop and must
        // survive a new result.
        np.player = worker.result.player;
        np.status = worker.result.status;
        np.title = worker.result.title;
    }
}

std::vector<std::string> media_argv(Media_Key key, std::string_view player) {
    const char* verb = key == Media_Key::Previous ? "previous" : key == Media_Key::Play_Pause ? "play-pause" : "next";
    if (player.empty()) return {"playerctl", verb};
    return {"playerctl", "-p", std::string(player), verb};
}

void media_key(Now_Playing& np, Media_Key key) {
    run_detached(media_argv(key, np.player));
    np.last_ms = 0;
}

std::string mp_trunc(std::string_view text, int n) {
    // A negative n is raised to 0 first; converted to size_t as it is, it would become a huge
    // limit.
    return ellipsize(text, std::size_t(std::max(n, 0)));
}

}  // namespace morrin_panel
