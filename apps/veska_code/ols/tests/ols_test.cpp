// Each window's language server against a scripted stand-in (a python3 program speaking
// the protocol on its pipes): starts, documents opened, changed, saved and closed on it,
// the linger, the restart rule, a refused start and where its log goes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "apps/veska_code/state.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"
#include "veska/rich/document.hpp"

namespace veska_code::ols_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that isn't there gives an empty string, since a stream that failed to open ends at once.
// That lets heard() poll the log before the server has written to it.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The newline ends a line and starts none: "a\nb\n" and "a\nb" both give {"a", "b"}. Empty lines
// in between are kept, and so is a last line without its newline, so a line the server is still
// writing can show up cut short.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

// The editor's run loop in small: jobs of the commands run on threads and post into a
// mailbox; delays are kept for the test to fire.
struct Fixture {
    // Declared before `log` and `project`, which are built from its path: members are initialised
    // in the order they are declared.
    testkit::Temp_Dir dir{"code-ols"};
    testkit::Env_Guard env;
    fs::path log = dir.path / "server.log";
    fs::path project = dir.path / "proj";
    State s;
    Win* w = nullptr;
    std::shared_ptr<veska::Mailbox> mailbox = std::make_shared<veska::Mailbox>();
    std::vector<std::shared_ptr<veska::Job>> jobs;
    std::vector<std::thread> threads;
    // The commands' delays are dropped and just the messages kept, so a test decides when time has
    // passed by calling fire(), without sleeping.
    std::vector<Msg> delayed;

    // The two scripted settings are unset so that values from the surrounding environment can't
    // change a test. A test that wants one sets it before open(), because the server reads the
    // environment it was started with.
    Fixture() {
        env.set("XDG_STATE_HOME", (dir.path / "state").string());
        env.set("SCRIPTED_OLS_LOG", log.string());
        env.unset("SCRIPTED_OLS_MODE");
        env.unset("SCRIPTED_OLS_CRASH_AFTER");
        fs::create_directories(project);
        fs::copy_file(testkit::source_dir() / "apps/veska_code/ols/tests/scripted_ols.py", dir.path / "ols");
        fs::permissions(dir.path / "ols", fs::perms::owner_all);
        s.ols_path = (dir.path / "ols").string();
        w = &win_new(s);
        w->folder = project.string();
    }
    // The order matters. The servers are stopped first so that jobs still busy with one can end,
    // then the threads are joined, as destroying a joinable std::thread ends the program. The
    // mailbox is read last, when no job can post any more: an Ols_Exited left there did not reach
    // update(), so the client it carries is freed here.
    ~Fixture() {
        for (auto& win : s.windows) ols_stop(*win);
        for (std::thread& t : threads) t.join();
        for (veska::Mail& m : veska::mailbox_take(*mailbox))
            if (Msg* got = veska::msg_get<Msg>(m.msg); got && std::get_if<msg::Ols_Exited>(got))
                codecore::lsp_destroy(std::get<msg::Ols_Exited>(*got).client);
    }
    // Carries out what update() asked for. Batches are walked in order, delays are stored, jobs
    // get a thread each. Other kinds, such as the file choosers, are ignored; the tests look at
    // those by calling update() themselves. A job's data is moved out, so a command can be run
    // just once.
    void run(veska::Cmd_Core& c) {
        if (c.kind == veska::Cmd_Kind::Batch) {
            for (veska::Cmd_Core& k : c.cmds) run(k);
        } else if (c.kind == veska::Cmd_Kind::Delay) {
            // The message is copied, as the command it sits in goes away when send() returns.
            if (Msg* m = veska::msg_get<Msg>(c.msg)) delayed.push_back(*m);
        } else if (c.kind == veska::Cmd_Kind::Job) {
            auto job = std::make_shared<veska::Job>();
            job->mailbox = mailbox;
            job->data = std::move(c.data);
            job->work = c.work;
            jobs.push_back(job);
            // The thread holds its own reference to the job, so the job stays alive while it
            // works, whatever happens to the list.
            threads.emplace_back([job] { job->work(*job); });
        }
    }
    // One turn of the loop: update, then its commands. Tests that call update() directly and drop
    // the result get the change of state but none of the jobs or delays that came with it.
    void send(Msg m) {
        Cmd c = update(s, std::move(m));
        run(c.core);
    }
    // Delivers posted mail until `pred` holds.
    bool pump(const std::function<bool()>& pred, std::chrono::milliseconds deadline = 30s) {
        // Mail is handed to update() here, on the test's own thread, so jobs reach the state
        // through messages alone. Delays are not fired, so a condition that depends on one needs
        // fire() first.
        return testkit::wait_for(
            [&] {
                // The whole batch is delivered before `pred` is looked at, so a state that one
                // message sets and the next one clears can go by unseen. Wait for something that
                // lasts.
                for (veska::Mail& m : veska::mailbox_take(*mailbox))
                    if (Msg* got = veska::msg_get<Msg>(m.msg)) send(*got);
                return pred();
            },
            deadline);
    }
    // Fires the delayed messages of type T (those that are due by then), in order.
    template <class T>
    std::size_t fire() {
        // The due messages are taken out before the first is sent, because sending can add new
        // delays to the same list. Those new ones wait for the next fire().
        std::vector<Msg> due;
        std::erase_if(delayed, [&](Msg& m) {
            if (!std::get_if<T>(&m)) return false;
            due.push_back(m);
            return true;
        });
        for (Msg& m : due) send(m);
        // This counts messages delivered, not those that had an effect: a flush or linger that has
        // gone stale is counted too.
        return due.size();
    }
    // Opens a tab the way the program does, but loads the text here and now instead of in a job,
    // so the document is ready when this returns. The reference is good for as long as the tab is
    // open.
    Doc& open(const std::string& name, std::string_view text) {
        const fs::path p = project / name;
        // The stream is a temporary, closed at the end of this statement, so the text is on disk
        // before load_text reads it.
        std::ofstream(p, std::ios::binary) << text;
        Doc& d = doc_add(s, *w, p.string(), false);
        auto l = std::make_shared<textfile::Loaded>(load_text(d.path));
        send(msg::Doc_Loaded{d.id, l, {}, false});
        return d;
    }
    // Inserts at the very start, so later typing lands before earlier typing: "a", "b", "c" on
    // "package main" gives "cbapackage main". The version goes up by one each time, which is how a
    // scheduled flush can tell that it is out of date.
    void type(Doc& d, std::string_view t) {
        veska::document_replace(&d.text, {0, 0}, {0, 0}, t, d.text.version + 1);
        send(msg::Edited{d.id});
    }
    std::vector<std::string> heard() const { return lines_of(read_file(log)); }
    // Compares whole lines and reads the log afresh on each call, so it can be polled and a
    // half-written line doesn't match.
    bool heard_line(const std::string& line) const {
        for (const std::string& l : heard())
            if (l == line) return true;
        return false;
    }
    std::string uri(const std::string& name) const { return codecore::lsp_uri((project / name).string()); }
};

