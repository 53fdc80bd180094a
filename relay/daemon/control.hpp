// The agent daemon's control channel: kept open to the hub at /agent, signed in with the
// machine's key; an OPEN starts one relayed session on a thread of its own, a REVOKE
// un-enrols the machine. It reconnects for ever, backing off while the hub can't be reached.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "relay/net/conn.hpp"

typedef struct ssl_ctx_st SSL_CTX;

namespace relay {

struct Agent_Settings {
    SSL_CTX* ctx = nullptr;  // shared by every connection, read-only
    std::string hub_host;
    std::int64_t hub_port = 443;
    std::string server_name;  // SNI, the certificate's name and the upgrade's Host
    std::int64_t rdp_port = 3389;
};

// The daemon's time: the wall clock, waiting, and waiting for a socket to be readable. The
// real one sleeps and polls; the tests give one that moves on at once.
struct Agent_Clock {
    std::function<std::int64_t()> now_ms;
    std::function<void(std::int64_t ms)> sleep_ms;
    std::function<int(int fd, int ms)> wait_readable;  // 1 readable, 0 timed out, -1 failed
    const std::atomic<bool>* stop = nullptr;           // checked before every dial: the tests end the loop so
};
Agent_Clock real_agent_clock();

inline constexpr std::int64_t ping_after_ms = 45'000;
inline constexpr std::int64_t zombie_after_ms = 100'000;

// The wait after the n-th failed control dial in a row: 3 s doubled n times (at most six),
// never over 120 s, within ±10 % by the clock's microseconds.
std::int64_t retry_delay_ms(int failures, std::int64_t now_us);

// Dials the hub, upgrades to WebSocket at `path` and signs in; prints its own failure lines.
bool dial_wss(const Agent_Settings& s, const std::string& path, Conn& out);

// Never returns but with 0 after a revocation (or 1 when the clock's stop flag is set).
int run_control_loop(const Agent_Settings& s, const Agent_Clock& clock);

// Removes the key file (the default one and ZVO_AUTH_KEY's) and the enrolment file.
void agentd_unenroll();

}  // namespace relay
