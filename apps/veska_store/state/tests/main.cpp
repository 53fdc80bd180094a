// The test program serves the picture decoder's child modes itself: the screenshot jobs'
// sandboxed children are this program run again.
#include "apps/picdecode/picdecode.hpp"
#include "testkit/main.hpp"
#include "testkit/testkit.hpp"

int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);
    testkit::allow_nested_sandboxes();
    return testkit::test_main(argc, argv);
}
