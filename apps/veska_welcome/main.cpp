#include "apps/veska_welcome/core/state.hpp"

int main() {
    return veska_welcome::main();
}