// The same folder appears under two escapings: a space and a quote become %20 and %22 in the URIs,
// while in the plain path the quote gets a JSON backslash and the space stays. The whole string is
// compared, so a change of key order fails too.
TEST(Code_Editor_Ols, InitializeParamsAsTheServerGetsThem) {
    EXPECT_EQ(ols_initialize_params(42, "/p/a \"b\""),
              "{\"processId\":42,\"rootUri\":\"file:///p/a%20%22b%22\",\"rootPath\":\"/p/a \\\"b\\\"\","
              "\"workspaceFolders\":[{\"uri\":\"file:///p/a%20%22b%22\",\"name\":\"project\"}],"
              "\"capabilities\":{\"textDocument\":{\"synchronization\":{\"didSave\":true},"
              "\"completion\":{\"completionItem\":{\"snippetSupport\":false}},"
              "\"publishDiagnostics\":{\"relatedInformation\":false},\"definition\":{\"linkSupport\":false},"
              "\"formatting\":{}}},\"initializationOptions\":{\"enable_snippets\":false,\"enable_inlay_hints\":false,"
              "\"enable_semantic_tokens\":false,\"enable_format\":true}}");
}

// One server's life from first document to exit. The checks on the way look at the window's state;
// the list at the end compares everything the server heard, in order, so a message sent twice or
// too early fails there.
TEST(Code_Editor_Ols, DocumentsOpenChangeSaveCloseAndTheServerLingers) {
    Fixture f;
    Doc& notes = f.open("notes.txt", "plain\n");
    EXPECT_EQ(f.w->ols.state, Ols_State::Off) << "no Odin document, no server";
    (void)update(f.s, msg::New_File{f.w->id});
    // The language is set by hand, so it is the Edited message after it that lets update() look at
    // the document again.
    f.w->docs.back()->lang = Lang::Odin;
    (void)update(f.s, msg::Edited{f.w->docs.back()->id});
    EXPECT_EQ(f.w->ols.state, Ols_State::Off) << "an untitled Odin document starts none";

    // The start happens inside the Doc_Loaded update, so the state is Starting before any mail is
    // pumped. Ready comes later, with the server's answer.
    Doc& main = f.open("main.odin", "package main\n");
    EXPECT_EQ(f.w->ols.state, Ols_State::Starting);
    ASSERT_TRUE(f.pump([&] { return f.w->ols.state == Ols_State::Ready && f.w->ols.docs.contains(main.id); }));
    ASSERT_TRUE(f.pump([&] { return f.w->ols.diags.contains(main.path); })) << "its diagnostics are kept";
    EXPECT_EQ(f.w->ols.diags[main.path].at(0).message, "scripted problem");

    // Three edits in a burst: one flush per version, only the newest sends, once.
    f.type(main, "a");
    f.type(main, "b");
    f.type(main, "c");
    // Three messages come due but one didChange goes out. The flushes for "a" and "b" carry
    // versions older than the text's by now; the one for "c" sends the full text as version 2.
    EXPECT_EQ(f.fire<msg::Ols_Flush>(), 3u);
    EXPECT_EQ(f.fire<msg::Ols_Flush>(), 0u);
    (void)update(f.s, msg::Edited{main.id});
    EXPECT_EQ(f.fire<msg::Ols_Flush>(), 0u) << "nothing new, nothing scheduled";
    f.type(main, "d");
    // The save must not wait for the pending flush: the server gets "d" as version 3 first and
    // didSave after it, so what it holds matches the file.
    f.send(msg::Save{main.id});  // the save job runs on the fixture's thread; its answer comes as mail
    ASSERT_TRUE(f.pump([&] { return f.heard_line("didSave " + f.uri("main.odin")); }));
    f.delayed.clear();  // the flush of "d": the save sent its text already

    f.send(msg::Tab_Close{notes.id});
    // The last Odin document goes, which schedules the linger instead of a stop. Closing the notes
    // before it schedules none, as the Odin document was still open then.
    f.send(msg::Tab_Close{main.id});
    ASSERT_TRUE(f.pump([&] { return f.heard_line("didClose " + f.uri("main.odin")); }));
    EXPECT_EQ(f.w->ols.state, Ols_State::Ready) << "it lingers";
    EXPECT_EQ(std::ranges::count_if(f.delayed, [](const Msg& m) { return std::get_if<msg::Ols_Linger>(&m) != nullptr; }), 1)
        << "one linger for two tabs closed";
    // Reopened within the minute: the same server, the late linger does nothing.
    Doc& again = f.open("main.odin", "package main\n");
    const std::int64_t gen = f.w->ols.gen;
    // The linger from the earlier closing still arrives, hence the 1, but its token is out of date
    // since the document was reopened, so the server stays.
    EXPECT_EQ(f.fire<msg::Ols_Linger>(), 1u);
    EXPECT_EQ(f.w->ols.state, Ols_State::Ready);
    EXPECT_TRUE(f.w->ols.docs.contains(again.id));
    f.send(msg::Tab_Close{again.id});
    EXPECT_EQ(f.fire<msg::Ols_Linger>(), 1u) << "a new linger, a new token";
    EXPECT_EQ(f.w->ols.state, Ols_State::Off);
    // The number goes up with a start, not with a stop.
    EXPECT_EQ(f.w->ols.gen, gen);
    // Off is set at once, but the log is written by another process, so its last line has to be
    // waited for.
    ASSERT_TRUE(f.pump([&] { return f.heard_line("exit"); }));

    // The start line has the resolved folder, hence canonical() in case the temporary folder lies
    // behind a link. Versions count per opening: three edits in a burst make one step from 1 to 2,
    // and the reopened document begins at 1 again.
    const std::vector<std::string> want = {
        "start " + fs::canonical(f.project).string(),
        "initialize",
        "initialized",
        "didOpen " + f.uri("main.odin") + " 1 \"package main\\n\"",
        "didChange " + f.uri("main.odin") + " 2 \"cbapackage main\\n\"",
        "didChange " + f.uri("main.odin") + " 3 \"dcbapackage main\\n\"",
        "didSave " + f.uri("main.odin"),
        "didClose " + f.uri("main.odin"),
        "didOpen " + f.uri("main.odin") + " 1 \"package main\\n\"",
        "didClose " + f.uri("main.odin"),
        "shutdown",
        "exit",
    };
    EXPECT_EQ(f.heard(), want);
}

