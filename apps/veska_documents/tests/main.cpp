// The test program is also the fake PDF helper the channel's tests start.
#include "apps/veska_documents/testing/fake_helper.hpp"
#include "testkit/main.hpp"

int main(int argc, char** argv) {
    veska_documents::doc_test::fake_helper_mode(argc, argv);
    testkit::allow_nested_sandboxes();
    return testkit::test_main(argc, argv);
}
