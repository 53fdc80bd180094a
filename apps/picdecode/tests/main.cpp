// The test program serves the package's child modes itself: the sandboxed children it
// starts are this program run again.
#include "apps/picdecode/picdecode.hpp"
#include "testkit/main.hpp"
#include "testkit/testkit.hpp"

int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);
    testkit::allow_nested_sandboxes();
    return testkit::test_main(argc, argv);
}