// The path is: start 1, crash, restart, start 2, crash, Failed. Nothing is fired here, so the
// restart comes straight from the message about the exit and not from a delay.
TEST(Code_Editor_Ols, ACrashRestartsOnceAndASecondWithinAMinuteIsFinal) {
    Fixture f;
    // Set before open(), and still set for the second start, so the restarted server crashes in
    // the same place.
    f.env.set("SCRIPTED_OLS_CRASH_AFTER", "3");  // initialize, initialized, didOpen
    Doc& main = f.open("main.odin", "package main\n");
    ASSERT_TRUE(f.pump([&] { return f.w->ols.state == Ols_State::Failed; }));
    // Two starts: the first and its one restart.
    EXPECT_EQ(f.w->ols.gen, 2);
    EXPECT_TRUE(f.w->ols.status.starts_with("Odin help (ols) stopped working. What it said is in ")) << f.w->ols.status;
    // A dead client must not stay reachable in the window, where a later edit could use it.
    EXPECT_EQ(f.w->ols.client, nullptr);
    // An edit is what would start a server for an Odin document in the Off state. Failed has to
    // hold against it, or each key press would bring up a new crashing server.
    f.type(main, "x");
    EXPECT_EQ(f.w->ols.state, Ols_State::Failed) << "not retried by itself";
    std::size_t starts = 0;
    for (const std::string& l : f.heard()) starts += l.starts_with("start ");
    EXPECT_EQ(starts, 2u);
}

TEST(Code_Editor_Ols, AnExitWithinAMinuteOfTheLastRestartIsFinal) {
    Fixture f;
    f.env.set("SCRIPTED_OLS_CRASH_AFTER", "3");
    // Pretends that an exit happened 30 s ago. That is inside the 60 s, so the first real crash
    // counts as the second one and goes straight to Failed.
    f.w->ols.last_exit = std::chrono::steady_clock::now() - 30s;
    f.open("main.odin", "package main\n");
    ASSERT_TRUE(f.pump([&] { return f.w->ols.state == Ols_State::Failed; }));
    EXPECT_EQ(f.w->ols.gen, 1) << "not restarted";
}

// Two ways of not starting. A server that runs but refuses is heard about by mail and its own
// reason ends the note; a program that can't be run fails during open() itself, with nothing to
// pump.
TEST(Code_Editor_Ols, ARefusedStartAndAServerThatIsNotThere) {
    {
        Fixture f;
        f.env.set("SCRIPTED_OLS_MODE", "refuse");
        f.open("main.odin", "package main\n");
        ASSERT_TRUE(f.pump([&] { return f.w->ols.state == Ols_State::Failed; }));
        EXPECT_EQ(f.w->ols.status, "Odin help (ols) didn't start: no workspace");
        // Failed alone isn't enough: the process is still running after its refusal and would stay
        // behind if it weren't sent exit.
        ASSERT_TRUE(f.pump([&] { return f.heard_line("exit"); })) << "it is told to go";
    }
    {
        Fixture f;
        f.s.ols_path = (f.dir.path / "missing").string();
        f.open("main.odin", "package main\n");
        EXPECT_EQ(f.w->ols.state, Ols_State::Failed);
        EXPECT_EQ(f.w->ols.status, "Odin help (ols) couldn't start.");
    }
}

TEST(Code_Editor_Ols, ClosingTheWindowStopsItsServer) {
    Fixture f;
    Doc& main = f.open("main.odin", "package main\n");
    ASSERT_TRUE(f.pump([&] { return f.w->ols.docs.contains(main.id); }));
    // The id is kept because the window is destroyed below, and `f.w` must not be used after that.
    const std::int64_t id = f.w->id;
    // With a second window the close is not the end of the program, so the stop seen here is the
    // window's own doing.
    win_new(f.s);  // the program stays
    f.send(msg::Win_Close{id});
    ASSERT_TRUE(f.pump([&] { return f.heard_line("exit"); }));
    std::vector<std::string> got = f.heard();
    ASSERT_GE(got.size(), 2u);
    // The protocol asks for shutdown first and exit after it. Just the last two lines are
    // compared, as what comes before depends on how far the server got.
    EXPECT_EQ(got[got.size() - 2], "shutdown");
    EXPECT_EQ(got[got.size() - 1], "exit");
    EXPECT_EQ(win_find(f.s, id), nullptr);
}

TEST(Code_Editor_Ols, TheLogIsKeptInTheStateFolderOnly) {
    Fixture f;
    const std::string root = f.project.string();
    // Asking for the path has side effects: the folder is made if needed, which is why the test
    // can write to the path right away, and a log that has grown too large is removed.
    const std::string path = ols_log_path(root);
    // The name is the hash of the project folder as 16 hexadecimal digits, padded with zeros, so
    // each project finds its own log again at the next start.
    EXPECT_EQ(path, (f.dir.path / "state/tanvo/code/logs" / std::format("ols-{:016x}.log", path_hash(root))).string());
    // One byte over the limit. Below, a file of exactly the limit stays, so the comparison is
    // "greater than".
    std::ofstream(path) << std::string(ols_log_max + 1, 'x');
    EXPECT_EQ(ols_log_path(root), path);
    EXPECT_FALSE(fs::exists(path)) << "a log over 1 MiB goes before the next start";
    std::ofstream(path) << std::string(ols_log_max, 'x');
    (void)ols_log_path(root);
    EXPECT_TRUE(fs::exists(path)) << "one of 1 MiB stays and is added to";
    // The server's standard error goes there, made for the owner alone.
    fs::remove(path);
    f.env.set("SCRIPTED_OLS_MODE", "refuse");
    fs::path noisy = f.dir.path / "noisy";
    // The wrapper writes to standard error and then becomes the scripted server through exec,
    // keeping the same process and pipes. It must be written before ols_path is changed to point
    // at it, or it would run itself.
    std::ofstream(noisy) << "#!/bin/sh\necho complaint >&2\nexec \"" << f.s.ols_path << "\"\n";
    fs::permissions(noisy, fs::perms::owner_all);
    f.s.ols_path = noisy.string();
    f.open("main.odin", "package main\n");
    ASSERT_TRUE(f.pump([&] { return f.w->ols.state == Ols_State::Failed; }));
    EXPECT_EQ(read_file(path), "complaint\n");
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask leaves the permission bits without the file type. 0600 is read and write for the
    // owner and nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Without a state folder nothing is written: not "/logs" at the root.
    testkit::Env_Guard none;
    // Both have to go: with XDG_STATE_HOME alone unset, a state folder could still be found under
    // HOME.
    none.unset("XDG_STATE_HOME");
    none.unset("HOME");
    EXPECT_EQ(ols_log_path(root), "");
}

}  // namespace
}  // namespace veska_code

