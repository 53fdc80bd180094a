// One editor per session: the first start owns "org.tanvo.TextEditor" and serves Open(asb)
// on /org/tanvo/TextEditor; a later start calls it with its files and --new flag and ends
// when the owner took them. An owner whose window is going refuses later starts (they open
// windows of their own) and keeps its window for one it took already.
#include <algorithm>
#include <charconv>
#include <mutex>

#include "apps/veska_editor/core/state.hpp"
#include "dbus/instance.hpp"
#include "veska/run/job.hpp"

namespace veska_editor {

namespace {

constexpr std::string_view line_mark = "\x1e";
constexpr int hand_over_ms = 3000;

const dbus::Instance_Method& editor_method() {
    static const dbus::Instance_Method m{.name = "org.tanvo.TextEditor",
                                         .path = "/org/tanvo/TextEditor",
                                         .interface = "org.tanvo.TextEditor",
                                         .member = "Open",
                                         .signature = "asb",
                                         .queue_cap = 16};
    return m;
}

// The requests the listener answered, shared with the loop, which closes it as the window goes.
dbus::Request_Queue& editor_queue() {
    static dbus::Request_Queue q{.method = editor_method()};
    return q;
}

// The connection that holds the name, from `bus_start` until the listener takes it.
dbus::Connection_Ptr& held() {
    static dbus::Connection_Ptr c;
    return c;
}

// Empties the queue and opens it, as the listener starts and ends.
void queue_reset() {
    dbus::Request_Queue& q = editor_queue();
    std::lock_guard lock(q.mu);
    q.items.clear();
    q.closed = false;
    q.accepted = 0;
}

struct Listener {
    veska::Job* job = nullptr;
    std::uint64_t taken = 0;
};

void post_request(dbus::Request& r, void* user) {
    auto& l = *static_cast<Listener*>(user);
    const auto entries = dbus::as_strings(r.args[0]);
    const bool* fresh = dbus::as<bool>(r.args[1]);
    // Every request taken reaches the loop, one it can't read as no files: the loop counts them.
    msg::Bus_Open m = entries && fresh
                          ? open_request(std::vector<std::string>(entries->begin(), entries->end()), *fresh)
                          : msg::Bus_Open{};
    m.token = std::move(r.token);
    m.seq = ++l.taken;
    veska::job_post(*l.job, Msg(std::move(m)));
}

void listen_work(veska::Job& job) {
    dbus::Connection_Ptr conn = veska::job_take<dbus::Connection>(job.data);
    if (!conn) return;
    queue_reset();
    Listener l{.job = &job};
    dbus::serve_requests(*conn, editor_queue(), job.stop, post_request, &l, job.wake_fd);
    queue_reset();
    dbus::disconnect(conn);
}

}  // namespace

std::vector<std::string> open_entries(const Launch& l) {
    std::vector<std::string> out;
    std::size_t g = 0;  // the gotos follow the paths they belong to, in order
    for (const std::string& p : l.paths) {
        std::string e = p;
        if (g < l.gotos.size() && l.gotos[g].path == p) e += std::string(line_mark) + std::to_string(l.gotos[g++].line);
        out.push_back(std::move(e));
    }
    return out;
}

msg::Bus_Open open_request(const std::vector<std::string>& entries, bool fresh) {
    msg::Bus_Open m{.fresh = fresh};
    for (std::string_view e : entries) {
        const std::size_t cut = e.find(line_mark);
        std::string_view path = e.substr(0, cut);
        // Relative to the owner's folder such a path would name another file.
        if (!path.starts_with('/')) continue;
        m.paths.emplace_back(path);
        if (cut == std::string_view::npos) continue;
        std::string_view n = e.substr(cut + 1);
        std::int64_t line = 0;
        auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), line);
        if (ec == std::errc{} && end == n.data() + n.size() && line > 0) m.gotos.push_back(Goto{std::string(path), line});
    }
    return m;
}

Bus_Start bus_start(const Launch& l) {
    dbus::Instance in = dbus::claim_name(editor_method().name, hand_over_ms);
    if (in.claim == dbus::Claim::Owner) {
        held() = std::move(in.conn);
        return Bus_Start::Owner;
    }
    if (in.claim == dbus::Claim::No_Bus) return Bus_Start::Alone;
    std::vector<std::string_view> entries;
    const std::vector<std::string> own = open_entries(l);
    for (const std::string& e : own) entries.push_back(e);
    const bool taken = dbus::hand_over(*in.conn, editor_method(), {dbus::string_array(entries), dbus::Value(l.fresh)},
                                       hand_over_ms);
    dbus::disconnect(in.conn);
    return taken ? Bus_Start::Handed_Over : Bus_Start::Alone;
}

Cmd bus_listen() {
    if (!held()) return {};
    return veska::job<Msg>(listen_work, veska::job_data(std::move(held())), veska::Handler<veska::Job_Done>{});
}

bool bus_close(const State& s) {
    return dbus::request_close(editor_queue(), true) > s.bus_taken;
}

Cmd bus_open(State& s, msg::Bus_Open& m) {
    s.bus_taken = std::max(s.bus_taken, m.seq);
    // A later start was told its files were taken: the window stays for them.
    if (s.quitting) {
        s.quitting = false;
        dbus::request_close(editor_queue(), false);
    }
    for (const Goto& g : m.gotos) goto_note(s, g);
    // The window the later start's user asked for comes forward with that start's token.
    Cmd forward = veska::activate<Msg>(0, std::move(m.token));
    if (!m.paths.empty()) return veska::batch(open_paths(s, m.paths), std::move(forward));
    if (m.fresh || s.docs.empty()) doc_add(s, "", "", Mode::Text);
    return forward;
}

}  // namespace veska_editor
