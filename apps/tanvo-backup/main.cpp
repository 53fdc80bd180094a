// tanvo-backup: makes, lists, checks, thins, copies and restores encrypted backups.
#include "apps/tanvo-backup/tool.hpp"

int main(int argc, char** argv) {
    return backuptool::run(argc, argv);
}