namespace veska_code::ols_test {
namespace {

// nav_index is where the next place would go. Equal to the size, it means nothing lies ahead; at 0
// there is nothing to go back to.
TEST(Code_Editor_Nav, PlacesAreKeptUpToFiftyAndAJumpAfterBackDropsTheRest) {
    Win w;
    Doc d;
    d.path = "/p/a.odin";
    EXPECT_FALSE(nav_back_ok(w));
    EXPECT_FALSE(nav_forward_ok(w));
    for (std::int64_t i = 0; i < 51; ++i) {
        d.caret = {i, 0};
        EXPECT_TRUE(nav_push(w, d));
    }
    ASSERT_EQ(w.nav_points.size(), nav_max);
    EXPECT_EQ(w.nav_points.front().pos.block, 1) << "the oldest went";
    EXPECT_EQ(w.nav_index, nav_max);
    EXPECT_TRUE(nav_back_ok(w));
    EXPECT_FALSE(nav_forward_ok(w));
    // At index 10 the places 0 to 9 lie behind. A new jump keeps those ten, drops the other forty
    // and adds itself, which makes 11.
    w.nav_index = 10;  // stepped back
    EXPECT_TRUE(nav_forward_ok(w));
    d.caret = {99, 0};
    EXPECT_TRUE(nav_push(w, d));
    EXPECT_EQ(w.nav_points.size(), 11u) << "the places after the current one went";
    EXPECT_EQ(w.nav_points.back().pos.block, 99);
    EXPECT_EQ(w.nav_index, 11u);
    // A document without a path couldn't be opened again later, so its place is refused and the
    // list is left as it was.
    Doc untitled;
    EXPECT_FALSE(nav_push(w, untitled));
    EXPECT_EQ(w.nav_points.size(), 11u);
}

TEST(Code_Editor_Ols, ProblemsAreSteppedInOrderAndWrapAround) {
    Fixture f;
    // Without a path no server starts, so none can replace the problems put in by hand below.
    f.s.ols_path.clear();  // problems as a server would have sent them
    Doc& d = f.open("main.odin", "package main\nx := 1\n  y := \xF0\x9F\x98\x80z\n");
    auto diag = [](int line, int ch) { return codecore::Lsp_Diag{{{line, ch}, {line, ch + 1}}, codecore::Lsp_Severity::Error, "p"}; };
    // The server counts columns in UTF-16 units, the editor in bytes. The emoji starts at 7 in
    // both but takes 2 units there and 4 bytes here, so the "z" after it is column 9 for the
    // server and byte 11 in the document.
    f.w->ols.diags[d.path] = {diag(0, 0), diag(1, 2), diag(2, 9)};  // the last after the emoji: byte 11
    struct Step {
        std::int64_t by;
        veska::Pos caret_before, want;
    };
    // Where a problem starts decides the step. Forward takes the first start after the caret, not
    // at it, so repeated steps move on; back takes the last start before it. With none left on
    // that side, the step goes round to the other end.
    const Step steps[] = {
        {1, {0, 0}, {1, 2}},   // the caret on the first: the next one
        {1, {1, 2}, {2, 11}},
        {1, {2, 11}, {0, 0}},   // wraps
        {-1, {0, 0}, {2, 11}},  // wraps backwards
        {-1, {2, 11}, {1, 2}},
        {-1, {1, 3}, {1, 2}},  // inside a problem: its start lies before
    };
    for (const Step& st : steps) {
        d.caret = st.caret_before;
        f.send(msg::Problem_Step{f.w->id, st.by});
        EXPECT_TRUE(d.view_request.apply);
        EXPECT_EQ(d.view_request.caret, st.want) << st.by << " from " << st.caret_before.block << ":" << st.caret_before.off;
        // Each problem is one character wide, so the anchor is one byte past the caret: {2, 11} is
        // selected up to {2, 12}.
        EXPECT_EQ(d.view_request.anchor, (veska::Pos{st.want.block, st.want.off + 1})) << "the problem selected";
    }
    // The only problem and the caret on it: both steps select it.
    f.w->ols.diags[d.path] = {diag(1, 2)};
    for (std::int64_t by : {1, 1}) {
        d.caret = {1, 2};
        f.send(msg::Problem_Step{f.w->id, by});
        EXPECT_EQ(d.view_request.caret, (veska::Pos{1, 2}));
    }
}

TEST(Code_Editor_Ols, DefinitionsOpenTheirFileAndBackReturns) {
    Fixture f;
    std::ofstream(f.project / "lib.odin") << "package main\nlib_call :: proc() {}\n";
    Doc& main = f.open("main.odin", "package main\n\nmain :: proc() {\n\tlib_call()\n}\n");
    ASSERT_TRUE(f.pump([&] { return f.w->ols.docs.contains(main.id); }));
    // The tab is byte 0 and the name starts at 1, so 2 is inside "lib_call".
    main.caret = {3, 2};
    f.send(msg::Goto_Definition{main.id});
    ASSERT_TRUE(f.pump([&] { return doc_open_in(*f.w, (f.project / "lib.odin").string()) != nullptr; }));
    EXPECT_TRUE(f.heard_line("definition " + f.uri("main.odin") + " 3 2"));
    Doc* lib = doc_open_in(*f.w, (f.project / "lib.odin").string());
    EXPECT_EQ(doc_active(*f.w), lib);
    EXPECT_TRUE(lib->view_request.apply);
    // The file may still be loading here, so the server's column can't be turned into bytes yet.
    // The request keeps it as it came, with this flag to say so.
    EXPECT_TRUE(lib->view_request.utf16_columns);
    EXPECT_EQ(lib->view_request.caret, (veska::Pos{1, 5}));
    // The place left behind is recorded, not the one jumped to.
    ASSERT_EQ(f.w->nav_points.size(), 1u);
    EXPECT_EQ(f.w->nav_points[0].path, main.path);

    // Back: the place on lib.odin is recorded, main.odin comes back at its caret.
    lib->caret = {1, 5};
    ASSERT_TRUE(f.pump([&] { return !lib->loading; }));
    f.send(msg::Nav_Step{f.w->id, -1});
    EXPECT_EQ(doc_active(*f.w), &main);
    EXPECT_EQ(main.view_request.caret, (veska::Pos{3, 2}));
    // Recorded places come from the editor's own carets and are in bytes already. Taking them for
    // UTF-16 columns would move the caret on lines with other than plain ASCII text.
    EXPECT_FALSE(main.view_request.utf16_columns);
    EXPECT_EQ(f.w->nav_index, 0u);
    EXPECT_FALSE(nav_back_ok(*f.w));
    ASSERT_TRUE(nav_forward_ok(*f.w));
    f.send(msg::Nav_Step{f.w->id, 1});
    EXPECT_EQ(doc_active(*f.w), lib);
    EXPECT_EQ(lib->view_request.caret, (veska::Pos{1, 5}));

    // Nothing there: a note, no jump.
    const std::size_t toasts = f.w->toasts.size();
    // Stepping forward left lib.odin active. main.odin was opened first, so it is tab 0.
    f.w->active = 0;
    main.caret = {0, 1};
    f.send(msg::Goto_Definition{main.id});
    // The note waits for the server's answer. In the last case below it comes at once, because
    // there is no server to ask about that document.
    ASSERT_TRUE(f.pump([&] { return f.w->toasts.size() > toasts; }));
    EXPECT_EQ(f.w->toasts.back().text, "Couldn't find where that's defined.");

    // A document not on the server.
    (void)update(f.s, msg::New_File{f.w->id});
    Doc& untitled = *doc_active(*f.w);
    ASSERT_TRUE(untitled.path.empty());
    untitled.lang = Lang::Odin;
    f.send(msg::Goto_Definition{untitled.id});
    EXPECT_EQ(f.w->toasts.back().text, "Go to definition needs Odin help (ols), which isn't running.");
}

}  // namespace
}  // namespace veska_code

