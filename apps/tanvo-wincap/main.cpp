// tanvo-wincap: records one window into a video file (README.md).
#include "apps/cmdline/cmdline.hpp"
#include "apps/tanvo-wincap/wincap.hpp"

namespace {

constexpr cmdline::Option options[] = {{.name = "--dump"}};

}  // namespace

int main(int argc, char** argv) {
    const std::string usage = std::string(wincap::usage) + "\n";
    if (auto end = cmdline::answer(argc, argv, {.name = "tanvo-wincap", .usage = usage, .options = options}))
        return *end;
    return wincap::run(argc, argv);
}
