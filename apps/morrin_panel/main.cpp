// tanvo-panel: the classic panel, one per output.
#include <clocale>

#include "apps/morrin_panel/loop/loop.hpp"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    return morrin_panel::run_panel(argc > 1 ? argv[1] : "");
}
