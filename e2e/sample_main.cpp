/*
 * Passes the process's command line to the sample with empty hooks.
 */
#include "e2e/sample.hpp"

int main(int argc, char** argv) {
    return toolkit_sample(argc, argv, {});
}
