#include "apps/veska_tasks/core/state.hpp"

int main(int argc, char** argv) { return veska_tasks::main(argc, argv); }
