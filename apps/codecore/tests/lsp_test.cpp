// The language-server connection and its reader on real processes: `cat` hands back every
// byte the writer sends, small shell scripts play servers that answer, exit or hang.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "apps/codecore/lsp.hpp"
#include "testkit/testkit.hpp"

namespace codecore {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks the connection by comparing exact bytes and parsed records. Messages queued on a
// connection go out through its writer, are echoed by the child and compared with text framed
// here; messages from a server are mostly built by hand and passed straight to the handler. Conn
// owns the connection in most tests and releases it at scope end by closing, reading to the end
// and destroying, in that order. Request numbers start at 1 on each new connection, so tests that
// spell out an id rely on how many requests came before it.
std::string framed(std::string_view body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body); }

// Reads `n` bytes of the server's output (waiting at most 20 s).
std::string read_bytes(Lsp* lsp, std::size_t n) {
    std::string out;
    auto until = std::chrono::steady_clock::now() + 20s;
    // The deadline is checked only between polls, so the wait can run over 20 s by about one poll
    // of 200 ms.
    while (out.size() < n && std::chrono::steady_clock::now() < until) {
        pollfd p{lsp_output(lsp), POLLIN, 0};
        // Both a timeout (0) and a failed poll (-1) go back to the loop condition, so neither ends
        // the wait before the deadline.
        if (::poll(&p, 1, 200) != 1) continue;
        char buf[4096];
        // Never takes more than the bytes still missing, so whatever follows stays in the stream
        // for the next call; the test of server requests calls this once per case and depends on
        // it.
        ssize_t got = ::read(lsp_output(lsp), buf, std::min(sizeof buf, n - out.size()));
        // End of output or a read error returns what has arrived so far, so callers must compare
        // sizes or contents rather than assume `n` bytes.
        if (got <= 0) break;
        out.append(buf, std::size_t(got));
    }
    return out;
}

// Owns one running server. A failed start leaves `lsp` null and is recorded only as a non-fatal
// failure, because a constructor can't use gtest's fatal assertions; each test that goes on to use
// the connection therefore checks `c.lsp` first.
struct Conn {
    Lsp* lsp = nullptr;
    explicit Conn(const std::string& exe, const std::string& folder = "/", const std::string& log = "") {
        auto s = lsp_start(exe, folder, log);
        EXPECT_TRUE(s) << (s ? "" : s.error());
        if (s) lsp = *s;
    }
    // Reads to the end and reaps, as the editor's reader does, then frees.
    ~Conn() {
        // Null after a failed start, or when a test has already destroyed the connection itself
        // and cleared the pointer.
        if (!lsp) return;
        // Closing must come before reading: `cat` ends its output only when its input ends, so a
        // read to the end would otherwise wait on a server that is itself waiting.
        lsp_close(lsp);
        lsp_read(lsp, [](Lsp_Heard&&) {});
        lsp_destroy(lsp);
    }
};

// Writes an executable shell script and returns its path. A second call with the same name
// replaces the first script.
fs::path script(const fs::path& dir, const std::string& name, const std::string& body) {
    fs::path p = dir / name;
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it is run; Linux refuses to execute a file that is still open for writing.
    std::ofstream(p) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all);
    return p;
}

TEST(Codecore_Lsp, RequestsAndNotificationsAreFramedAsSent) {
    Conn c("cat");
    ASSERT_TRUE(c.lsp);
    // The first request gets number 1, and empty parameters go out as `null`.
    EXPECT_EQ(lsp_request(c.lsp, "shutdown", "", 0), 1);
    EXPECT_EQ(lsp_request(c.lsp, "textDocument/definition", "{\"a\":[1]}", 7), 2);
    EXPECT_TRUE(lsp_notify(c.lsp, "exit", ""));
    // A body of ten characters, one of them é: eleven bytes.
    EXPECT_TRUE(lsp_enqueue(c.lsp, "\"abcdefg\xC3\xA9\""));
    const std::string want = framed("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"shutdown\",\"params\":null}") +
                             framed("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"textDocument/definition\",\"params\":{\"a\":[1]}}") +
                             framed("{\"jsonrpc\":\"2.0\",\"method\":\"exit\",\"params\":null}") +
                             "Content-Length: 11\r\n\r\n\"abcdefg\xC3\xA9\"";
    EXPECT_EQ(read_bytes(c.lsp, want.size()), want);
    // Only the two requests wait for an answer; the notification and the raw body are not counted.
    EXPECT_EQ(lsp_waiting(c.lsp), 2u);
    // Taking an entry removes it and gives back the method and the caller's own number, here 7, so
    // the same id can't be matched a second time.
    auto ask = lsp_take(c.lsp, 2);
    ASSERT_TRUE(ask);
    EXPECT_STREQ(ask->method, "textDocument/definition");
    EXPECT_EQ(ask->user, 7);
    EXPECT_FALSE(lsp_take(c.lsp, 2)) << "an answer is matched once";
    // 0 is what a refused request returns, so it must never match a waiting entry.
    EXPECT_FALSE(lsp_take(c.lsp, 0));
}

