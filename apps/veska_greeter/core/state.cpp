/*
 * Holds the process-wide settings and the small helpers that the rest of the greeter builds on:
 * file paths under a replaceable root, the configuration's values, the clock, the choice of screen
 * and its tag. The helpers take their input as arguments and report a missing value through a
 * default instead of an error. g_roots and g_now are replaceable, which lets tests supply their
 * own files and time.
 */
#include "apps/veska_greeter/core/state.hpp"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "apps/conf/conf.hpp"
#include "sys/files/small_file.hpp"

namespace veska_greeter {

Args g_args;
bool g_started = false;
Roots g_roots;

// Joins by plain appending, so `abs` must begin with "/". One trailing slash of the root is
// dropped: "/tmp/fix/" and "/etc/passwd" give "/tmp/fix/etc/passwd". An empty root behaves like
// "/".
std::string Roots::path(std::string_view abs) const {
    if (root.empty() || root == "/") return std::string(abs);
    std::string out = root;
    if (out.back() == '/') out.pop_back();
    out += abs;
    return out;
}

Msg::Msg() = default;
Msg::Msg(const Msg&) = default;
Msg::Msg(Msg&&) noexcept = default;
Msg& Msg::operator=(const Msg&) = default;
Msg& Msg::operator=(Msg&&) noexcept = default;
Msg::~Msg() = default;

std::string_view msg_name(const Msg& m) {
    // The order must match Msg_Variant, since the variant's index picks the name. The assertion
    // below compares only the counts, so two swapped names would still compile.
    static constexpr std::string_view names[] = {
        "Pw_Changed",     "Submit",       "Clear",      "Answer_Submit", "Answer_Cancel",
        "Quit",           "Tick",         "Choose",     "Name_Changed",  "Name_Submit",
        "Session_Menu",   "Session_Pick", "Power_Ask",  "Power_Confirm", "Power_Dismiss",
        "Large_Text",     "Login_Asks",   "Login_Says", "Login_Done",    "Leave_Tick",
        "Accounts_Ready", "Avatar_Ready", "Wall_Ready", "Power_Ready",   "Screen_Here"};
    static_assert(std::size(names) == std::variant_size_v<Msg_Variant>);
    return names[m.v.index()];
}

// The typed password and answer live in page-locked memory from the first key on, and every
// buffer they leave behind as they grow is zeroed.
State::State() : password(secret::locked_pages()), answer(secret::locked_pages()) {
    password.secret = true;
    answer.secret = true;
}
State::State(State&&) noexcept = default;
State& State::operator=(State&&) noexcept = default;
State::~State() = default;

std::int64_t monotonic_raw_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    // Widened to 64 bits before the multiplication. 2 s and 5 ns become 2'000'000'005.
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}
std::int64_t (*g_now)() = monotonic_raw_ns;

namespace {

// greeter.conf: "key = value" lines, no comments, the first line of a key counts.
constexpr conf::Dialect greeter_conf{.first_wins = true};

std::optional<std::string> greeter_setting(const std::string& path, std::string_view key) {
    return conf::get(path, key, greeter_conf);
}

}  // namespace

bool read_list_users(const std::string& path) {
    auto v = greeter_setting(path, "list_users");
    if (!v) return true;
    std::string low = *v;
    // Takes unsigned char because std::tolower is undefined for negative values, which a plain
    // char above 127 can have.
    std::ranges::transform(low, low.begin(), [](unsigned char c) { return std::tolower(c); });
    return !(low == "0" || low == "no" || low == "false");
}

std::string read_wallpaper_setting(const std::string& path) {
    return greeter_setting(path, "wallpaper").value_or(std::string{});
}

// A remembered name counts only while that output is connected; otherwise the choice moves on.
// With "DP-1" and "HDMI-A-1" connected, "gone" remembered and "HDMI-A-1" primary, the result is
// "HDMI-A-1".
std::string active_screen(const State& s, const std::vector<std::string>& outputs) {
    if (outputs.empty()) return {};
    auto has = [&](const std::string& n) { return !n.empty() && std::ranges::find(outputs, n) != outputs.end(); };
    if (has(s.screen)) return s.screen;
    if (has(s.primary)) return s.primary;
    return outputs.front();
}

// The exclusive-or comes before the multiplication, which is what makes it FNV-1a. The product
// wraps modulo 2^64 as intended, and unsigned char keeps bytes above 127 from being sign-extended
// into the hash.
std::uint64_t screen_tag(std::string_view name) {
    std::uint64_t h = 0xcbf29ce484222325;
    for (unsigned char c : name) {
        h ^= c;
        h *= 0x100000001b3;
    }
    return h;
}

void say(std::string_view text) {
    // Built whole first so that the line goes out in one write call. A failed write is ignored.
    std::string line = "tanvo-greeter: ";
    line += text;
    line += '\n';
    (void)!::write(2, line.data(), line.size());
}

}  // namespace veska_greeter
