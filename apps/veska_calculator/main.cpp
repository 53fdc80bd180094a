#include "apps/veska_calculator/core/state.hpp"

int main() {
    return veska_calculator::main();
}
