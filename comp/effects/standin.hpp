// What the server's teardown asks of the snapshots (the rest is declared in server.hpp).
#pragma once

namespace comp {

// Drops the cached shadow pictures.
void standins_finish();

}  // namespace comp
