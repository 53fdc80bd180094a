// The terminal core beside a bare libvterm on the same bytes. Both sides are given one
// generated text of 64 MiB (ASCII lines, UTF-8 lines and runs of SGR colours) in 64 KiB
// pieces, each piece followed by a damage flush, on an 80 × 24 screen:
//   - termcore: term_feed (the cursor-restore filter, every callback: damage rows, the
//     scrollback kept as copied lines, the title and cursor fields) as term_poll does;
//   - libvterm: vterm_input_write alone, with a screen and no callbacks of its own.
// Then whole runs through a real pty: `cat` of a 200 MB file of the same kind, and
// `seq 1 20000000`, read by term_poll until the child ends. Times are the best of three.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/termcore/term.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string make_text(std::size_t size) {
    std::string out;
    out.reserve(size + 256);
    unsigned n = 0;
    while (out.size() < size) {
        switch (n % 3) {
            case 0:
                out += "plain ascii line number " + std::to_string(n) + " with some words in it\r\n";
                break;
            case 1:
                out += "gr\xc3\xbc\xc3\x9f\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xce\xb1\xce\xb2\xce\xb3 \xe2\x86\x92 " +
                       std::to_string(n) + "\r\n";
                break;
            default:
                for (int c = 0; c < 6; ++c) out += "\x1b[" + std::to_string(31 + c) + ";1mcol\x1b[0m ";
                out += "\x1b[38;2;10;20;30mrgb\x1b[0m\r\n";
        }
        ++n;
    }
    return out;
}

termcore::Term_Colors colors() {
    termcore::Term_Colors c;
    for (int i = 0; i < 16; ++i) c.palette[static_cast<std::size_t>(i)] = 0x111111u * static_cast<unsigned>(i);
    return c;
}

double seconds(Clock::time_point a) {
    return std::chrono::duration<double>(Clock::now() - a).count();
}

template <class F>
double best_of_three(F f) {
    double best = 1e30;
    for (int i = 0; i < 3; ++i) best = std::min(best, f());
    return best;
}

constexpr std::size_t piece = 65536;

double run_termcore(const std::string& text) {
    std::vector<std::string> argv = {"sleep", "600"};
    auto t = termcore::term_open(argv, "", 24, 80, 5000, colors());
    auto a = Clock::now();
    for (std::size_t i = 0; i < text.size(); i += piece) {
        termcore::term_feed(*t, std::string_view(text).substr(i, piece));
        vterm_screen_flush_damage(t->screen);
        std::fill(t->dirty.begin(), t->dirty.end(), 0);
        t->sb_pushed = t->sb_dropped = 0;
    }
    double s = seconds(a);
    termcore::term_free(std::move(t));
    return s;
}

double run_libvterm(const std::string& text) {
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_ROW);
    vterm_screen_reset(screen, 1);
    vterm_screen_enable_altscreen(screen, 1);
    auto a = Clock::now();
    for (std::size_t i = 0; i < text.size(); i += piece) {
        vterm_input_write(vt, text.data() + i, std::min(piece, text.size() - i));
        vterm_screen_flush_damage(screen);
    }
    double s = seconds(a);
    vterm_free(vt);
    return s;
}

// A program on a real pty, read as the terminal reads it, until it ends.
double run_pty(std::vector<std::string> argv, std::size_t& bytes) {
    auto t = termcore::term_open(argv, "", 24, 80, 5000, colors());
    auto a = Clock::now();
    bytes = 0;
    for (;;) {
        std::size_t n = termcore::term_poll(*t);
        bytes += n;
        if (n == 0) {
            if (termcore::term_child_exited(*t) && termcore::term_poll(*t) == 0) break;
            pollfd p{t->fd, POLLIN, 0};
            poll(&p, 1, 10);
        }
    }
    double s = seconds(a);
    termcore::term_free(std::move(t));
    return s;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes
    std::string text = make_text(64u << 20);
    double ours = best_of_three([&] { return run_termcore(text); });
    double bare = best_of_three([&] { return run_libvterm(text); });
    double mb = static_cast<double>(text.size()) / 1e6;
    std::printf("64 MiB in 64 KiB pieces, 80x24\n");
    std::printf("  termcore term_feed + damage:   %7.3f s  %7.1f MB/s\n", ours, mb / ours);
    std::printf("  bare libvterm input + damage:  %7.3f s  %7.1f MB/s\n", bare, mb / bare);
    std::printf("  termcore / libvterm time:      %7.2f\n", ours / bare);

    std::filesystem::path file = std::filesystem::path(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") /
                                 ("tanvo-term-bench-" + std::to_string(getpid()));
    {
        std::ofstream f(file, std::ios::binary);
        std::string big = make_text(200'000'000);
        f << big;
    }
    std::size_t bytes = 0;
    double cat = best_of_three([&] { return run_pty({"cat", file.string()}, bytes); });
    std::printf("cat of a 200 MB file through a pty: %7.3f s  %7.1f MB/s (%zu bytes read)\n", cat,
                static_cast<double>(bytes) / 1e6 / cat, bytes);
    double seq = best_of_three([&] { return run_pty({"seq", "1", "20000000"}, bytes); });
    std::printf("seq 1 20000000 through a pty:       %7.3f s  %7.1f MB/s (%zu bytes read)\n", seq,
                static_cast<double>(bytes) / 1e6 / seq, bytes);
    std::filesystem::remove(file);
    return 0;
}
