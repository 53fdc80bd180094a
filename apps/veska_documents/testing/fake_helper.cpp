/*
 * Lets the test program act as its own PDF helper. fake_helper builds a command that starts the
 * same executable again, and fake_helper_mode recognises that command line and hands over to
 * serve, which takes requests on standard input and answers on standard output until its input
 * ends or its mode makes it quit.
 */
#include "apps/veska_documents/testing/fake_helper.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

namespace veska_documents::doc_test {

namespace {

bool put(const void* p, std::size_t n) {
    const char* c = static_cast<const char*>(p);
    // write may take fewer bytes than asked, so the rest is sent in further turns.
    while (n > 0) {
        const ssize_t w = ::write(1, c, n);
        if (w <= 0) return false;
        c += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool answer_head(std::uint8_t status, std::uint32_t length) {
    // The length goes out lowest byte first: 300 is sent as 44, 1, 0, 0.
    std::uint8_t head[8] = {status, 0, 0, 0, std::uint8_t(length), std::uint8_t(length >> 8),
                            std::uint8_t(length >> 16), std::uint8_t(length >> 24)};
    return put(head, 8);
}

[[noreturn]] void serve(const std::string& mode, const std::string& log) {
    std::string line;
    for (;;) {
        line.clear();
        char c;
        ssize_t r;
        while ((r = ::read(0, &c, 1)) == 1 && c != '\n') line += c;
        // Input ended or failed; a last line without its line feed is neither logged nor answered.
        if (r != 1) ::_exit(0);
        // Opened and closed for each request, so the line is in the log before its answer goes
        // out.
        if (FILE* f = std::fopen(log.c_str(), "ab")) {
            std::fwrite(line.data(), 1, line.size(), f);
            std::fputc('\n', f);
            std::fclose(f);
        }
        if (mode == "echo") {
            if (!answer_head(0, std::uint32_t(line.size())) || !put(line.data(), line.size())) ::_exit(0);
        } else if (mode == "sizes") {
            // Skips the five characters of "size ", so the line must be at least that long.
            const unsigned long long n = std::strtoull(line.c_str() + 5, nullptr, 10);
            if (!answer_head(7, std::uint32_t(n))) ::_exit(0);
            if (n <= (1ull << 30)) {
                static char zeros[1 << 16];
                for (unsigned long long left = n; left > 0;) {
                    // 70000 bytes, for example, go out as 65536 and then 4464.
                    const std::size_t k = left < sizeof zeros ? std::size_t(left) : sizeof zeros;
                    if (!put(zeros, k)) ::_exit(0);
                    left -= k;
                }
            }
        } else if (mode == "die") {
            ::_exit(3);
        } else if (mode == "short") {
            put("\0\0\0\0", 4);
            ::_exit(0);
        } else if (mode == "hang") {
            for (;;) ::pause();
        }
    }
}

std::string self() {
    char buf[4096];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 ? std::string(buf, std::size_t(n)) : std::string();
}

}  // namespace

void fake_helper_mode(int argc, char** argv) {
    // The count is checked first because argv[3] is read; any other command line returns to the
    // caller.
    if (argc >= 4 && std::strcmp(argv[1], "--fake-helper") == 0) serve(argv[2], argv[3]);
}

std::vector<std::string> fake_helper(const std::string& mode, const std::string& log) {
    return {self(), "--fake-helper", mode, log};
}

std::string fake_log(const std::string& log) {
    // A log not yet written reads as empty text.
    std::ifstream in(log, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace veska_documents::doc_test
