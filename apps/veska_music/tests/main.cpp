// The test program serves the child modes itself: the sandboxed decodes the cover jobs start
// and the children the scan reads tags in are this program run again.
#include "testkit/main.hpp"
#include "apps/avprobe/avprobe.hpp"
#include "apps/picdecode/picdecode.hpp"

int main(int argc, char** argv) {
    avprobe::child_mode(argc, argv);
    picdecode::child_modes(argc, argv);
    testkit::allow_nested_sandboxes();
    return testkit::test_main(argc, argv);
}
