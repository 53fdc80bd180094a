#include "testkit/testkit.hpp"

int main(int argc, char** argv) { return testkit::test_main(argc, argv); }
