// The test program serves the picture decoder's child mode itself: the sandboxed decodes
// the cover jobs start are this program run again.
#include "apps/picdecode/picdecode.hpp"
#include "testkit/main.hpp"

int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);
    testkit::allow_nested_sandboxes();
    return testkit::test_main(argc, argv);
}
