// The readers of outside texts under the mutation loop: the compositor's window list,
// nvidia-smi's answer, the user table and a process's names from its command line.
#include <gtest/gtest.h>

#include "apps/veska_tasks/devices/devices.hpp"
#include "apps/veska_tasks/sample/sample.hpp"
#include "testkit/fuzz.hpp"

namespace veska_tasks {
namespace {

void tasks_texts(std::span<const std::uint8_t> in) {
    std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
    (void)windows_of(text);
    (void)nvidia_rows(text);
    (void)load_users(text);
    std::vector<std::string_view> args;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t nul = rest.find('\0');
        args.push_back(rest.substr(0, nul));
        rest = nul == std::string_view::npos ? std::string_view{} : rest.substr(nul + 1);
    }
    (void)process_names(args.empty() ? std::string_view{} : args[0].substr(0, 15), text.substr(0, text.find('\0')),
                        args);
}

constexpr std::string_view tokens[] = {"[", "]", "{", "}", "\"pid\":", "\"skip\":true", ",", ":", "\n", "\r",
                                       {"\0", 1}, "-m", "-c", "python3", "/", "4294967296", "-1"};

TEST(Fuzz, TasksTexts) {
    auto r = testkit::fuzz({.name = "tasks_texts", .folder = "apps/veska_tasks/fuzz", .run = tasks_texts, .tokens = tokens});
    EXPECT_TRUE(r.ok) << r.failure;
}

}  // namespace
}  // namespace veska_tasks
