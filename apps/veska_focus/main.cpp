#include "apps/veska_focus/core/state.hpp"

int main() {
    return veska_focus::main();
}
