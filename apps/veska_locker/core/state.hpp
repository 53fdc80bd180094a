// The screen locker's state, its messages and the procedures of its application record.
// Everything here belongs to the run loop's thread; the password check, the status feed
// and the picture job reach it only through messages.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "veska/edit/text_edit.hpp"
#include "veska/picture/image.hpp"
#include "veska/run/app.hpp"

namespace veska_locker {

struct Auth;

// What the command line asked for; set by the entry before the toolkit starts.
enum class Demo : std::uint8_t { None, Idle, Typing, Wait };
struct Args {
    bool preview = false;
    Demo demo = Demo::None;
    bool secondary = false;
    std::string wallpaper;
    int ready_fd = -1;  // where "\n" goes once the session is locked; -1: nowhere
};
Args parse_args(std::span<const std::string> args);

// How the program ends: 0 once the session was let go (or a preview closed); 3 when the
// compositor refused the lock; 1 and 4 after a toolkit failure with and without the lock.
struct Outcome {
    int exit = 0;
    bool locked = false;    // the compositor confirmed the lock at least once
    bool unlocked = false;  // the locker let the session go
};
int exit_status(const Outcome& o, bool toolkit_failed);
// The process's: written by the entry and the loop thread only.
extern Args g_args;
extern Outcome g_outcome;

enum class Net : std::uint8_t { None, Wired, Wifi };
enum class Media_Button : std::uint8_t { Play_Pause, Next, Previous };

// Battery, network, waiting notifications and the current media player.
struct Status {
    int battery = -1;  // percent; negative: no battery
    bool charging = false;
    Net net = Net::None;
    std::string net_name;
    int notes = 0;
    std::string player;
    bool playing = false;
    std::string title, artist, art_url;
    bool can_next = false, can_prev = false;
    friend bool operator==(const Status&, const Status&) = default;
};

// Media buttons on their way to the status feed: a bounded queue the loop never waits
// on, and an eventfd that wakes the feed.
struct Media_Link {
    int wake_fd = -1;
    std::mutex mu;
    std::vector<Media_Button> cmds;  // at most media_room
    bool closed = false;
    static constexpr std::size_t media_room = 16;
    ~Media_Link();
};
std::shared_ptr<Media_Link> media_link_make();
// Offers a press without waiting; false when the queue is full or closed.
bool media_offer(Media_Link& m, Media_Button b);

// A question the stack asks (`text` empty: none), and its last line.
struct Asks {
    std::string text;
    bool visible = false;
};
struct Says {
    std::string text;
    bool error = false;
};

struct State {
    bool preview = false;
    bool primary = true;                                         // in preview: the full panel (false: the idle look)
    bool locking = false;                                        // lock surfaces are wanted
    bool locked = false;                                         // the compositor confirmed the lock
    std::map<std::uint64_t, std::string> screens;                // lock-surface tag → output name
    std::map<std::string, std::shared_ptr<veska::Image>> walls;  // output name → wallpaper ("" default)
    std::map<std::string, bool> walls_asked;
    std::array<float, 4> accent{0.45f, 0.62f, 0.95f, 1};
    std::string user;  // the login name checked; empty when the user database has none
    std::string full_name;
    std::shared_ptr<veska::Image> avatar;
    std::shared_ptr<Media_Link> media;
    Status status;
    std::shared_ptr<veska::Image> art;
    std::string art_url;
    veska::Text password;
    std::shared_ptr<Auth> auth;  // the check in flight
    bool checking = false;
    Asks asks;
    veska::Text answer;
    Says says;
    std::string notice;         // the locker's own line under the password box
    int fails = 0;              // wrong passwords in a row
    std::int64_t retry_at = 0;  // raw monotonic nanoseconds when the next try may start
    int wait_s = 0;             // whole seconds left until then; 0: a try may start
    int wait_from = 0;          // the seconds the current wait began with
    bool demo_typing = false;
    bool focus_seen = false;  // some lock surface has had the keyboard; set by the view
    int ready_fd = -1;        // the command line's, until the one "\n" is written
};

namespace msg {
struct Pw_Changed {};
struct Submit {};
struct Clear {};
struct Answer_Submit {};
struct Answer_Cancel {};
struct Media {
    Media_Button button{};
};
struct Quit {};
struct Tick {};
struct Locked {};
struct Shown {};
struct Lock_Finished {};
struct Auth_Asks {
    std::string text;
    bool visible = false;
};
struct Auth_Says {
    std::string text;
    bool error = false;
};
struct Auth_Done {
    bool ok = false;
    int rc = 0;
};
struct Status_Changed {
    Status st;
};
struct Art_Ready {
    std::string url;
    std::shared_ptr<veska::Image> img;
};
struct Wall_Ready {
    std::string screen;
    std::shared_ptr<veska::Image> img;
};
struct Avatar_Ready {
    std::shared_ptr<veska::Image> img;
};
struct Demo_Fill {};
}  // namespace msg

using Msg = std::variant<msg::Pw_Changed, msg::Submit, msg::Clear, msg::Answer_Submit, msg::Answer_Cancel, msg::Media,
                         msg::Quit, msg::Tick, msg::Locked, msg::Shown, msg::Lock_Finished, msg::Auth_Asks,
                         msg::Auth_Says, msg::Auth_Done, msg::Status_Changed, msg::Art_Ready, msg::Wall_Ready,
                         msg::Avatar_Ready, msg::Demo_Fill>;
using Cmd = veska::Cmd<Msg>;

// Job tags: eight ASCII bytes, most significant first.
inline constexpr std::uint64_t tag_auth = 0x6C6F636B61757468;  // "lockauth"
inline constexpr std::uint64_t tag_stat = 0x6C6F636B73746174;  // "lockstat"
inline constexpr std::uint64_t tag_wall = 0x6C6F636B77616C6C;  // "lockwall"

inline constexpr std::string_view sample_password = "pebble7pebble";

// The pauses after wrong passwords: none for the first two, then 5, 30 and 60 s.
int backoff_seconds(int fails);
// The surface tag of a lock surface: the FNV-1a hash of the output's name.
std::uint64_t screen_tag(std::string_view output);

// The lock screen's theme: dark whatever the desktop's mode, seeded with its accent, with
// its glass and fonts; named after the desktop's theme and " lock".
veska::Theme lock_theme();

// The application record's procedures; `init`, `start` and `update` read g_args.
State init();
Cmd start(State& s);
Cmd update(State& s, Msg m);
void surfaces(State& s, std::vector<veska::Surface_Desc>& out);
void subscriptions(State& s, std::vector<veska::Sub<Msg>>& out);
void view(State& s, veska::Ui_Of<Msg> ui);
// The whole program after the child modes.
int main(int argc, char** argv);
// The raw monotonic clock in nanoseconds; tests may set another.
extern std::int64_t (*clock_ns)();

}  // namespace veska_locker