// Nothing is read until after the close. The 2,000 messages come to about 283 KB, more than a
// default Linux pipe holds, so closing has to let the writer finish its queue instead of dropping
// it.
TEST(Codecore_Lsp, ClosingDeliversWhatIsQueuedThenRefuses) {
    Conn c("cat");
    ASSERT_TRUE(c.lsp);
    std::string want;
    for (int i = 0; i < 2000; ++i) {
        std::string body = "{\"n\":" + std::to_string(i) + ",\"pad\":\"" + std::string(100, 'x') + "\"}";
        ASSERT_TRUE(lsp_enqueue(c.lsp, body));
        want += framed(body);
    }
    lsp_close(c.lsp);
    EXPECT_EQ(lsp_request(c.lsp, "shutdown", "", 0), 0) << "refused once closing";
    EXPECT_FALSE(lsp_notify(c.lsp, "exit", ""));
    EXPECT_EQ(lsp_waiting(c.lsp), 0u) << "a refused request leaves nothing waiting";
    // Everything queued arrives, then the server's input ends (cat exits, its output ends).
    std::string got = read_bytes(c.lsp, want.size() + 1);
    // One byte more than expected was asked for, so extra output would show up here as a larger
    // size.
    EXPECT_EQ(got.size(), want.size());
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print both texts of some 283 KB.
    EXPECT_TRUE(got == want);
}

// `true` exits without reading its input. The first notifications may still be accepted, because
// the failure shows only once a write meets the closed input, so the test keeps sending until the
// connection reports itself broken.
TEST(Codecore_Lsp, AServerThatIsGoneBreaksTheConnection) {
    Conn c("true");
    ASSERT_TRUE(c.lsp);
    // Its input closes when it exits; a write then fails and every later message is refused.
    EXPECT_TRUE(testkit::wait_for([&] {
        lsp_notify(c.lsp, "ping", "{}");
        return lsp_broken(c.lsp);
    }, 30s));
    // A broken connection refuses in the same way as a closed one: 0 for a request, false for a
    // notification.
    EXPECT_EQ(lsp_request(c.lsp, "shutdown", "", 0), 0);
    EXPECT_FALSE(lsp_notify(c.lsp, "exit", ""));
}

TEST(Codecore_Lsp, StartsInItsFolderWithItsErrorsLogged) {
    testkit::Temp_Dir dir("cc-lsp");
    fs::path log = dir.path / "server.log";
    // An existing line in the log tells appending apart from truncating.
    std::ofstream(log) << "before\n";
    // The script prints its working folder to standard error, so one log line shows both where the
    // server was started and where its errors went.
    fs::path exe = script(dir.path, "srv", "pwd >&2\nexit 3\n");
    {
        Conn c(exe.string(), dir.path.string(), log.string());
        ASSERT_TRUE(c.lsp);
        // Read here rather than left to Conn, whose destructor throws the exit record away.
        Lsp_Exit e = lsp_read(c.lsp, [](Lsp_Heard&&) {});
        EXPECT_EQ(e.code, 3);
        EXPECT_FALSE(e.killed);
        lsp_destroy(c.lsp);
        // Cleared so that Conn's destructor doesn't read and destroy the connection a second time.
        c.lsp = nullptr;
    }
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The expected folder has its symbolic links resolved, since the temporary folder may be
    // reached through one.
    EXPECT_EQ(text, "before\n" + fs::canonical(dir.path).string() + "\n") << "appended";
    fs::path fresh = dir.path / "fresh.log";
    {
        // The block ends the server before the log is examined: Conn's destructor reads to the end
        // first.
        Conn c(exe.string(), dir.path.string(), fresh.string());
    }
    struct stat st{};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // The mask drops the file-type bits of `st_mode`; what remains says that only the owner may
    // read and write a newly created log.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A program that doesn't exist is reported by the start itself, not later as a broken
    // connection.
    auto bad = lsp_start((dir.path / "none").string(), dir.path.string(), "");
    EXPECT_FALSE(bad);
}

