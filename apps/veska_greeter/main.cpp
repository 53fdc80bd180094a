#include "apps/picdecode/picdecode.hpp"
#include "apps/veska_greeter/core/program.hpp"

int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);
    return veska_greeter::greeter_main(argc, argv);
}