namespace veska_code::ols_test {
namespace {

// The questions are driven by `close_ask`, which has the id of the document being asked about.
// Each answer moves it to the next modified tab, and the window goes after the last one.
TEST(Code_Editor_Ols, ClosingAsksAboutEachModifiedDocumentInTabOrderThenStopsTheServer) {
    Fixture f;
    Doc& main = f.open("main.odin", "package main\n");
    Doc& notes = f.open("notes.txt", "n\n");
    f.send(msg::New_File{f.w->id});
    Doc& untitled = *doc_active(*f.w);
    ASSERT_TRUE(f.pump([&] { return f.w->ols.docs.contains(main.id); }));
    for (Doc* d : {&main, &notes, &untitled}) f.type(*d, "!");
    // The ids are copied because answering Don't Save removes tabs, which shifts the positions in
    // `docs`.
    std::vector<std::int64_t> tabs;
    for (auto& d : f.w->docs) tabs.push_back(d->id);
    ASSERT_EQ(tabs.size(), 3u);
    const std::int64_t w = f.w->id;

    // The question comes for each in tab order, each made the active tab; Cancel abandons.
    f.send(msg::Win_Close{w});
    EXPECT_EQ(f.w->close_ask, tabs[0]);
    EXPECT_EQ(f.w->docs[std::size_t(f.w->active)]->id, tabs[0]);
    f.send(msg::Close_Answer{w, Close_Kind::Discard});
    EXPECT_EQ(f.w->close_ask, tabs[1]);
    EXPECT_EQ(f.w->docs[std::size_t(f.w->active)]->id, tabs[1]);
    f.send(msg::Close_Answer{w, Close_Kind::Cancel});
    EXPECT_FALSE(f.w->closing);
    // Cancel stops the closing but brings nothing back: the tab discarded before it is gone, so
    // two of the three are left.
    EXPECT_EQ(f.w->docs.size(), 2u);

    // Save for the untitled one asks where; a cancelled chooser keeps the window and the text.
    f.send(msg::Win_Close{w});
    while (f.w->close_ask != untitled.id) f.send(msg::Close_Answer{w, Close_Kind::Discard});
    // Called without send() to see which command comes back. The chooser's answer is then given by
    // hand in the next message, where an empty path means it was cancelled.
    EXPECT_EQ(update(f.s, msg::Close_Answer{w, Close_Kind::Save}).core.kind, veska::Cmd_Kind::Save_File);
    f.send(msg::Save_As_Chosen{untitled.id, ""});
    ASSERT_EQ(f.s.windows.size(), 1u);
    EXPECT_FALSE(f.w->closing);
    EXPECT_TRUE(doc_modified(untitled));
    // The one Odin document was discarded on the way here. That begins a linger, which this test
    // doesn't fire, so the server is still running.
    EXPECT_FALSE(f.heard_line("shutdown")) << "the server stays while its window does";

    // Don't Save for the last: the window goes without writing, and its server is stopped.
    f.send(msg::Win_Close{w});
    EXPECT_EQ(f.w->close_ask, untitled.id);
    f.send(msg::Close_Answer{w, Close_Kind::Discard});
    // From here on `f.w` and the references to the documents are dead; just the fixture's own
    // paths are used.
    EXPECT_TRUE(f.s.windows.empty());
    // The texts had a "!" typed into them, so an unwanted save would show in the files.
    EXPECT_EQ(read_file(f.project / "notes.txt"), "n\n");
    EXPECT_EQ(read_file(f.project / "main.odin"), "package main\n");
    ASSERT_TRUE(f.pump([&] { return f.heard_line("exit"); })) << "stopped after the last answer";
}

}  // namespace
}  // namespace veska_code