// The framer: the reader's table of headers and splits.
struct Frames {
    std::vector<std::string> bodies;
    Frame_Error feed(Lsp_Framer& f, std::string_view chunk) {
        // Each body is copied into a string, so the collected bodies don't depend on the framer's
        // buffer, and they add up over several calls.
        return lsp_frame(f, chunk, [&](std::string_view b) { bodies.emplace_back(b); });
    }
};

TEST(Codecore_Lsp_Read, HeadersAndSplits) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        Frame_Error error;
        std::vector<std::string> bodies;
    };
    const std::string a = framed("{\"a\":1}"), b = framed("{\"b\":2}");
    // Sizes sit right at the limits. "X-Pad: " is 7 bytes, so 8192 - 7 letters make exactly 8,192
    // bytes, which may still wait for more, and one more is an error. In the split case 7 + 5000 =
    // 5,007 bytes come first and 3,186 follow, 8,193 in all, so the limit applies to the collected
    // header and not to one read. 67108865 is 64 MiB plus one.
    const Case cases[] = {
        {"two in one read", {a + b}, Frame_Error::None, {"{\"a\":1}", "{\"b\":2}"}},
        {"split at every byte", {}, Frame_Error::None, {"{\"a\":1}", "{\"b\":2}"}},
        {"lower-case name, spaces around the value", {"content-length:  7 \r\n\r\n{\"x\":1}"}, Frame_Error::None, {"{\"x\":1}"}},
        {"other headers ignored", {"Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: 2\r\n\r\n{}"},
         Frame_Error::None, {"{}"}},
        {"the last length counts", {"Content-Length: 9\r\nContent-Length: 2\r\n\r\n{}"}, Frame_Error::None, {"{}"}},
        {"a base prefix and underscores", {"Content-Length: 0x2\r\n\r\n{}Content-Length: 0_2\r\n\r\n[]"}, Frame_Error::None, {"{}", "[]"}},
        {"an empty body", {"Content-Length: 0\r\n\r\n"}, Frame_Error::None, {""}},
        {"no length", {"Content-Type: x\r\n\r\n{}"}, Frame_Error::No_Length, {}},
        {"a negative length", {"Content-Length: -1\r\n\r\n"}, Frame_Error::Bad_Length, {}},
        {"not a number", {"Content-Length: 12a\r\n\r\n"}, Frame_Error::Bad_Length, {}},
        {"a huge number", {"Content-Length: 99999999999999999999999\r\n\r\n"}, Frame_Error::Bad_Length, {}},
        {"one byte past the limit", {"Content-Length: 67108865\r\n\r\n"}, Frame_Error::Bad_Length, {}},
        {"a header block of 8,192 bytes waits", {"X-Pad: " + std::string(8192 - 7, 'p')}, Frame_Error::None, {}},
        {"8,193 bytes without a blank line end it", {"X-Pad: " + std::string(8193 - 7, 'p')}, Frame_Error::Header_Too_Long, {}},
        {"8,193 bytes arriving in two reads", {"X-Pad: " + std::string(5000, 'p'), std::string(8193 - 5007, 'p')},
         Frame_Error::Header_Too_Long, {}},
    };
    for (const Case& c : cases) {
        // A new framer for each case, because it keeps unfinished input from one call to the next.
        Lsp_Framer f;
        Frames fr;
        Frame_Error e = Frame_Error::None;
        std::vector<std::string> chunks = c.chunks;
        // An empty chunk list stands for `a + b` fed one byte at a time, which puts a split at
        // each position in headers, blank lines and bodies.
        if (chunks.empty()) {
            for (char ch : a + b) chunks.emplace_back(1, ch);
        }
        for (const std::string& ch : chunks) {
            e = fr.feed(f, ch);
            // Feeding stops at the first error, so `e` holds that error, or None when each chunk
            // was accepted.
            if (e != Frame_Error::None) break;
        }
        EXPECT_EQ(e, c.error) << c.name;
        EXPECT_EQ(fr.bodies, c.bodies) << c.name;
    }
}

