// The compositor's window list asked through TANVOSOCK of servers that answer wrongly: a
// bad magic, a reply of 1 MiB + 1, silence, and no socket at all give no windows.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "apps/compipc/frame.hpp"
#include "apps/veska_tasks/sample/sample.hpp"
#include "apps/veska_tasks/testing/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_tasks::windows_test {
namespace {

using testing::Env;

// A server on a socket of the test's own that answers every connection with `reply` (or
// nothing, holding the connection open until the test ends).
struct Bad_Server {
    testkit::Temp_Dir dir{"tasks-ipc"};
    std::string path = (dir.path / "ipc.sock").string();
    int fd = -1;
    std::thread thread;
    explicit Bad_Server(std::string reply, bool silent = false) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 4);
        thread = std::thread([this, reply = std::move(reply), silent] {
            int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) return;
            char head[14];
            (void)::recv(c, head, sizeof head, MSG_WAITALL);
            if (!silent) (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::usleep(silent ? 3'000'000 : 100'000);
            ::close(c);
        });
    }
    ~Bad_Server() {
        ::shutdown(fd, SHUT_RDWR);
        thread.join();
        ::close(fd);
    }
};

std::string header(std::string_view magic, std::uint32_t len) {
    std::string h(magic);
    for (int i = 0; i < 4; ++i) h += char((len >> (8 * i)) & 0xff);
    for (int i = 0; i < 4; ++i) h += char(i == 0 ? 2 : 0);
    return h;
}

TEST(Tasks_Windows, BadServersGiveNoWindows) {
    const std::string body = R"([{"id":1,"pid":5,"app_id":"a","title":"t"}])";
    {
        Bad_Server good(header("i3-ipc", std::uint32_t(body.size())) + body);
        Env e("TANVOSOCK", good.path);
        EXPECT_EQ(read_windows().size(), 1u) << "the server itself answers";
    }
    {
        Bad_Server bad(header("i3-xxx", std::uint32_t(body.size())) + body);
        Env e("TANVOSOCK", bad.path);
        EXPECT_TRUE(read_windows().empty()) << "a bad magic";
    }
    {
        Bad_Server big(header("i3-ipc", compipc::max_reply + 1));
        Env e("TANVOSOCK", big.path);
        EXPECT_TRUE(read_windows().empty()) << "a reply of 64 MiB + 1";
    }
    {
        Bad_Server silent("", true);
        Env e("TANVOSOCK", silent.path);
        const auto began = std::chrono::steady_clock::now();
        EXPECT_TRUE(read_windows().empty()) << "silence";
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
    }
    ::unsetenv("TANVOSOCK");
    EXPECT_TRUE(read_windows().empty()) << "no socket named";
}

}  // namespace
}  // namespace veska_tasks
