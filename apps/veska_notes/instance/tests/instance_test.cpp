// One instance per notes folder: the command line, the request lines, two starts racing
// for the socket in real processes, and what a running instance does with each request.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "apps/veska_notes/instance/instance.hpp"
#include "apps/veska_notes/testing/notes_fixture.hpp"

using namespace veska_notes;
using namespace veska_notes::testing;

// Each row pairs an argument list with the wish read from it. `--note` with nothing after it, or
// with an empty word, names no note. In the fourth row the word after `--note` counts twice: it is
// the note's ID and it still sets want_new.
TEST(Notes_Instance, TheCommandLine) {
    struct Row {
        std::vector<const char*> args;
        bool want_new, want_restore;
        std::string note;
    } rows[] = {
        {{"tanvo-notes"}, false, false, ""},
        {{"tanvo-notes", "--note"}, false, false, ""},
        {{"tanvo-notes", "--note", ""}, false, false, ""},
        {{"tanvo-notes", "--note", "--new"}, true, false, "--new"},
        {{"tanvo-notes", "--restore", "--other", "--note", "todo"}, false, true, "todo"},
    };
    for (const Row& r : rows) {
        Wish w = read_args(int(r.args.size()), r.args.data());
        EXPECT_EQ(w.want_new, r.want_new) << r.args.size();
        EXPECT_EQ(w.want_restore, r.want_restore) << r.args.size();
        EXPECT_EQ(w.want_note, r.note) << r.args.size();
    }
    // One line carries one wish: "new" wins over a note asked for at the same time, and "restore"
    // leaves its token out, so the field after the TAB is empty.
    EXPECT_EQ(request_line({.want_new = true, .want_note = "x"}, "tok"), "new\ttok\n");
    EXPECT_EQ(request_line({.want_note = "x"}, "tok"), "note\ttok\tx\n");
    EXPECT_EQ(request_line({.want_restore = true}, "tok"), "restore\t\n");
    EXPECT_EQ(request_line({}, ""), "show\t\n");
}

TEST(Notes_Instance, TheSocketIsOnePerFolder) {
    const std::string a = instance_path("/run/user/1000", "/home/a/.local/share/tanvo/notes");
    EXPECT_TRUE(a.starts_with("/run/user/1000/tanvo-notes-"));
    EXPECT_TRUE(a.ends_with(".sock"));
    // The length must be that of a path with eight digits in the hash's place, so a small hash
    // keeps its leading zeros.
    EXPECT_EQ(a.size(), std::string("/run/user/1000/tanvo-notes-01234567.sock").size());
    EXPECT_NE(a, instance_path("/run/user/1000", "/home/b/.local/share/tanvo/notes"));
    EXPECT_EQ(instance_path("", "/x"), "");
    // The folder's 101 characters and the 26 of "/tanvo-notes-XXXXXXXX.sock" make 127, more than
    // the 108 bytes Linux has for a socket's path.
    EXPECT_EQ(instance_path("/" + std::string(100, 'r'), "/x"), "") << "too long for a socket";
}

