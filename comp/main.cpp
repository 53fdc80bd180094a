/*
 * Passes the command line to server_run and exits with its result.
 */
#include "comp/server/server.hpp"

int main(int argc, char** argv) { return comp::server_run(argc, argv); }
