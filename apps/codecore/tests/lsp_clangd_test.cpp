// The connection against a real language server, Debian's clangd, on a C file: the
// framing both ways, "initialize", the document's diagnostics as it is opened, changed
// and saved, and a clean shutdown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "apps/codecore/lsp.hpp"
#include "apps/json/write.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace codecore {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the reader thread hears, waited on by the test.
struct Heard {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Lsp_Heard> got;
    bool ended = false;
    Lsp_Exit exit;

    // The first record from index `from` on that `ok` accepts; its index, or -1 after 60 s.
    template <class T, class Ok>
    int wait(std::size_t from, Ok ok) {
        std::unique_lock lock(mu);
        int found = -1;
        cv.wait_for(lock, 60s, [&] {
            for (std::size_t i = from; i < got.size(); ++i)
                if (auto* t = std::get_if<T>(&got[i]); t && ok(*t)) {
                    found = int(i);
                    return true;
                }
            return ended;
        });
        return found;
    }
};

std::string json_string(std::string_view s) {
    std::string out;
    json::write_string(out, s);
    return out;
}

std::string log_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return "clangd said: " + std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(Codecore_Lsp_Clangd, InitializeDiagnosticsOfACFileAndShutdown) {
    const fs::path clangd = "/usr/bin/clangd";
    ASSERT_TRUE(fs::exists(clangd)) << "clangd is in the build root's packages";
    testkit::Temp_Dir dir("cc-clangd");
    testkit::Env_Guard cache("XDG_CACHE_HOME", (dir.path / "cache").string());
    const fs::path file = dir.path / "main.c";
    const std::string broken = "int main(void) {\n    return undefined_name;\n}\n";
    std::ofstream(file) << broken;
    const std::string log = (dir.path / "clangd.log").string();
    auto started = lsp_start(clangd.string(), dir.path.string(), log);
    ASSERT_TRUE(started) << started.error();
    Lsp* lsp = *started;
    Heard heard;
    std::thread reader([&] {
        Lsp_Exit e = lsp_read(lsp, [&](Lsp_Heard&& h) {
            std::lock_guard lock(heard.mu);
            heard.got.push_back(std::move(h));
            heard.cv.notify_all();
        });
        std::lock_guard lock(heard.mu);
        heard.exit = e;
        heard.ended = true;
        heard.cv.notify_all();
    });

    const std::string root = lsp_uri(dir.path.string()), uri = lsp_uri(file.string());
    ASSERT_NE(lsp_request(lsp, "initialize",
                          "{\"processId\":" + std::to_string(::getpid()) + ",\"rootUri\":" + json_string(root) +
                              ",\"capabilities\":{\"textDocument\":{\"publishDiagnostics\":{}}}}",
                          0),
              0);
    int at = heard.wait<Lsp_Ready>(0, [](const Lsp_Ready&) { return true; });
    ASSERT_GE(at, 0) << log_of(log);
    EXPECT_EQ(std::get<Lsp_Ready>(heard.got[std::size_t(at)]).error, "");
    ASSERT_TRUE(lsp_notify(lsp, "initialized", "{}"));

    // Opened with an unknown name: an error on line 2 where the name starts.
    ASSERT_TRUE(lsp_notify(lsp, "textDocument/didOpen",
                           "{\"textDocument\":{\"uri\":" + json_string(uri) +
                               ",\"languageId\":\"c\",\"version\":1,\"text\":" + json_string(broken) + "}}"));
    auto has_error = [&](const Lsp_Diags& d) {
        return d.path == file.string() && !d.diags.empty() && d.diags[0].severity == Lsp_Severity::Error;
    };
    at = heard.wait<Lsp_Diags>(std::size_t(at), has_error);
    ASSERT_GE(at, 0) << log_of(log);
    {
        std::lock_guard lock(heard.mu);
        const Lsp_Diag& d = std::get<Lsp_Diags>(heard.got[std::size_t(at)]).diags[0];
        EXPECT_EQ(d.range.from, (Lsp_Pos{1, 11}));
        EXPECT_NE(d.message.find("undefined_name"), std::string::npos) << d.message;
    }

    // Mended by a change: the diagnostics come again, empty; a save is taken quietly.
    ASSERT_TRUE(lsp_notify(lsp, "textDocument/didChange",
                           "{\"textDocument\":{\"uri\":" + json_string(uri) +
                               ",\"version\":2},\"contentChanges\":[{\"text\":" +
                               json_string("int main(void) {\n    return 0;\n}\n") + "}]}"));
    at = heard.wait<Lsp_Diags>(std::size_t(at) + 1,
                               [&](const Lsp_Diags& d) { return d.path == file.string() && d.diags.empty(); });
    ASSERT_GE(at, 0) << log_of(log);
    ASSERT_TRUE(lsp_notify(lsp, "textDocument/didSave", "{\"textDocument\":{\"uri\":" + json_string(uri) + "}}"));

    // Shutdown is answered (and taken from the table), then exit ends it with status 0.
    ASSERT_NE(lsp_request(lsp, "shutdown", "", 0), 0);
    ASSERT_TRUE(testkit::wait_for([&] { return lsp_waiting(lsp) == 0; }, 30s)) << log_of(log);
    ASSERT_TRUE(lsp_notify(lsp, "exit", ""));
    lsp_close(lsp);
    reader.join();
    lsp_destroy(lsp);
    EXPECT_TRUE(heard.ended);
    EXPECT_FALSE(heard.exit.killed);
    EXPECT_EQ(heard.exit.code, 0) << log_of(log);
}

}  // namespace
}  // namespace codecore
