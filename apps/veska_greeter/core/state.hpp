// The greeter's records: the installed sessions, the accounts, the power actions, the
// messages of the update step and the whole state, which belongs to the run loop's thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sys/secret/secret.hpp"
#include "veska/edit/text_edit.hpp"
#include "veska/picture/image.hpp"

namespace veska_greeter {

inline constexpr std::string_view app_id = "tanvo-greeter";

// Set by main from the command line before the run loop starts.
struct Args {
    bool preview = false;  // --preview: a fullscreen window that logs nobody in
    bool demo = false;     // --demo: three sample accounts
};
extern Args g_args;
extern bool g_started;  // greetd started the session

// Where the greeter reads the machine's files: "/" in the product; tests put a fixture
// folder in its place.
struct Roots {
    std::string root = "/";
    std::string path(std::string_view abs) const;  // `abs` ("/etc/passwd") under the root
};
extern Roots g_roots;

inline constexpr std::string_view config_file = "/etc/tanvo/greeter.conf";

// One installed desktop session (a wayland-sessions entry).
struct Session {
    std::string id;    // the file name without ".desktop"
    std::string name;  // shown in the menu
    std::vector<std::string> cmd;
    std::string desktops;  // DesktopNames with ";" as ":"
};

// One person who can log in.
struct Account {
    std::string user;
    std::string name;     // display name
    std::string icon;     // picture file, empty when none
    std::string session;  // remembered by AccountsService
    std::int64_t login = 0;
    std::shared_ptr<veska::Image> img;
};

enum class Power_Act : std::uint8_t { None, Off, Reboot, Suspend };
struct Power_Can {
    bool off = false, reboot = false, suspend = false;
};

enum class Login_Result : std::uint64_t { Started, Wrong, Failed, Cancelled };

struct Login;

namespace msg {
struct Pw_Changed {};
struct Submit {};
struct Clear {};
struct Answer_Submit {};
struct Answer_Cancel {};
struct Quit {};
struct Tick {};
struct Choose {
    int index = 0;
};
struct Name_Changed {};
struct Name_Submit {};
struct Session_Menu {
    bool open = false;
};
struct Session_Pick {
    int index = 0;
};
struct Power_Ask {
    Power_Act act = Power_Act::None;
};
struct Power_Confirm {};
struct Power_Dismiss {};
struct Large_Text {};
struct Login_Asks {
    std::string text;
    bool visible = false;
};
struct Login_Says {
    std::string text;
    bool error = false;
};
struct Login_Done {
    Login_Result result = Login_Result::Failed;
    std::string user, text;
};
struct Leave_Tick {};
struct Accounts_Ready {
    std::vector<Account> list;
};
struct Avatar_Ready {
    std::string user;
    std::shared_ptr<veska::Image> img;
};
struct Wall_Ready {
    std::shared_ptr<veska::Image> img;
};
struct Power_Ready {
    Power_Can can;
};
struct Screen_Here {};
}  // namespace msg

using Msg_Variant =
    std::variant<msg::Pw_Changed, msg::Submit, msg::Clear, msg::Answer_Submit, msg::Answer_Cancel, msg::Quit, msg::Tick,
                 msg::Choose, msg::Name_Changed, msg::Name_Submit, msg::Session_Menu, msg::Session_Pick, msg::Power_Ask,
                 msg::Power_Confirm, msg::Power_Dismiss, msg::Large_Text, msg::Login_Asks, msg::Login_Says,
                 msg::Login_Done, msg::Leave_Tick, msg::Accounts_Ready, msg::Avatar_Ready, msg::Wall_Ready,
                 msg::Power_Ready, msg::Screen_Here>;

// The messages of the update step; copying and destruction are compiled once (msg.cpp).
struct Msg {
    Msg_Variant v;
    Msg();
    template <class T>
        requires(!std::is_same_v<std::remove_cvref_t<T>, Msg>)
    Msg(T&& alt) : v(std::forward<T>(alt)) {}
    Msg(const Msg&);
    Msg(Msg&&) noexcept;
    Msg& operator=(const Msg&);
    Msg& operator=(Msg&&) noexcept;
    ~Msg();
};
// The alternative's name ("Submit"), for logs and tests.
std::string_view msg_name(const Msg& m);

// The five job tags: the bytes spell greetwal, greetusr, greetpwr, greetlog, greetpws.
inline constexpr std::uint64_t tag_wall = 0x677265657477616C;
inline constexpr std::uint64_t tag_accounts = 0x6772656574757372;
inline constexpr std::uint64_t tag_power_query = 0x6772656574707772;
inline constexpr std::uint64_t tag_login = 0x67726565746C6F67;
inline constexpr std::uint64_t tag_power_do = 0x6772656574707773;
// The keys of the fields a login is typed in, which a Focus command names.
inline constexpr std::uint64_t key_name_field = 0x67726565746E616D;
inline constexpr std::uint64_t key_password_field = 0x6772656574707764;
inline constexpr std::uint64_t key_answer_field = 0x6772656574616E73;

struct Question {
    std::string text;  // empty: none open
    bool visible = false;
};
struct Notice {
    std::string text;
    bool error = false;
};

struct State {
    bool preview = false;
    std::map<std::uint64_t, std::string> screen_names;  // surface tag → output name
    std::string screen;                                 // the remembered or pointed-at screen
    std::string primary;                                // the compositor's primary output
    std::shared_ptr<veska::Image> wallpaper;
    float accent[4] = {};
    std::vector<Account> accounts;
    bool list_users = true;
    int chosen = 0;  // -1: the typed name counts
    bool accounts_ready = false;
    std::vector<Session> sessions;
    int session = -1;
    veska::Text name;
    bool name_given = false;       // the typed name was left with Return or tried: the password field takes the keys
    veska::Text password, answer;  // in locked pages (see State()), wiped once used
    Login* login = nullptr;
    bool busy = false;
    Question question;
    Notice notice;
    std::string error;  // the line under the password field
    int failures = 0;
    std::int64_t retry_at = 0;  // raw monotonic ns
    int wait_left = 0;
    Power_Can power;
    Power_Act power_ask = Power_Act::None;
    bool session_menu = false;
    bool large_text = false;
    bool leaving = false;
    std::int64_t leave_at = 0;

    State();
    State(State&&) noexcept;
    State& operator=(State&&) noexcept;
    ~State();
};

// The raw monotonic clock in nanoseconds; tests put their own clock in its place.
extern std::int64_t (*g_now)();
std::int64_t monotonic_raw_ns();

// The greeter configuration's list_users: "0", "no" or "false" (any case) turn the tiles
// off; a missing file or key leaves them on. The first line of a key counts.
bool read_list_users(const std::string& path);
// The configuration's wallpaper value; empty when none.
std::string read_wallpaper_setting(const std::string& path);

// The screen that holds the login box among the outputs (in the platform's order): the
// remembered screen, else the primary, else the first; empty without outputs.
std::string active_screen(const State& s, const std::vector<std::string>& outputs);
// The surface tag of an output: FNV-1a over its name.
std::uint64_t screen_tag(std::string_view name);

// Writes "tanvo-greeter: TEXT" to standard error.
void say(std::string_view text);

}  // namespace veska_greeter