TEST(Codecore_Lsp_Read, BodiesOfTheLargestSizeAndDeepNestingThatIsPassedOver) {
    Conn c("cat");
    ASSERT_TRUE(c.lsp);
    // Leaves request 1 waiting, so that the answer sent after the huge body can be matched to it.
    ASSERT_EQ(lsp_request(c.lsp, "initialize", "{}", 0), 1);
    // 64 MiB of "[" is framed, then passed over without building 64 Mi arrays; the stream goes on.
    std::string deep = "Content-Length: 67108864\r\n\r\n" + std::string(LSP_MAX_BODY, '[');
    Lsp_Framer f;
    std::vector<Lsp_Heard> heard;
    auto handle = [&](std::string_view body) {
        if (auto h = lsp_handle(c.lsp, body)) heard.push_back(std::move(*h));
    };
    // The 28-byte header and 67,108,864 bytes of body go in as 65 pieces of at most 1 MiB;
    // `substr` shortens the last one to 28 bytes.
    for (std::size_t at = 0; at < deep.size(); at += 1 << 20)
        ASSERT_EQ(lsp_frame(f, std::string_view(deep).substr(at, 1 << 20), handle), Frame_Error::None);
    EXPECT_TRUE(heard.empty());
    // The same framer goes on, so this passes only if the huge body was consumed to its exact end.
    ASSERT_EQ(lsp_frame(f, framed("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}"), handle), Frame_Error::None);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Lsp_Ready>(heard[0]));
    // Nesting up to the bound is read.
    std::string ok = "{\"method\":\"textDocument/publishDiagnostics\",\"params\":{\"uri\":\"file:///a\",\"x\":" +
                     std::string(LSP_MAX_NESTING - 2, '[') + std::string(LSP_MAX_NESTING - 2, ']') + "}}";
    // Two objects enclose the array, so LSP_MAX_NESTING - 2 brackets reach the bound exactly; the
    // next text has one more and is dropped.
    EXPECT_TRUE(lsp_handle(c.lsp, ok));
    std::string over = "{\"method\":\"textDocument/publishDiagnostics\",\"params\":{\"uri\":\"file:///a\",\"x\":" +
                       std::string(LSP_MAX_NESTING - 1, '[') + std::string(LSP_MAX_NESTING - 1, ']') + "}}";
    EXPECT_FALSE(lsp_handle(c.lsp, over));
    // Brackets inside strings are text.
    std::string in_string = "{\"method\":\"textDocument/publishDiagnostics\",\"params\":{\"uri\":\"file:///a\",\"x\":\"" +
                            std::string(4096, '[') + "\\\"\"}}";
    // The string ends in an escaped quote, so a scan that ignored the backslash would close the
    // string too early.
    EXPECT_TRUE(lsp_handle(c.lsp, in_string));
}

TEST(Codecore_Lsp_Read, ServerRequestsAreAnsweredWithNullAndTheirId) {
    Conn c("cat");
    ASSERT_TRUE(c.lsp);
    struct Case {
        const char* id;
        const char* echoed;
    };
    // String ids, escapes included, and whole-number ids come back as sent; an id of any other
    // kind tried here, such as 1.5, is answered with `null`.
    const Case cases[] = {{"\"a\"", "\"a\""}, {"7", "7"}, {"\"q\\\"\\n\"", "\"q\\\"\\n\""}, {"1.5", "null"}, {"null", "null"}};
    for (const Case& k : cases) {
        std::string req = std::string("{\"jsonrpc\":\"2.0\",\"id\":") + k.id + ",\"method\":\"workspace/configuration\",\"params\":{}}";
        // The handler queues the reply itself and returns no record, so the reply can be seen only
        // in what `cat` echoes.
        EXPECT_FALSE(lsp_handle(c.lsp, req));
        std::string want = framed(std::string("{\"jsonrpc\":\"2.0\",\"id\":") + k.echoed + ",\"result\":null}");
        EXPECT_EQ(read_bytes(c.lsp, want.size()), want) << k.id;
    }
}

