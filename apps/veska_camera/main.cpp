#include "apps/veska_camera/core/state.hpp"

int main() {
    return veska_camera::main();
}