namespace veska_code::ols_test {
namespace {

TEST(Code_Editor_Ols, FormattingOnRequestAndBeforeSavingAtMostThreeSeconds) {
    Fixture f;
    Doc& main = f.open("main.odin", "package main\n");
    ASSERT_TRUE(f.pump([&] { return f.w->ols.docs.contains(main.id); }));
    const std::string path = main.path;

    // On request: the server's edits applied as one undoable change.
    f.send(msg::Format_Doc{main.id});
    ASSERT_TRUE(f.pump([&] { return veska::document_text(main.text) == "// formatted\npackage main\n"; }));
    EXPECT_TRUE(f.heard_line("formatting " + f.uri("main.odin") + " 4 false"));
    // 0 stands for no request waiting. A value left over would make a later save wait for an
    // answer that has already come.
    EXPECT_EQ(main.format_request, 0);

    // Before saving: formatted, then written.
    f.send(msg::Format_On_Save{f.w->id});
    ASSERT_TRUE(f.w->format_on_save);
    f.send(msg::Save{main.id});
    // The first formatting is still in the text, so the second adds its line on top of it. The
    // wait includes `saving`, as the file can be complete before the save's own answer has been
    // handled.
    ASSERT_TRUE(f.pump([&] { return read_file(path) == "// formatted\n// formatted\npackage main\n" && !main.saving; }));

    // Typing while the answer is on its way: the answer is dropped, the save still happens.
    f.type(main, "x");
    f.send(msg::Save{main.id});
    // The save is held back while this request is out; writing starts with the answer or the
    // timeout.
    ASSERT_NE(main.format_request, 0);
    f.type(main, "y");
    // The server's edits were worked out for the text without "y" and no longer fit. What gets
    // written is the text as it is now, "y" included.
    ASSERT_TRUE(f.pump([&] { return read_file(path) == "yx// formatted\n// formatted\npackage main\n" && !main.saving; }));

    // A server that never answers: the save waits for the 3 s delay, then writes unformatted.
    f.env.set("SCRIPTED_OLS_FORMAT", "never");
    // The running server has the old environment and wouldn't see the setting. The second fixture
    // starts its own after the change.
    f.send(msg::Win_Close{f.w->id});  // a new server for the new setting: this window goes
    Fixture g;
    Doc& quiet = g.open("main.odin", "package main\n");
    ASSERT_TRUE(g.pump([&] { return g.w->ols.docs.contains(quiet.id); }));
    g.send(msg::Format_On_Save{g.w->id});
    g.type(quiet, "z");
    // Clears the flush left by typing "z", so that what is counted below comes from the save
    // alone.
    g.delayed.clear();
    g.send(msg::Save{quiet.id});
    std::size_t timeouts = 0;
    for (Msg& m : g.delayed) timeouts += std::get_if<msg::Format_Timeout>(&m) != nullptr;
    EXPECT_EQ(timeouts, 1u);
    EXPECT_FALSE(quiet.saving) << "nothing written before the answer or the timeout";
    // Stands for the three seconds passing. The save goes on by itself from here, with the text as
    // typed.
    g.fire<msg::Format_Timeout>();
    ASSERT_TRUE(g.pump([&] { return read_file(quiet.path) == "zpackage main\n" && !quiet.saving; }));

    // An untitled Odin document is not on the server.
    g.send(msg::New_File{g.w->id});
    Doc& untitled = *doc_active(*g.w);
    untitled.lang = Lang::Odin;
    g.send(msg::Format_Doc{untitled.id});
    EXPECT_EQ(g.w->toasts.back().text, "Formatting needs Odin help (ols), which isn't running.");
}

}  // namespace
}  // namespace veska_code

namespace veska_code::ols_test {
namespace {

TEST(Code_Editor_Ols, CompletionsComeRankedWithTheirKinds) {
    Fixture f;
    Doc& notes = f.open("notes.txt", "n\n");
    Doc& main = f.open("main.odin", "package main\nStr\n");
    ASSERT_TRUE(f.pump([&] { return f.w->ols.docs.contains(main.id); }));
    // The 5 is the asker's own number for this question. It comes back as `completions_gen`, which
    // tells the editor which question the list belongs to.
    f.send(msg::Complete_Asked{main.id, {1, 3}, 5, "Str"});
    ASSERT_NE(main.completion_request, 0);
    ASSERT_TRUE(f.pump([&] { return main.completions_gen == 5; }));
    std::vector<std::string> got;
    for (const veska::Completion& c : main.completions) got.push_back(c.label);
    // From closest to loosest match for "Str": the same beginning, the same but for case, the
    // start of a later word, the letters after an underscore, and last the letters merely in that
    // order.
    EXPECT_EQ(got, (std::vector<std::string>{"String", "strings", "to_string", "_str_priv", "s_t_r"}));
    ASSERT_EQ(main.completions.size(), 5u);
    EXPECT_EQ(main.completions[0].kind, veska::Token_Kind::Type);
    EXPECT_EQ(main.completions[0].detail, "struct");
    EXPECT_EQ(main.completions[2].kind, veska::Token_Kind::Ident);
    // What goes into the text can differ from the label that is shown and matched.
    EXPECT_EQ(main.completions[2].insert, "to_string()");
    EXPECT_EQ(main.completions[3].kind, veska::Token_Kind::Constant);
    EXPECT_EQ(main.completions[4].kind, veska::Token_Kind::Plain);
    // A newer ask replaces the older one: the older answer is dropped.
    f.send(msg::Complete_Asked{main.id, {1, 3}, 6, "Str"});
    f.send(msg::Complete_Asked{main.id, {1, 3}, 7, "S"});
    // Waiting for the request to be 0 as well makes sure that the newest answer is in and none is
    // outstanding.
    ASSERT_TRUE(f.pump([&] { return main.completions_gen == 7 && main.completion_request == 0; }));
    EXPECT_EQ(main.completions.size(), 5u) << "S matches all but Int";
    // Another language answers at once with nothing.
    f.send(msg::Complete_Asked{notes.id, {0, 1}, 3, "n"});
    // Answered within the same update, with nothing pumped. Without any answer the editor would go
    // on waiting for this number.
    EXPECT_EQ(notes.completions_gen, 3);
    EXPECT_TRUE(notes.completions.empty());
    struct Kind {
        int lsp;
        veska::Token_Kind kind;
    };
    // The protocol's kinds run from 1 to 25, so 0 and 26 test both sides of the range: a kind not
    // known is shown plain.
    for (Kind k : {Kind{0, veska::Token_Kind::Plain}, Kind{1, veska::Token_Kind::Plain}, Kind{4, veska::Token_Kind::Ident},
                   Kind{10, veska::Token_Kind::Attribute}, Kind{25, veska::Token_Kind::Type},
                   Kind{14, veska::Token_Kind::Keyword}, Kind{26, veska::Token_Kind::Plain}})
        EXPECT_EQ(completion_kind(k.lsp), k.kind) << k.lsp;
}

}  // namespace
}  // namespace veska_code

