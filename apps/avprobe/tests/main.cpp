// The test program serves the tag-reading mode itself: the children the probe reads files in
// are this program run again.
#include "testkit/main.hpp"
#include "apps/avprobe/avprobe.hpp"

int main(int argc, char** argv) {
    avprobe::child_mode(argc, argv);
    return testkit::test_main(argc, argv);
}
