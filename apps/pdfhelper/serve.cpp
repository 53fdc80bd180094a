/*
 * Answers request lines from standard input with length-framed replies on standard output, until
 * the input ends or a reply can't be written. Each line is split into fields, matched by its first
 * field against a table of commands, checked against that row's demands and passed to its
 * procedure. One session lasts for the whole loop, so a document opened by one request serves
 * those after it.
 */
#include <sodium.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "apps/pdfhelper/session.hpp"

namespace pdfhelper {

namespace {

// handle makes these checks before run, so a procedure can count on them. A paged row must also
// need a document and at least two fields, because field 1 is read and the page looked up first.
struct Command {
    std::string_view name;
    int min_fields;  // the command included
    bool needs_doc;
    bool paged;  // field 1 names a page
    Reply (*run)(Session&, Request&, PopplerPage*);
};

template <Reply (*F)(Session&, const Request&)>
Reply plain(Session& s, Request& r, PopplerPage*) {
    return F(s, r);
}
template <Reply (*F)(Session&, const Request&, PopplerPage*)>
Reply on_page(Session& s, Request& r, PopplerPage* page) {
    return F(s, r, page);
}
Reply open_cmd(Session& s, Request& r, PopplerPage*) {
    return req_open(s, r);
}

constexpr Command commands[] = {
    {"open", 2, false, false, open_cmd},
    {"render", 7, true, true, on_page<req_render>},
    {"text", 2, true, true, on_page<req_text>},
    {"find", 2, true, false, plain<req_find>},
    {"outline", 1, true, false, plain<req_outline>},
    {"links", 2, true, true, on_page<req_links>},
    {"printable", 1, true, false, plain<req_printable>},
    {"fields", 2, true, true, on_page<req_fields>},
    {"set", 3, true, false, plain<req_set>},
    {"save", 1, true, false, plain<req_save>},
    {"marks", 2, true, true, on_page<req_marks>},
    {"marks-all", 1, true, false, plain<req_marks_all>},
    {"mark", 5, true, true, on_page<req_mark>},
    {"mark-set", 4, true, true, on_page<req_mark_change>},
    {"mark-remove", 3, true, true, on_page<req_mark_change>},
    {"nss", 2, false, false, plain<req_nss>},
    {"sign", 4, true, true, on_page<req_sign>},
    {"stamp", 4, true, true, on_page<req_stamp>},
    {"signatures", 1, true, false, plain<req_signatures>},
};

// Writes the whole frame; false when the client has gone.
bool send(const Reply& reply) {
    const std::uint64_t length = reply.body.size() + reply.tail.size();
    // failed gives an empty body here, so the second call has length 0 and the recursion stops;
    // the client still gets one answer.
    if (length > max_body) return send(failed(Status::Failed));
    const auto header = answer_header(reply.status, static_cast<std::uint32_t>(length));
    iovec parts[3] = {{const_cast<std::uint8_t*>(header.data()), header.size()},
                      {const_cast<char*>(reply.body.data()), reply.body.size()},
                      {const_cast<std::uint8_t*>(reply.tail.data()), reply.tail.size()}};
    int first = 0;
    while (first < 3) {
        ssize_t n = writev(STDOUT_FILENO, parts + first, 3 - first);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A write may be short. With parts of 8, 100 and 50 bytes and n = 60, the first part is
        // passed, left drops to 52, and the second then starts 52 bytes on with 48 to go. Empty
        // parts are passed too, as 0 >= 0.
        auto left = static_cast<std::size_t>(n);
        while (first < 3 && left >= parts[first].iov_len) left -= parts[first++].iov_len;
        if (first < 3) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + left;
            parts[first].iov_len -= left;
        }
    }
    return true;
}

// poppler-glib reports through GLib's log; the helper reports only through its answers.
void drop_log(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

Reply failed(Status status, std::string_view message) {
    return Reply{.status = status, .body = std::string(message)};
}

Reply handle(Session& s, Request& r) {
    for (const Command& c : commands) {
        if (c.name != r.field[0]) continue;
        if (c.needs_doc && !s.doc) return failed(Status::No_Document);
        if (r.n < c.min_fields) return failed(Status::Bad_Request);
        // Owned here until run has returned; the procedure only borrows the pointer, which is null
        // for commands that aren't paged.
        Page_Ptr page;
        if (c.paged) {
            auto index = read_whole(r.field[1]);
            if (index) page = page_at(s, *index);
            if (!page) return failed(Status::Not_Found);
        }
        return c.run(s, r, page.get());
    }
    return failed(Status::Bad_Request);
}

int serve() {
    // With the signal ignored, writing to a closed pipe returns an error that send can report,
    // instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    g_log_set_default_handler(drop_log, nullptr);
    Session session;
    char* line = nullptr;
    std::size_t capacity = 0;
    while (true) {
        const ssize_t got = getline(&line, &capacity, stdin);
        if (got < 0) break;
        std::string_view text(line, static_cast<std::size_t>(got));
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        Request request = split_request(text);
        // handle runs after this, so nothing in request may still point into line.
        sodium_memzero(line, static_cast<std::size_t>(got));  // it may have carried a password
        Reply reply = handle(session, request);
        if (!send(reply)) _exit(0);
    }
    std::free(line);
    // Session holds a raw pointer and has no destructor, so the last document is released by hand.
    if (session.doc) g_object_unref(session.doc);
    return 0;
}

}  // namespace pdfhelper
