/*
 * Sets a wallpaper by replacing up to three lines of a settings file and then asking the
 * compositor to reload it. The job asks the compositor for its windows, picks a screen from them
 * and hands it to the setter; an empty screen name means the keys without a suffix. The setter
 * reads the old lines before it writes, and returns them with the key names as the Undo. The undo
 * path replaces the same keys with those lines, so both directions go through one routine and one
 * reload.
 */
#include "apps/tanvo_view/handoff/wallpaper.hpp"

#include "apps/compipc/compipc.hpp"
#include "apps/conf/conf.hpp"
#include "apps/json/json.hpp"
#include "comp/ipc/ipc.hpp"

namespace tanvo_view {

namespace {

// A carriage return is stripped only at the end, where a file with CRLF line ends leaves one. A
// value of nothing but blanks becomes empty.
std::string trimmed(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
    return std::string(v);
}

// The key itself, then the key for all screens, then the fallback; a blank value counts as
// missing. With "wallpaper_mode = center" and no line for DP-1, the mode for DP-1 is center.
std::string chosen(const std::string& settings, const std::string& key, const char* all_key, const char* fallback) {
    if (auto v = conf::get(settings, key); v && !trimmed(*v).empty()) return trimmed(*v);
    if (auto v = conf::get(settings, all_key); v && !trimmed(*v).empty()) return trimmed(*v);
    return fallback;
}

}  // namespace

std::vector<Win> parse_windows(std::string_view text) {
    std::vector<Win> out;
    json::Doc doc(text);
    yyjson_val* root = doc.root();
    if (!root || !yyjson_is_arr(root)) return out;
    std::size_t i, n;
    yyjson_val* w;
    yyjson_arr_foreach(root, i, n, w) {
        // An element that is no object is skipped, so one odd entry doesn't lose the rest of the
        // list.
        if (!yyjson_is_obj(w)) continue;
        out.push_back({json::str(w, "app_id"), json::str(w, "output"), json::boolean(w, "focused")});
    }
    return out;
}

// Focus decides at once; otherwise the viewer windows are counted, and only a count of one names a
// screen. Two unfocused viewers give "", the same as none.
std::string viewer_screen(const std::vector<Win>& windows) {
    const Win* only = nullptr;
    int mine = 0;
    for (const Win& w : windows) {
        if (w.app_id != app_id) continue;
        if (w.focused) return w.output;
        ++mine;
        only = &w;
    }
    return mine == 1 ? only->output : std::string();
}

msg::Done wallpaper_now(const std::string& picture, const std::string& settings, const std::string& screen) {
    const std::string suffix = screen.empty() ? "" : "." + screen;
    // For DP-1 the first key is "wallpaper.DP-1"; for every screen the keys are bare.
    const std::string keys[3] = {"wallpaper" + suffix, "wallpaper_mode" + suffix, "wallpaper_interval" + suffix};
    std::string before;
    // Has to run before replace_keys, which takes these lines out. A key with no line adds nothing
    // here, and that is how Undo knows to leave it out.
    for (const std::string& k : keys)
        if (auto v = conf::get(settings, k)) before += k + " = " + trimmed(*v) + "\n";
    // The settings file ends a value at "#" and a line at a line break, and has no escape
    // for either: such a path would be stored cut, and Undo would put back a cut value.
    if (picture.find_first_of("#\r\n") != std::string::npos)
        return {.text = "The wallpaper couldn't be set: its path holds a \u201C#\u201D or a line break, which the "
                        "settings can't keep",
                .bad = true};
    // Built before the write too, since chosen reads the mode and interval from the same file.
    const std::string block = keys[0] + " = " + picture + "\n" + keys[1] + " = " +
                              chosen(settings, keys[1], "wallpaper_mode", "fill") + "\n" + keys[2] + " = " +
                              chosen(settings, keys[2], "wallpaper_interval", "600") + "\n";
    if (!conf::replace_keys(settings, {keys[0], keys[1], keys[2]}, block))
        return {.text = "The wallpaper couldn't be set", .bad = true};
    (void)compipc::reload();
    // The reload's result is ignored: the file is written by now, so this reports success even if
    // no compositor answered.
    return {.text = screen.empty() ? "Set as the wallpaper" : "Set as this screen's wallpaper",
            .undo = {.kind = Undo_Kind::Wallpaper,
                     .path = settings,
                     .keys = {keys[0], keys[1], keys[2]},
                     .before = std::move(before)}};
}

msg::Done wallpaper_undo_now(const Undo& undo) {
    // These are views into undo.keys, valid as long as the caller's Undo lives.
    std::vector<std::string_view> keys(undo.keys.begin(), undo.keys.end());
    if (!conf::replace_keys(undo.path, keys, undo.before))
        return {.text = "The wallpaper couldn't be put back", .bad = true};
    (void)compipc::reload();
    return {.text = "The wallpaper is back as it was"};
}

void wallpaper_work(veska::Job& job) {
    std::unique_ptr<Wallpaper_Job> in = veska::job_take<Wallpaper_Job>(job);
    if (!in) return;
    std::string screen;
    // If the request fails, the screen stays empty and the picture is set for every screen.
    if (auto reply = compipc::request(comp::ZVO_MSG_GET_WINDOWS)) screen = viewer_screen(parse_windows(*reply));
    veska::job_post(job, Msg{wallpaper_now(in->picture, in->settings, screen)});
}

void wallpaper_undo_work(veska::Job& job) {
    std::unique_ptr<Undo> in = veska::job_take<Undo>(job);
    if (!in) return;
    veska::job_post(job, Msg{wallpaper_undo_now(*in)});
}

}  // namespace tanvo_view
