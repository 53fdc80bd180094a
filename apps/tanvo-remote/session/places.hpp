// The places of connections that have not signed in, so that connections which say little
// or nothing never keep a client out.
//
// A new connection waits for its first bytes (at most `first_bytes_ms`; at most
// `quiet_limit` outside ones at once, a newcomer letting the one that has waited longest
// go). From its first byte it holds a sign-in place until it signs in: every stage before
// that (X.224, TLS, NLA) runs under one deadline, the sign-in time, when its socket is shut
// down whatever the library waits for. At most `signing_in_limit` outside connections hold
// a place at once; a newcomer that finds them all taken lets the oldest go. The relay
// agent's connections take no outside place and are never let go for one, but keep the
// deadline. A connection keeps its place after it signs in, until its session starts.
//
// A running session is watched for a client that takes nothing: once bytes have waited in
// its socket's send queue for the stall time with (next to) none of them taken (less than
// 64 KiB acknowledged over TCP; the queue unchanged on the relay's socket), or its thread has been
// held that long in one pass of its loop (the library waiting to write what the client does
// not take), its socket is shut down, whatever the library waits for.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "apps/tanvo-remote/guard/guard.hpp"

namespace remote {

struct Server;

struct Sign_In_Place {
    int fd = -1;
    std::uint64_t deadline_ms = 0, id = 0;
    Origin origin = Origin::Outside;
    std::string key;
};

struct Session_Watch {
    int fd = -1;
    std::uint64_t id = 0;
    std::string key;
    int waiting = 0;             // the bytes last seen in the send queue
    std::uint64_t since_ms = 0;  // since when the client has taken (next to) none
    std::uint64_t taken = 0;     // the bytes it had taken then (TCP's count of acknowledged bytes)
    // The tick at which the session's loop began its pass, 0 while it waits for something to
    // come; the session's own, which outlives the watch.
    const std::atomic<std::uint64_t>* pass_since = nullptr;
};

struct Places {
    std::int64_t first_bytes_ms = 5'000;
    std::size_t quiet_limit = 16, signing_in_limit = 16;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<int> quiet;                 // the sockets waiting for their first bytes, oldest first
    std::deque<Sign_In_Place> signing_in;  // oldest first
    std::deque<Session_Watch> sessions;
    std::uint64_t next_id = 1;
    bool watching = false;  // the deadline's thread runs
};

// Waits for a connection's first bytes. False: it said nothing in time (or was let go) and
// is dropped.
bool first_bytes(Server& s, int fd, Origin origin, const std::string& key);
// A sign-in place for the connection on `fd` until `deadline_ms`; its id. Nothing is ever
// refused: a full set of outside places lets the oldest go.
std::uint64_t take_place(Server& s, int fd, Origin origin, const std::string& key, std::uint64_t deadline_ms);
// The place given up (its session starts, or the connection ends): called before its socket
// closes.
void leave_place(Server& s, std::uint64_t id);
// The session on `fd` watched for a client that takes nothing, until `unwatch_session`
// (called before its socket closes); its id.
std::uint64_t watch_session(Server& s, int fd, const std::string& key, const std::atomic<std::uint64_t>* pass_since);
void unwatch_session(Server& s, std::uint64_t id);

}  // namespace remote
