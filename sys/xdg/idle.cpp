// Keeping the screen on through org.freedesktop.ScreenSaver: one inhibition held while
// the backend wants it, released when it no longer does.
#include "sys/xdg/xdg.hpp"

namespace xdg {

namespace {

// Compares what the backend wants with what is held or in flight, and sends Inhibit or UnInhibit
// to close the gap. The reply to Inhibit comes later through on_inhibit_reply, which stores the
// cookie that UnInhibit must hand back. The pending flag keeps a second Inhibit from going out
// before that reply, so one cookie is all there is to track.
constexpr const char* saver_name = "org.freedesktop.ScreenSaver";
constexpr const char* saver_path = "/org/freedesktop/ScreenSaver";

void on_inhibit_reply(dbus::Connection&, const dbus::Message* reply, dbus::Error error, void* user) {
    auto& s = *static_cast<State*>(user);
    s.keep_awake_pending = false;
    if (error != dbus::Error::None || !reply || reply->body.empty()) {
        debugf(s, "keep_awake: no org.freedesktop.ScreenSaver here, so the screen dims as usual");
        return;
    }
    const auto* cookie = dbus::as<std::uint32_t>(reply->body[0]);
    if (!cookie) return;
    s.keep_awake_held = true;
    s.keep_awake_cookie = *cookie;
    debugf(s, "keep_awake: holding the screen on (cookie %u)", *cookie);
    // The wish may have ended while the call was in flight. idle_apply could do nothing then, with
    // no cookie to give back, so the release is sent now.
    if (!s.keep_awake_wanted) idle_apply(s);
}

}  // namespace

void idle_apply(State& s) {
    if (!s.conn || !s.conn->connected) return;
    if (s.keep_awake_wanted && !s.keep_awake_held && !s.keep_awake_pending) {
        dbus::Message m = dbus::method_call(
            saver_name, saver_path, saver_name, "Inhibit",
            {dbus::Value(s.name.empty() ? std::string("veska") : s.name), dbus::Value(std::string("playing"))});
        auto sent = dbus::call_async(*s.conn, m, on_inhibit_reply, &s);
        if (!sent) {
            debugf(s, "keep_awake: the session bus would not take Inhibit (%s)", dbus::name(sent.error()).data());
            return;
        }
        s.keep_awake_pending = true;
    } else if (!s.keep_awake_wanted && s.keep_awake_held) {
        dbus::Message m =
            dbus::method_call(saver_name, saver_path, saver_name, "UnInhibit", {dbus::Value(s.keep_awake_cookie)});
        m.flags = dbus::No_Reply_Expected;
        (void)dbus::send(*s.conn, m);
        // No answer is awaited, so the hold counts as gone whatever the send returned.
        s.keep_awake_held = false;
        s.keep_awake_cookie = 0;
    }
}

}  // namespace xdg
