// The authtest mode: the key handshake end to end over real WebSocket frames against a
// loopback hub on a second thread, with a fresh allowed key and a fresh unknown one.
#pragma once

namespace relay {

// Prints four PASS or FAIL lines and the verdict; 0 when all passed, else 1.
int run_authtest(int port);

}  // namespace relay
