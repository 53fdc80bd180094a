// The test program serves the paint program's opening child itself: the sandboxed children
// its opens start are this program run again.
#include <string_view>
#include <vector>

#include "apps/imagecore/files/file_doc.hpp"
#include "testkit/main.hpp"
#include "testkit/testkit.hpp"

int main(int argc, char** argv) {
    if (argc >= 4 && std::string_view(argv[1]) == "--paint-open")
        return imagecore::helper_main(std::vector<std::string>(argv + 2, argv + argc));
    testkit::allow_nested_sandboxes();
    return testkit::test_main(argc, argv);
}
