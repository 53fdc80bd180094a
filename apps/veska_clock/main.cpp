#include "apps/veska_clock/core/state.hpp"

int main() {
    return veska_clock::main();
}
