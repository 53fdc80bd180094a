/*
 * Starts shot_main with run_overlay as the overlay to open.
 */
#include "apps/veska_shot/cli/cli.hpp"
#include "apps/veska_shot/overlay/overlay.hpp"

int main(int argc, char** argv) {
    return veska_shot::shot_main(argc, argv, veska_shot::run_overlay);
}
