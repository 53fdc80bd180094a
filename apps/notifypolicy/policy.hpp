// The desktop's notification policy, one for every server that owns
// org.freedesktop.Notifications: what one call may carry, how fast one sender may post,
// whose notification a call may change, and which action keys act inside the desktop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace notifypolicy {

// Limits of what one program may send. A call over one of them is refused, but for a body
// over its limit, which is cut to it (cut_body): the notification still shows, its body ending
// in "…".
inline constexpr std::size_t max_text = 1024;          // app name, summary, category, desktop entry
inline constexpr std::size_t max_path = 4096;          // icon, image path
inline constexpr std::size_t max_body = 16384;         // body
inline constexpr std::size_t max_action_strings = 32;  // keys and labels together
inline constexpr std::size_t max_action_text = 1024;
// The most file URIs one FileManager1 call may hand over.
inline constexpr std::size_t max_file_uris = 16;

// The D-Bus error name of a refusal for a limit, the rate or another program's notification.
inline constexpr const char* error_limit_exceeded = "org.tanvo.Shell1.Error.LimitExceeded";
inline constexpr const char* error_not_allowed = "org.tanvo.Shell1.Error.NotAllowed";

// "The WHAT is longer than LIMIT bytes".
std::string too_long_text(std::string_view what, std::size_t limit);

// The texts of one Notify call.
struct Notify_Texts {
    std::string_view app_name, icon, summary, body;
    std::span<const std::string> actions;  // keys and labels as sent
};
// The refusal's text for the first limit the call breaks; none when it keeps to all. The
// body's length refuses nothing.
std::optional<std::string> over_limit(const Notify_Texts& t);
// The body as shown: one over max_body is cut at the start of a character, within the limit
// with the "…" that ends it.
std::string cut_body(std::string_view body);

// Per sender: a burst of `burst`, then `per_s` a second (0 or less: no limit).
inline constexpr double burst = 100;
inline constexpr double rate_per_s = 20;
struct Rate_Bucket {
    double tokens = burst;
    std::uint64_t at_us = 0;
};
struct Rates {
    double per_s = rate_per_s;
    std::unordered_map<std::string, Rate_Bucket> by_sender;
};
// Takes one notification from the sender's budget at `now_us` (monotonic); false when it
// has none left. Senders whose budget is whole again are forgotten past 256 of them.
bool rate_take(Rates& r, std::string_view sender, std::uint64_t now_us);
// "NAME sends notifications too fast".
std::string too_fast_text(std::string_view sender);

// Whether a call from `sender` may replace or close a notification: only its own, never one
// the server posted itself (`own_notice`).
bool may_change(bool own_notice, std::string_view owner, std::string_view sender);
// "Notification N belongs to another program".
std::string not_yours_text(std::uint32_t id);

// Action keys that make the desktop act (start a program, open a folder, write a file):
// those beginning "tanvo-". They act only on the server's own notices; on another
// program's notification such a key is that program's own key like any other.
bool reserved_action(std::string_view key);
enum class Action_Route : std::uint8_t { Desktop, Sender };
Action_Route route_action(bool own_notice, std::string_view key);

// Icon files named by other programs (a notification's icon, a tray item's): read only
// when regular (a FIFO or a device never blocks the reader) and of at most
// `max_icon_file` bytes, and a raster picture only when its header declares at most
// `max_icon_side` pixels a side, so that no picture is decoded past what an icon needs.
inline constexpr std::size_t max_icon_file = 8u << 20;
inline constexpr std::int64_t max_icon_side = 1024;
enum class Icon_Refusal : std::uint8_t { Unreadable, Not_Regular, Too_Large, Too_Many_Pixels };
std::optional<Icon_Refusal> icon_file_refusal(const std::string& path);

}  // namespace notifypolicy
