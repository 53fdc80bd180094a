/*
 * Hands the command line to shelld_main and returns its exit status.
 */
#include "apps/tanvo-shelld/shelld.hpp"

int main(int argc, char** argv) {
    return tanvo_shelld::shelld_main(argc, argv);
}
