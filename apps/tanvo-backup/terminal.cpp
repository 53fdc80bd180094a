// Questions on the terminal, and the progress line on standard error.
#include "apps/tanvo-backup/tool.hpp"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#include <chrono>
#include <csignal>

#include "apps/conf/conf.hpp"

namespace backuptool {

namespace {

// The terminal whose echo is off, so that a signal that ends the program puts it back.
volatile sig_atomic_t echo_fd = -1;
// Filled before echo_fd is set, so a handler that finds echo_fd at 0 or above also finds the
// settings to put back.
termios echo_saved{};

// The signal stays blocked while its handler runs, so the raised one arrives on return and meets
// the default action. The parent then sees the program ended or stopped by that very signal.
void restore_echo_and_die(int sig) {
    if (echo_fd >= 0) ::tcsetattr(echo_fd, TCSANOW, &echo_saved);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

int open_tty() {
    // /dev/tty reaches the controlling terminal even when the standard streams are redirected, and
    // fails to open when there is none.
    return ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
}

// A write may take only part of the text, so it goes on with the rest; on an error other than
// EINTR the rest is dropped.
void write_tty(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(std::size_t(n));
    }
}

ssize_t read_once(int fd, void* buf, std::size_t n) {
    ssize_t got;
    do got = ::read(fd, buf, n);
    while (got < 0 && errno == EINTR);
    return got;
}

}  // namespace

bool can_ask() {
    int fd = open_tty();
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The answer is empty without a terminal, at end of input and for a bare Enter alike, so a caller
// can't tell these apart.
Secret ask(std::string_view prompt) {
    int fd = open_tty();
    if (fd < 0) return {};
    write_tty(fd, prompt);
    Secret buf(1024);
    ssize_t n;
    termios saved{};
    if (::tcgetattr(fd, &saved) == 0) {
        struct sigaction handler{}, before[std::size(ending_signals)]{};
        handler.sa_handler = restore_echo_and_die;
        sigemptyset(&handler.sa_mask);
        echo_saved = saved;
        echo_fd = fd;
        // The handlers go in before echo goes off and come out after it is back, so none of these
        // signals can end the program with echo still off.
        for (std::size_t i = 0; i < std::size(ending_signals); ++i)
            ::sigaction(ending_signals[i], &handler, &before[i]);
        termios quiet = saved;
        // Only ECHO is cleared. Line mode is left as it was, so the read normally returns at
        // Enter.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(fd, TCSANOW, &quiet);
        n = read_once(fd, buf.data(), buf.size());
        ::tcsetattr(fd, TCSANOW, &saved);
        echo_fd = -1;
        for (std::size_t i = 0; i < std::size(ending_signals); ++i) ::sigaction(ending_signals[i], &before[i], nullptr);
    } else {
        n = read_once(fd, buf.data(), buf.size());
    }
    write_tty(fd, "\n");
    ::close(fd);
    buf.resize(n > 0 ? std::size_t(n) : 0);
    while (!buf.empty() && (buf.back() == '\n' || buf.back() == '\r')) buf.pop_back();
    return buf;
}

bool confirm(std::string_view prompt, std::string_view expected) {
    int fd = open_tty();
    if (fd < 0) {
        say_err("There is no terminal to ask on: add --yes to go ahead.");
        return false;
    }
    write_tty(fd, prompt);
    char buf[256];
    ssize_t n = read_once(fd, buf, sizeof buf);
    ::close(fd);
    if (n <= 0) return false;
    return conf::trim(std::string_view(buf, std::size_t(n))) == expected;
}

std::string progress_text(const backupcore::Progress& p, std::string_view label) {
    std::int64_t files = p.files.load(), bytes = p.bytes.load(), total = p.total.load();
    std::string l(label);
    if (files == 0 && bytes == 0) return l + "…";
    if (total > 0) {
        // The product is formed in 128 bits because bytes * 100 could overflow 64. With 1 of 3
        // bytes it gives 33, and counts past the total stay at 100.
        std::int64_t percent = bytes >= total ? 100 : std::int64_t(static_cast<__int128>(bytes) * 100 / total);
        return format("%s… %s of %s (%lld%%)", l.c_str(), size(bytes).c_str(), size(total).c_str(),
                      static_cast<long long>(percent));
    }
    // The label itself picks the wording: "Checking" counts parts and shows no size.
    if (label != "Checking")
        return format("%s… %s, %s", l.c_str(), counted(files, "file", "files").c_str(), size(bytes).c_str());
    return format("%s… %s parts", l.c_str(), count_text(files).c_str());
}

namespace {

void draw(const Progress_Display& d) {
    // The carriage return draws over the previous line, and the escape sequence clears what a
    // longer one left behind.
    std::string line = "\r" + progress_text(*d.progress, d.label) + "\033[K";
    write_tty(2, line);
}

}  // namespace

// Null when standard error isn't a terminal, which stop_progress accepts. p has to outlive the
// display, since the thread reads it until it is joined.
Progress_Display* show_progress(backupcore::Progress& p, std::string_view label) {
    if (!::isatty(2)) return nullptr;
    auto* d = new Progress_Display;
    d->progress = &p;
    d->label = label;
    d->thread = std::thread([d] {
        while (!d->stop.load()) {
            draw(*d);
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
            // The 250 ms between drawings are slept in slices of 25, so that stopping doesn't wait
            // out the whole pause.
            while (!d->stop.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    });
    return d;
}

void stop_progress(Progress_Display* d) {
    if (!d) return;
    d->stop.exchange(true);
    // Joined before the last drawing, so two threads never write the line at once and the final
    // counts are what stays on screen.
    d->thread.join();
    draw(*d);
    write_tty(2, "\n");
    delete d;
}

}  // namespace backuptool