TEST(Codecore_Lsp_Read, AnswersAndNotificationsBecomeRecords) {
    Conn c("cat");
    ASSERT_TRUE(c.lsp);
    // The last argument of each request is handed back as `doc` in completion and formatting
    // records, so 41, 42 and 43 tell those answers apart.
    int init = lsp_request(c.lsp, "initialize", "{}", 0);
    int def = lsp_request(c.lsp, "textDocument/definition", "{}", 0);
    int comp = lsp_request(c.lsp, "textDocument/completion", "{}", 41);
    int fmt = lsp_request(c.lsp, "textDocument/formatting", "{}", 42);
    int fmt_err = lsp_request(c.lsp, "textDocument/formatting", "{}", 43);
    int shut = lsp_request(c.lsp, "shutdown", "", 0);
    auto answer = [&](int id, std::string rest) {
        return lsp_handle(c.lsp, "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + "," + rest + "}");
    };
    // A failed `initialize` still gives a ready record, with the server's message in its `error`.
    auto ready = answer(init, "\"error\":{\"code\":-1,\"message\":\"no workspace\"}");
    ASSERT_TRUE(ready);
    EXPECT_EQ(std::get<Lsp_Ready>(*ready).error, "no workspace");
    EXPECT_FALSE(answer(init, "\"result\":{}")) << "an answer is heard once";
    EXPECT_FALSE(answer(999, "\"result\":{}")) << "never asked";

    auto d = answer(def, R"("result":[{"uri":"file:///p/lib.odin","range":{"start":{"line":4,"character":2},"end":{"line":4,"character":5}}},
        {"targetUri":"file:///p/b%20c.odin","targetRange":{"start":{"line":9}},"targetSelectionRange":{"start":{"line":1,"character":3.9}}},
        {"uri":"untitled:1"},7,{"targetUri":"file:///p/t.odin","targetRange":{"start":{"line":2,"character":1}}}])");
    ASSERT_TRUE(d);
    const auto& locs = std::get<Lsp_Definition>(*d);
    EXPECT_EQ(locs.req, def);
    // Three of the five entries survive; the `untitled:` address and the bare 7 are dropped. `%20`
    // becomes a space, `targetSelectionRange` wins over `targetRange`, 3.9 is cut to 3, and a
    // missing `end` stays at {0, 0}.
    std::vector<Lsp_Location> want_locs = {{"/p/lib.odin", {{4, 2}, {4, 5}}}, {"/p/b c.odin", {{1, 3}, {0, 0}}}, {"/p/t.odin", {{2, 1}, {0, 0}}}};
    EXPECT_EQ(locs.locs, want_locs);

    auto cm = answer(comp, R"j("result":{"isIncomplete":false,"items":[
        {"label":"zeta","kind":3,"sortText":"b"},
        {"label":"alpha","insertText":"alpha","detail":"proc()"},
        {"label":"beta","insertText":"x","textEdit":{"newText":"beta()","range":{}},"sortText":"a"},
        {"label":""},{"kind":3},"junk"]})j");
    ASSERT_TRUE(cm);
    const auto& items = std::get<Lsp_Completion>(*cm);
    EXPECT_EQ(items.doc, 41);
    // The entries with an empty label, with no label and the bare string are dropped. The rest are
    // ordered by sort text, or by label where there is none: "a", "alpha", "b".
    ASSERT_EQ(items.items.size(), 3u);
    EXPECT_EQ(items.items[0].label, "beta");  // sort text "a"
    // The text edit's `newText` wins over `insertText`, which was "x".
    EXPECT_EQ(items.items[0].insert, "beta()");
    EXPECT_EQ(items.items[1].label, "alpha");  // sort key "alpha"
    EXPECT_EQ(items.items[1].insert, "") << "an insert text equal to the label is left empty";
    EXPECT_EQ(items.items[1].detail, "proc()");
    EXPECT_EQ(items.items[2].label, "zeta");
    EXPECT_EQ(items.items[2].kind, 3);

    auto f = answer(fmt, R"("result":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":2}},"newText":"\t"},3])");
    ASSERT_TRUE(f);
    const auto& edits = std::get<Lsp_Formatted>(*f);
    EXPECT_EQ(edits.doc, 42);
    // Unlike the lists above, a malformed entry is kept here: the bare 3 becomes an edit with
    // empty text.
    ASSERT_EQ(edits.edits.size(), 2u);
    EXPECT_EQ(edits.edits[0].text, "\t");
    EXPECT_EQ(edits.edits[0].range, (Lsp_Range{{0, 0}, {0, 2}}));
    EXPECT_EQ(edits.edits[1].text, "");
    auto fe = answer(fmt_err, R"("error":{"code":-32603})");
    ASSERT_TRUE(fe);
    // An error without a message gets a fixed text, so a non-empty `error` still marks the
    // failure.
    EXPECT_EQ(std::get<Lsp_Formatted>(*fe).error, "the server couldn't do it");
    EXPECT_TRUE(std::get<Lsp_Formatted>(*fe).edits.empty());
    EXPECT_FALSE(answer(shut, "\"result\":null")) << "the answer to shutdown is taken and ignored";
    EXPECT_EQ(lsp_waiting(c.lsp), 0u);

    auto diags = lsp_handle(c.lsp, R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///p/main.odin","diagnostics":[
        {"range":{"start":{"line":3,"character":1}},"severity":2,"message":"  later  \n"},
        {"range":{"start":{"line":1,"character":8}},"severity":0,"message":"b"},
        {"range":{"start":{"line":1,"character":8}},"severity":9,"message":"c"},
        {"range":{"start":{"line":1,"character":2}},"severity":4,"message":"a"},
        "junk"]}})");
    ASSERT_TRUE(diags);
    const auto& ds = std::get<Lsp_Diags>(*diags);
    EXPECT_EQ(ds.path, "/p/main.odin");
    std::vector<std::string> order;
    for (const Lsp_Diag& x : ds.diags) order.push_back(x.message + ":" + std::to_string(int(x.severity)));
    EXPECT_EQ(order, (std::vector<std::string>{":1", "a:4", "b:1", "c:1", "later:2"}));
    EXPECT_FALSE(lsp_handle(c.lsp, R"({"jsonrpc":"2.0","method":"window/logMessage","params":{}})"));
    EXPECT_FALSE(lsp_handle(c.lsp, "[1,2]"));
    EXPECT_FALSE(lsp_handle(c.lsp, "{not json"));
}

