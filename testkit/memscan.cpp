/*
 * Counts the copies of a byte string in another process's memory. It first lists the mappings from
 * smaps with their flags, then reads the readable and writable ones through /proc/PID/mem, one
 * window at a time, and searches each window.
 */
#include "testkit/memscan.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>


namespace testkit {

Copies copies_in(int pid, std::string_view needle) {
    Copies out;
    std::string base = "/proc/" + std::to_string(pid);
    std::ifstream smaps(base + "/smaps");
    int mem = ::open((base + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    // An empty needle would match at every offset, so it gives zero counts, as does a process
    // whose memory cannot be opened.
    if (mem < 0 || needle.empty()) {
        if (mem >= 0) ::close(mem);
        return out;
    }
    struct Map {
        unsigned long lo = 0, hi = 0;
        bool rw = false;
        bool secret = false;
        std::string line;
    };
    std::vector<Map> maps;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long lo = 0, hi = 0;
        char perms[5] = {};
        // A mapping's header has its first colon after a space (the device number); an attribute
        // such as "Size: 4 kB" has it before.
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) == 3 && line.find(':') > line.find(' ')) {
            maps.push_back({lo, hi, perms[0] == 'r' && perms[1] == 'w', false, line});
        } else if (line.starts_with("VmFlags:") && !maps.empty()) {
            maps.back().secret = line.find(" dd") != std::string::npos;
        }
    }
    std::vector<char> buf(1 << 20);
    for (const Map& m : maps) {
        if (!m.rw || m.hi - m.lo > (1ul << 30)) continue;  // sanitizer shadows are not data
        // Windows overlap by the needle's length, so a copy cut by one window's edge is whole in
        // the next.
        for (unsigned long at = m.lo; at < m.hi; at += buf.size() - needle.size()) {
            std::size_t n = std::min<unsigned long>(buf.size(), m.hi - at);
            ssize_t got = ::pread(mem, buf.data(), n, static_cast<off_t>(at));
            if (got <= 0) break;
            std::string_view view(buf.data(), static_cast<std::size_t>(got));
            for (std::size_t i = view.find(needle); i != std::string_view::npos; i = view.find(needle, i + 1)) {
                if (m.secret)
                    ++out.locked;
                else
                    ++out.unlocked, out.where.push_back(m.line);
            }
            if (static_cast<std::size_t>(got) < n || at + n >= m.hi) break;
        }
    }
    ::close(mem);
    return out;
}

}  // namespace testkit
