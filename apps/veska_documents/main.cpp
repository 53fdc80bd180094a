#include "apps/veska_documents/core/state.hpp"

int main(int argc, char** argv) { return veska_documents::main(argc, argv); }