TEST(Codecore_Lsp_Read, TheReaderHearsAServerToItsEndAndKillsOneThatHangs) {
    testkit::Temp_Dir dir("cc-lsp-read");
    const std::string diag = R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///p/m.odin","diagnostics":[{"message":"bad"}]}})";
    std::ofstream(dir.path / "out.bin") << framed(diag) << framed(diag);
    struct Case {
        const char* name;
        std::string tail;
        bool killed;
        int code;
    };
    // 128 + 9 is the shell's way of writing death by signal 9. `exec` puts `sleep` in the shell's
    // place, so the kill reaches the process that hangs and leaves no child behind.
    const Case cases[] = {
        {"exits", "exit 5\n", false, 5},
        {"closes its output and stays", "exec >&- && exec sleep 600\n", true, 128 + 9},
        {"breaks the framing and stays", "printf 'Content-Length: x\\r\\n\\r\\n'; exec sleep 600\n", true, 128 + 9},
    };
    for (const Case& c : cases) {
        fs::path exe = script(dir.path, "srv", "cat '" + (dir.path / "out.bin").string() + "'\n" + c.tail);
        auto s = lsp_start(exe.string(), dir.path.string(), "");
        ASSERT_TRUE(s);
        int heard = 0;
        auto start = std::chrono::steady_clock::now();
        Lsp_Exit e = lsp_read(*s, [&](Lsp_Heard&& h) {
            // Adds 1 only for a diagnostics record with the expected message, so the total of 2
            // also shows that messages sent before the end or the framing error are still
            // delivered.
            heard += std::holds_alternative<Lsp_Diags>(h) && std::get<Lsp_Diags>(h).diags.at(0).message == "bad";
        });
        auto took = std::chrono::steady_clock::now() - start;
        lsp_destroy(*s);
        EXPECT_EQ(heard, 2) << c.name;
        EXPECT_EQ(e.killed, c.killed) << c.name;
        EXPECT_EQ(e.code, c.code) << c.name;
        if (c.killed) {
            // The bound is 100 ms below the 2 s grace period, which leaves room for timer
            // differences.
            EXPECT_GE(took, 1900ms) << c.name << ": 2 s to exit first";
        }
    }
}

}  // namespace
}  // namespace codecore
