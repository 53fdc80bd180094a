// tanvo-relay: links this machine to its remote-support hub (see README.md).
#include <string_view>
#include <vector>

#include "relay/cli/modes.hpp"

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    return relay::relay_main(args);
}
