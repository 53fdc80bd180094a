// tanvo-wincap: records one window into a video file (README.md).
#include "apps/tanvo-wincap/wincap.hpp"

int main(int argc, char** argv) {
    return wincap::run(argc, argv);
}
