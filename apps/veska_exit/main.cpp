#include "apps/veska_exit/core/state.hpp"

int main() {
    return veska_exit::main();
}
