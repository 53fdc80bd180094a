// One editor per session: the first start owns "org.tanvo.TextEditor" and serves Open(asb)
// on /org/tanvo/TextEditor; a later start calls it with its files and --new flag and ends
// when the owner took them.
#include <charconv>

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

// The connection that holds the name, from `bus_start` until the listener takes it.
dbus::Connection_Ptr& held() {
    static dbus::Connection_Ptr c;
    return c;
}

void post_request(dbus::Request& r, void* user) {
    auto& job = *static_cast<veska::Job*>(user);
    const auto entries = dbus::as_strings(r.args[0]);
    const bool* fresh = dbus::as<bool>(r.args[1]);
    if (!entries || !fresh) return;
    msg::Bus_Open m = open_request(std::vector<std::string>(entries->begin(), entries->end()), *fresh);
    m.token = std::move(r.token);
    veska::job_post(job, Msg(std::move(m)));
}

void listen_work(veska::Job& job) {
    dbus::Connection_Ptr conn = veska::job_take<dbus::Connection>(job.data);
    if (!conn) return;
    dbus::Request_Queue queue{.method = editor_method()};
    dbus::serve_requests(*conn, queue, job.stop, post_request, &job, job.wake_fd);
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

Cmd bus_open(State& s, msg::Bus_Open& m) {
    for (const Goto& g : m.gotos) goto_note(s, g);
    // The window the later start's user asked for comes forward with that start's token.
    Cmd forward = veska::activate<Msg>(0, std::move(m.token));
    if (!m.paths.empty()) return veska::batch(open_paths(s, m.paths), std::move(forward));
    if (m.fresh || s.docs.empty()) doc_add(s, "", "", Mode::Text);
    return forward;
}

}  // namespace veska_editor