TEST(Notes_Instance, RequestLines) {
    // The fields are split at TABs into what, token and arg; further ones are dropped, a space
    // stays inside arg, and "\r\n" is cut off just as "\n" is.
    struct Row {
        std::string_view bytes;
        bool some;
        std::string what, token, arg;
    } rows[] = {
        {"show\n", true, "show", "", ""},
        {"show\ttok\r\n", true, "show", "tok", ""},
        {"note\tt\t\n", true, "note", "t", ""},
        {"note\tt\ta b\textra\tmore\n", true, "note", "t", "a b"},
        {"restore\t\n", true, "restore", "", ""},
        {"\r\n\n", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const Row& r : rows) {
        auto h = parse_request(r.bytes);
        ASSERT_EQ(h.has_value(), r.some) << r.bytes;
        if (!h) continue;
        EXPECT_EQ(h->what, r.what);
        EXPECT_EQ(h->token, r.token);
        EXPECT_EQ(h->arg, r.arg);
    }
}

TEST(Notes_Instance, EveryRequestIsAnsweredOk) {
    // The sending side is shut after the write, so that serve_one meets the end of the input and
    // need not wait for a line end that two of these never send.
    for (std::string_view sent : {"show\ttok\n", "\r\n", "", "no line end at all"}) {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ASSERT_EQ(::write(fds[1], sent.data(), sent.size()), ssize_t(sent.size()));
        ::shutdown(fds[1], SHUT_WR);
        auto h = serve_one(fds[0]);
        char answer[8] = {};
        EXPECT_EQ(::read(fds[1], answer, sizeof answer), 3) << sent;
        EXPECT_EQ(std::string_view(answer, 3), "ok\n") << sent;
        // Text without a line end still makes a request. Empty input and bare line ends make none,
        // though the sender gets its answer all the same.
        EXPECT_EQ(h.has_value(), sent.starts_with("show") || sent.starts_with("no")) << sent;
        ::close(fds[0]);
        ::close(fds[1]);
    }
}

TEST(Notes_Instance, TwoStartsAtOnceMakeOneInstance) {
    testkit::Temp_Dir run("notes-run");
    const std::string path = instance_path(run.path.string(), "/some/notes");
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t kids[2];
    for (pid_t& k : kids) {
        k = ::fork();
        ASSERT_GE(k, 0);
        // Each child reports its start in one letter: h handed over, i instance, x neither, b a
        // wrong request served. It leaves by _exit, so that the test program's own clean-up does
        // not run in the child too.
        if (k == 0) {
            Start st = instance_start(path, "show\ttoken\n");
            char c = st.handed_over ? 'h' : st.fd >= 0 ? 'i' : 'x';
            if (st.fd >= 0) {
                // The instance serves the other start's one request.
                int conn = ::accept(st.fd, nullptr, nullptr);
                auto h = serve_one(conn);
                if (!h || h->what != "show" || h->token != "token") c = 'b';
            }
            (void)!::write(report[1], &c, 1);
            ::_exit(0);
        }
    }
    ::close(report[1]);
    // Reading ends once no write end is open: the parent has closed its own, and a child's closes
    // as it exits. The letters may come in either order, hence the sort.
    std::string got;
    char c;
    while (::read(report[0], &c, 1) == 1) got += c;
    ::close(report[0]);
    for (pid_t k : kids) ::waitpid(k, nullptr, 0);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, "hi") << "one instance, one start handed over";
    EXPECT_TRUE(std::filesystem::exists(path + ".lock"));
}

TEST(Notes_Instance, WhatARunningInstanceDoesWithEachRequest) {
    Fixture f;
    f.put("todo", "");
    State s = f.state({.want_restore = true});
    ASSERT_FALSE(s.board);
    const int todo = id_of(s, "todo");
    struct Row {
        msg::Hand_Over h;
        std::uint64_t activates;  // 0: no activation
        bool board;
    } rows[] = {
        {{"restore", "t", ""}, 0, false},     {{"note", "t", ""}, 0, false},
        {{"note", "t", "missing"}, 0, false}, {{"note", "t", "todo"}, note_tag_base + std::uint64_t(todo), false},
        {{"bogus", "t", ""}, 0, false},       {{"show", "t", ""}, board_tag, true},
    };
    // The rows share one state, so their order matters: "show" comes last because it opens the
    // board, which the earlier rows expect shut.
    for (const Row& r : rows) {
        Cmd c = update(s, Msg{r.h});
        if (r.activates) {
            EXPECT_EQ(c.core.kind, veska::Cmd_Kind::Activate) << r.h.what << " " << r.h.arg;
            EXPECT_EQ(c.core.tag, r.activates);
            EXPECT_EQ(c.core.token, "t");
        } else {
            EXPECT_NE(c.core.kind, veska::Cmd_Kind::Activate) << r.h.what << " " << r.h.arg;
        }
        EXPECT_EQ(s.board, r.board) << r.h.what;
    }
    EXPECT_TRUE(s.docs.contains(todo));
    Cmd made = update(s, Msg{msg::Hand_Over{"new", "t2", ""}});
    ASSERT_EQ(made.core.kind, veska::Cmd_Kind::Activate);
    // A file that is not there reads as "(none)", so the empty text shows that the new note
    // already has its file.
    EXPECT_EQ(made.core.tag, note_tag_base + std::uint64_t(id_of(s, "New note")));
    EXPECT_EQ(f.file("New note"), "");
}
