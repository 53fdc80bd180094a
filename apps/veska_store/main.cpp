// tanvo-store: the software store. Without a window so far: its command-line modes.
#include <span>

#include "apps/veska_store/cli/cli.hpp"

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    return veska_store::cli(args);
}
