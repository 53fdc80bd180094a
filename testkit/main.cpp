/*
 * Hands the command line to testkit::test_main and exits with its status.
 */
#include "testkit/main.hpp"

int main(int argc, char** argv) { return testkit::test_main(argc, argv); }
