#include "apps/veska_store/cli/cli.hpp"

#include <cstdio>

namespace veska_store {

int cli(const std::vector<std::string_view>&) {
    std::fputs("tanvo-store: --dump [N] | --search WORDS | --explore\n", stderr);
    return 2;
}

}  // namespace veska_store
