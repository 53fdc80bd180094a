// morrin-shot: the older screenshot and recording tool.
#include "apps/morrin_shot/cli/capture.hpp"

int main(int argc, char** argv) {
    return morrin_shot::shot_main(argc, argv);
}
