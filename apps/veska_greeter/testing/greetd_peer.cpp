#include "apps/veska_greeter/testing/greetd_peer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "sys/files/small_file.hpp"

namespace veska_greeter::testing {

std::string frame(std::string_view json) {
    std::uint32_t n = static_cast<std::uint32_t>(json.size());
    std::string out(4, '\0');
    // The length counts the JSON bytes only, in the machine's byte order: for 7 bytes a
    // little-endian machine writes 07 00 00 00.
    std::memcpy(out.data(), &n, 4);
    out += json;
    return out;
}

std::vector<std::string> Greetd_Peer::frames() const {
    std::vector<std::string> out;
    std::istringstream in(files::read_small_file(log.string(), 64u << 20));
    std::string conn, hex;
    // Each record is a connection word and the frame in hex; the connection is dropped, so frames
    // of all connections come back in log order. The hex 0700 gives the two bytes 07 and 00.
    while (in >> conn >> hex) {
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        out.push_back(std::move(bytes));
    }
    return out;
}

std::vector<std::string> Greetd_Peer::texts() const {
    std::vector<std::string> out;
    // A frame too short for a length word is passed on whole, so a test still sees it.
    for (const std::string& f : frames()) out.push_back(f.size() >= 4 ? f.substr(4) : f);
    return out;
}

std::unique_ptr<Greetd_Peer> start_greetd(const std::vector<std::string>& steps) {
    auto p = std::make_unique<Greetd_Peer>();
    p->socket = p->dir.path / "greetd.sock";
    p->log = p->dir.path / "frames";
    // Creates the log empty, so it exists before the first frame arrives.
    std::ofstream(p->log).flush();
    {
        // The inner block closes the script, and so flushes it, before the process that reads it
        // is spawned.
        std::ofstream script(p->dir.path / "script");
        for (const std::string& s : steps) script << s << '\n';
    }
    auto proc =
        testkit::spawn({"python3", (testkit::source_dir() / "apps/veska_greeter/testing/greetd_standin.py").string(),
                        p->socket.string(), (p->dir.path / "script").string(), p->log.string()},
                       {.log = p->dir.path / "standin.log"});
    if (!proc) {
        ADD_FAILURE() << "greetd stand-in: " << proc.error();
        return nullptr;
    }
    p->proc = std::move(*proc);
    if (!testkit::wait_for_socket(p->socket, std::chrono::milliseconds(10000))) {
        ADD_FAILURE() << "greetd stand-in did not listen: " << p->proc.log_text();
        return nullptr;
    }
    return p;
}

}  // namespace veska_greeter::testing
