#include "apps/veska_recorder/core/state.hpp"

int main() {
    return veska_recorder::main();
}