namespace veska_code::ols_test {
namespace {

TEST(Code_Editor_Ols, CollectionsNotKnownAreAskedAbout) {
    testkit::Temp_Dir dir("code-coll");
    struct Case {
        const char* name;
        std::string text;
        const char* asked;
    };
    std::string far;
    for (int i = 0; i < 400; ++i) far += "x\n";
    const Case cases[] = {
        {"standard ones", "import \"core:fmt\"\nimport \"base:runtime\"\nimport \"vendor:x\"\nimport \"shared:y\"\n", ""},
        {"under an alias", "package p\n\timport m \"mylib:bar\"  \n", "mylib"},
        {"a relative import", "import \"./util\"\n", ""},
        {"no closing quote", "import \"lib:x\n", ""},
        {"an empty name", "import \":x\"\n", ""},
        {"too short", "impor\n", ""},
        {"the first one", "import \"a:x\"\nimport \"b:y\"\n", "a"},
        {"declined and answered ones are passed", "import \"no:x\"\nimport \"done:y\"\nimport \"next:z\"\n", "next"},
        {"line 401 is not seen", far + "import \"late:x\"\n", ""},
        {"line 400 is", far.substr(2) + "import \"last:x\"\n", "last"},
    };
    for (const Case& c : cases) {
        Win w;
        w.ols.root = dir.path.string();
        // Names said no to and names that have a folder are both passed over, so the check moves
        // on to the first import still without an answer.
        w.ols.declined_collections = {"no"};
        w.ols.collections = {{"done", "/d"}};
        ols_collections_check(w, c.text);
        EXPECT_EQ(w.ols.missing_collection, c.asked) << c.name;
        // A question already open must not be replaced by a later check, or the folder chosen
        // could be stored under the wrong name.
        w.ols.missing_collection = "open";
        ols_collections_check(w, "import \"other:x\"\n");
        EXPECT_EQ(w.ols.missing_collection, "open") << "one question at a time";
    }
    // With this file in the project's root the same import that was asked about above is left
    // alone.
    std::ofstream(dir.path / "ols.json") << "{}";
    Win w;
    w.ols.root = dir.path.string();
    ols_collections_check(w, "import \"mylib:bar\"\n");
    EXPECT_EQ(w.ols.missing_collection, "") << "the project tells the server itself";
    // Both calls have the same id and folder, so their texts agree up to the two closing braces.
    // Cutting at the shorter length minus 2 leaves just the added list and those braces.
    EXPECT_EQ(ols_initialize_params(1, "/r", std::vector<codecore::Lsp_Collection>{{"a", "/x \"y\""}, {"b", "/z"}})
                  .substr(ols_initialize_params(1, "/r").size() - 2),
              ",\"collections\":[{\"name\":\"a\",\"path\":\"/x \\\"y\\\"\"},{\"name\":\"b\",\"path\":\"/z\"}]}}");
}

TEST(Code_Editor_Ols, AChosenCollectionRestartsTheServerAndIsKeptForTheProject) {
    Fixture f;
    f.open("main.odin", "package main\nimport \"mylib:bar\"\nimport \"other:baz\"\n");
    ASSERT_TRUE(f.pump([&] { return f.w->ols.missing_collection == "mylib"; }));
    // Called directly to see that a picker is asked for. Its answer is sent by hand below, with an
    // empty path for a cancelled one.
    EXPECT_EQ(update(f.s, msg::Collection_Ask{f.w->id}).core.kind, veska::Cmd_Kind::Open_Files);
    f.send(msg::Collection_Chosen{f.w->id, ""});
    EXPECT_EQ(f.w->ols.missing_collection, "mylib") << "a cancelled picker leaves the question open";
    const std::int64_t gen = f.w->ols.gen;
    f.send(msg::Collection_Chosen{f.w->id, (f.dir.path / "libs").string()});
    EXPECT_EQ(f.w->ols.collections, (std::vector<codecore::Lsp_Collection>{{"mylib", (f.dir.path / "libs").string()}}));
    // The list is part of the initialize parameters, which a server gets once, so a running one
    // can't be told and has to be started anew.
    EXPECT_EQ(f.w->ols.gen, gen + 1) << "started again for the new list";
    // The document is checked again after the restart. "mylib" has its folder now, so the next
    // import without one is asked about.
    ASSERT_TRUE(f.pump([&] { return f.w->ols.missing_collection == "other"; })) << "then the next one";
    f.send(msg::Collection_Not_Now{f.w->id});
    EXPECT_EQ(f.w->ols.missing_collection, "");
    EXPECT_EQ(f.w->ols.declined_collections, std::vector<std::string>{"other"});
    // The state is written on a delay, fired here by hand. It is then read back from disk rather
    // than compared in memory.
    f.fire<msg::State_Save>();
    const Project_State st = project_state_load(f.project.string());
    EXPECT_EQ(st.collections, f.w->ols.collections) << "kept in the project state file";
}

}  // namespace
}  // namespace veska_code

