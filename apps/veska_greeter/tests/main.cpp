// The test program serves the picture decoder's child modes itself: the accounts and
// wallpaper jobs decode pictures by running this program again under the sandbox.
#include "testkit/main.hpp"
#include "apps/picdecode/picdecode.hpp"
#include "testkit/testkit.hpp"

int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);
    testkit::allow_nested_sandboxes();
    return testkit::test_main(argc, argv);
}
