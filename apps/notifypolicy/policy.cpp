/*
 * Judges notification calls purely from the values handed in, without reading a clock or the bus,
 * and words the refusals. over_limit does not look at the body, so a caller has to pass that
 * through cut_body. The only lasting state is the caller's Rates, which rate_take changes without
 * a lock, so calls sharing one must not overlap.
 */
#include "apps/notifypolicy/policy.hpp"

#include <algorithm>
#include <format>

namespace notifypolicy {

std::string too_long_text(std::string_view what, std::size_t limit) {
    return std::format("The {} is longer than {} bytes", what, limit);
}

std::optional<std::string> over_limit(const Notify_Texts& t) {
    const struct {
        const char* what;
        std::string_view value;
        std::size_t limit;
    } texts[] = {{"app name", t.app_name, max_text},
                 {"icon", t.icon, max_path},
                 {"summary", t.summary, max_text}};
    for (const auto& x : texts)
        if (x.value.size() > x.limit) return too_long_text(x.what, x.limit);
    if (t.actions.size() > max_action_strings)
        return std::format("A notification carries at most {} actions", max_action_strings / 2);
    for (const std::string& a : t.actions)
        if (a.size() > max_action_text) return too_long_text("action", max_action_text);
    return std::nullopt;
}

std::string cut_body(std::string_view body) {
    if (body.size() <= max_body) return std::string(body);
    constexpr std::string_view ellipsis = "\u2026";
    // body[keep] is the first byte dropped; while it is a UTF-8 continuation byte the cut would
    // split a character, so it moves back.
    std::size_t keep = max_body - ellipsis.size();
    while (keep > 0 && (static_cast<unsigned char>(body[keep]) & 0xC0) == 0x80) --keep;
    std::string out(body.substr(0, keep));
    out += ellipsis;
    return out;
}

bool rate_take(Rates& r, std::string_view sender, std::uint64_t now_us) {
    if (r.per_s <= 0) return true;
    auto refill = [&](Rate_Bucket& b) {
        // 50,000 µs at 20 a second gives one token. The test also keeps the unsigned subtraction
        // from wrapping when the clock goes back.
        if (now_us > b.at_us) b.tokens = std::min(burst, b.tokens + double(now_us - b.at_us) / 1e6 * r.per_s);
        b.at_us = std::max(b.at_us, now_us);
    };
    if (r.by_sender.size() > 256) {
        // Stored tokens date from the sender's last call, so each bucket is refilled before it is
        // judged. Forgetting a full one loses nothing: the sender would start again with a full
        // burst.
        std::erase_if(r.by_sender, [&](auto& entry) {
            refill(entry.second);
            return entry.second.tokens >= burst;
        });
    }
    auto [it, fresh] = r.by_sender.try_emplace(std::string(sender), Rate_Bucket{burst, now_us});
    refill(it->second);
    if (it->second.tokens < 1) return false;
    it->second.tokens -= 1;
    return true;
}

std::string too_fast_text(std::string_view sender) {
    return std::format("{} sends notifications too fast", sender.empty() ? "This program" : sender);
}

bool may_change(bool own_notice, std::string_view owner, std::string_view sender) {
    return !own_notice && owner == sender;
}

std::string not_yours_text(std::uint32_t id) {
    return std::format("Notification {} belongs to another program", id);
}

bool reserved_action(std::string_view key) {
    return key.starts_with("tanvo-");
}

Action_Route route_action(bool own_notice, std::string_view key) {
    return own_notice && reserved_action(key) ? Action_Route::Desktop : Action_Route::Sender;
}

}  // namespace notifypolicy
