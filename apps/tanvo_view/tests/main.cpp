// The test program serves the viewer's child modes itself: the sandboxed decoders and the
// SVG measurer that its decode jobs start are this program run again.
#include "apps/picdecode/picdecode.hpp"
#include "apps/tanvo_view/decode/decode.hpp"
#include "testkit/main.hpp"
#include "testkit/testkit.hpp"

int main(int argc, char** argv) {
    picdecode::child_modes(argc, argv);
    tanvo_view::svg_size_mode(argc, argv);
    testkit::allow_nested_sandboxes();
    return testkit::test_main(argc, argv);
}