namespace veska_code::ols_test {
namespace {

// The language decides whether the server sees a document, not the file's name: notes.txt is sent
// once it is set to Odin.
TEST(Code_Editor_Editor, ALanguageChosenFromTheMenuReachesTheServer) {
    Fixture f;
    Doc& notes = f.open("notes.txt", "package notes\n");
    EXPECT_EQ(f.w->ols.state, Ols_State::Off);
    f.send(msg::Lang_Menu{f.w->id, true});
    f.send(msg::Lang_Set{notes.id, Lang::Odin});
    EXPECT_FALSE(f.w->lang_menu);
    EXPECT_EQ(f.w->ols.state, Ols_State::Starting) << "the same message's upkeep starts the server";
    ASSERT_TRUE(f.pump([&] { return f.heard_line("didOpen " + f.uri("notes.txt") + " 1 \"package notes\\n\""); }));
    // Back to plain text: the server is told it is closed; a ready server opens the next at once.
    f.send(msg::Lang_Set{notes.id, Lang::Plain});
    ASSERT_TRUE(f.pump([&] { return f.heard_line("didClose " + f.uri("notes.txt")); }));
    // The server itself keeps running through the linger, which is why the next change of language
    // can add the document without waiting for a start.
    EXPECT_FALSE(f.w->ols.docs.contains(notes.id));
    f.send(msg::Lang_Set{notes.id, Lang::Odin});
    EXPECT_TRUE(f.w->ols.docs.contains(notes.id));
}

TEST(Code_Editor_Editor, F2RenamesAnOpenFileAndTheServerFollowsIt) {
    Fixture f;
    Doc& main = f.open("main.odin", "package main\n");
    ASSERT_TRUE(f.pump([&] { return f.w->ols.docs.contains(main.id) && f.w->ols.diags.contains(main.path); }));
    // Called directly instead of through send(), so the listing it returns has to be run here for
    // the tree to be filled.
    Cmd listing = tree_reset(*f.w, {});
    f.run(listing.core);
    ASSERT_TRUE(f.pump([&] { return tree_find(f.w->tree, main.path) > 0; }));
    f.send(msg::Rename_Ask{f.w->id});
    ASSERT_EQ(f.w->name_kind, Name_Kind::Rename);
    veska::text_set(f.w->name_text, "app.odin");
    f.send(msg::Name_Submit{f.w->id});
    // The old name is closed and the file opened under its new one with the editor's text.
    ASSERT_TRUE(f.pump([&] { return f.heard_line("didOpen " + f.uri("app.odin") + " 1 \"package main\\n\""); }));
    EXPECT_TRUE(f.heard_line("didClose " + f.uri("main.odin")));
    EXPECT_TRUE(fs::exists(f.project / "app.odin"));
    // The document keeps its id through the rename; what changes is the path stored with it, here
    // and on the server's side.
    EXPECT_TRUE(f.w->ols.docs.contains(main.id));
    EXPECT_EQ(f.w->ols.docs[main.id].path, (f.project / "app.odin").string());
    // `main.path` is the new name by now, so this shows the problems were moved to the new key.
    // The check after it shows that nothing was left under the old one.
    EXPECT_TRUE(f.w->ols.diags.contains(main.path)) << "its problems stay marked";
    EXPECT_FALSE(f.w->ols.diags.contains((f.project / "main.odin").string()));
}

TEST(Code_Editor_Editor, TheContextMenuActsWhereItWasOpened) {
    Fixture f;
    std::ofstream(f.project / "lib.odin") << "package main\nlib_call :: proc() {}\n";
    Doc& main = f.open("main.odin", "package main\n\nmain :: proc() {\n\tlib_call()\n}\n");
    ASSERT_TRUE(f.pump([&] { return f.w->ols.docs.contains(main.id) && f.w->ols.diags.contains(main.path); }));
    // Opened on the call; the caret is on the first line, where the server knows no definition.
    f.send(msg::Ctx_Open{main.id, {.pos = {3, 2}}});
    // Moved away after the menu opened, so a menu that went by the caret would ask about the first
    // line and find nothing.
    main.caret = {0, 0};
    f.send(msg::Ctx_Pick{main.id, Ctx_What::Goto});
    // 0 means no menu is open; picking an entry closes it.
    EXPECT_EQ(f.w->ctx_doc, 0);
    ASSERT_TRUE(f.pump([&] { return doc_open_in(*f.w, (f.project / "lib.odin").string()) != nullptr; }))
        << f.w->toasts.size();
    EXPECT_TRUE(f.heard_line("definition " + f.uri("main.odin") + " 3 2"));
    f.send(msg::Nav_Step{f.w->id, -1});
    ASSERT_EQ(doc_active(*f.w), &main);

    f.send(msg::Ctx_Open{main.id, {.pos = {4, 0}}});
    f.send(msg::Ctx_Pick{main.id, Ctx_What::Format});
    ASSERT_TRUE(f.pump([&] { return f.heard_line("formatting " + f.uri("main.odin") + " 4 false"); }));
    f.send(msg::Ctx_Open{main.id, {.pos = {4, 0}}});
    f.send(msg::Ctx_Pick{main.id, Ctx_What::Problem});
    EXPECT_TRUE(main.view_request.apply);
    EXPECT_EQ(main.view_request.caret, (veska::Pos{0, 0})) << "the one problem, on the first line";
    f.send(msg::Ctx_Pick{main.id, Ctx_What::Copy});
    // Copying is left to the editor's view, which holds the selection; the pick just stores what
    // it should do.
    EXPECT_EQ(main.pending_action, veska::Editor_Action::Copy);
}

}  // namespace
}  // namespace veska_code

namespace veska_code::ols_test {
namespace {

// The restart rule again with a real server, which speaks the same protocol. Being killed from
// outside differs from the scripted crash: the process has started properly and gets no chance to
// say anything.
TEST(Code_Editor_Ols, ClangdAsTheServerIsRestartedOnceAfterAKill) {
    Fixture f;
    ASSERT_TRUE(fs::exists("/usr/bin/clangd")) << "clangd is in the build root's packages";
    f.s.ols_path = "/usr/bin/clangd";
    // clangd keeps files under this folder; the temporary one keeps the test out of the user's own
    // cache.
    f.env.set("XDG_CACHE_HOME", (f.dir.path / "cache").string());
    Doc& main = f.open("main.odin", "package main\n");
    ASSERT_TRUE(f.pump([&] { return f.w->ols.state == Ols_State::Ready && f.w->ols.docs.contains(main.id); }));
    const int first = codecore::lsp_pid(f.w->ols.client);
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // All three are needed: the number shows a new start, Ready that it answered, and the document
    // in `docs` that what was open before the kill was sent to it again.
    ASSERT_TRUE(f.pump([&] {
        return f.w->ols.gen == 2 && f.w->ols.state == Ols_State::Ready && f.w->ols.docs.contains(main.id);
    })) << f.w->ols.status;
    EXPECT_NE(codecore::lsp_pid(f.w->ols.client), first);
    // A single crash is mended without a word to the user; the note is for the second.
    EXPECT_EQ(f.w->ols.status, "");
    // Killed again within the minute: left stopped, with the note.
    ASSERT_EQ(::kill(codecore::lsp_pid(f.w->ols.client), SIGKILL), 0);
    ASSERT_TRUE(f.pump([&] { return f.w->ols.state == Ols_State::Failed; }));
    // Still 2, so the second exit started nothing. This relies on both kills falling within one
    // minute of each other, which the waits in between normally leave room for.
    EXPECT_EQ(f.w->ols.gen, 2);
    EXPECT_TRUE(f.w->ols.status.starts_with("Odin help (ols) stopped working.")) << f.w->ols.status;
}

}  // namespace
}  // namespace veska_code
