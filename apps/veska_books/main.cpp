#include "apps/veska_books/core/state.hpp"

int main(int argc, char** argv) {
    return veska_books::main(argc, argv);
}
