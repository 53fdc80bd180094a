/*
 * Carries messages from callers to a child process through a queue and a writer thread. A request
 * enters the waiting table, is framed with its length and queued; the writer takes the whole queue
 * and writes it outside the lock, and `lsp_take` later pairs the answer with its entry. `mu`
 * guards the queue, the table, the next id and both flags. Closing lets the writer drain the queue
 * and end, and `lsp_destroy` waits for that before it frees the struct.
 */
#include "apps/codecore/lsp.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <format>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "sys/spawn/spawn.hpp"

namespace codecore {

struct Lsp {
    pid_t pid = -1;
    int to = -1;    // the server's input: the writer's alone, closed by it when it ends
    int from = -1;  // the server's output: the reader's alone, closed by lsp_destroy
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::string> queue;  // framed messages, oldest first
    bool closing = false;
    // Set by the writer after a failed write and not cleared again, so every later message is
    // refused.
    bool broken = false;
    int next_id = 1;
    std::unordered_map<int, Lsp_Ask> pending;
    std::thread writer;
};

namespace {

void write_loop(Lsp* lsp) {
    std::deque<std::string> batch;
    for (;;) {
        bool closing;
        {
            std::unique_lock lock(lsp->mu);
            lsp->cv.wait(lock, [&] { return !lsp->queue.empty() || lsp->closing; });
            // Taking the whole queue at once keeps the lock short: callers can go on queueing
            // while a full pipe holds up the writes.
            batch.swap(lsp->queue);
            closing = lsp->closing;
        }
        for (const std::string& m : batch) {
            bool broken;
            {
                std::lock_guard lock(lsp->mu);
                broken = lsp->broken;
            }
            if (broken) break;
            // A pipe may take only part of a message, so the rest is sent from `done` on.
            for (std::size_t done = 0; done < m.size();) {
                ssize_t n = spawn::write_quietly(lsp->to, m.data() + done, m.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    std::lock_guard lock(lsp->mu);
                    lsp->broken = true;
                    break;
                }
                done += std::size_t(n);
            }
        }
        batch.clear();
        if (closing) {
            std::lock_guard lock(lsp->mu);
            // Once `closing` is set `lsp_enqueue` refuses, so nothing can follow the batch just
            // written.
            if (lsp->queue.empty()) break;
        }
    }
    ::close(lsp->to);
    lsp->to = -1;
}

}  // namespace

std::expected<Lsp*, std::string> lsp_start(const std::string& executable, const std::string& folder,
                                           const std::string& log_path) {
    int log = -1;
    if (!log_path.empty()) log = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    spawn::Options o;
    o.argv = {executable};
    o.input = spawn::Input::Bytes;
    o.out = spawn::Output::Capture;
    o.err = log >= 0 ? spawn::Output::Fd : spawn::Output::Null;
    o.err_fd = log;
    o.new_group = true;
    o.death_signal = SIGTERM;
    o.cwd = folder;
    auto child = spawn::start(o);
    // Done before the error check, so that the descriptor is released whether or not the start
    // worked.
    if (log >= 0) ::close(log);
    if (!child) return std::unexpected(spawn::failure_text(child.error()));
    auto* lsp = new Lsp;
    lsp->pid = child->pid;
    lsp->to = child->in;
    lsp->from = child->out;
    // Started after the descriptors are in place, because the thread reads `to` without the lock.
    lsp->writer = std::thread(write_loop, lsp);
    return lsp;
}

bool lsp_enqueue(Lsp* lsp, std::string_view body) {
    std::string framed = std::format("Content-Length: {}\r\n\r\n", body.size());
    framed.append(body);
    {
        std::lock_guard lock(lsp->mu);
        if (lsp->closing || lsp->broken) return false;
        lsp->queue.push_back(std::move(framed));
    }
    lsp->cv.notify_one();
    return true;
}

int lsp_request(Lsp* lsp, const char* method, std::string_view params, int user) {
    int id;
    {
        std::lock_guard lock(lsp->mu);
        id = lsp->next_id++;
        // Entered before the message is queued: the answer may arrive before this call returns,
        // and `lsp_take` must find its entry.
        lsp->pending[id] = Lsp_Ask{method, user};
    }
    std::string body = std::format("{{\"jsonrpc\":\"2.0\",\"id\":{},\"method\":\"{}\",\"params\":", id, method);
    // Spliced in unchanged, so `params` must already be JSON text.
    body += params.empty() ? std::string_view("null") : params;
    body += '}';
    if (lsp_enqueue(lsp, body)) return id;
    std::lock_guard lock(lsp->mu);
    // A refused request gets no answer, so its entry must not stay in the count of `lsp_waiting`.
    lsp->pending.erase(id);
    return 0;
}

bool lsp_notify(Lsp* lsp, std::string_view method, std::string_view params) {
    std::string body = std::format("{{\"jsonrpc\":\"2.0\",\"method\":\"{}\",\"params\":", method);
    body += params.empty() ? std::string_view("null") : params;
    body += '}';
    return lsp_enqueue(lsp, body);
}

void lsp_close(Lsp* lsp) {
    {
        std::lock_guard lock(lsp->mu);
        lsp->closing = true;
    }
    lsp->cv.notify_one();
}

std::optional<Lsp_Ask> lsp_take(Lsp* lsp, std::int64_t id) {
    std::lock_guard lock(lsp->mu);
    // Checked before the cast, which could turn a wider id into that of another request.
    if (id <= 0 || id > INT32_MAX) return std::nullopt;
    auto it = lsp->pending.find(int(id));
    if (it == lsp->pending.end()) return std::nullopt;
    Lsp_Ask ask = it->second;
    lsp->pending.erase(it);
    return ask;
}

std::size_t lsp_waiting(Lsp* lsp) {
    std::lock_guard lock(lsp->mu);
    return lsp->pending.size();
}

bool lsp_broken(Lsp* lsp) {
    std::lock_guard lock(lsp->mu);
    return lsp->broken;
}

int lsp_pid(const Lsp* lsp) { return lsp->pid; }
int lsp_output(const Lsp* lsp) { return lsp->from; }

void lsp_destroy(Lsp* lsp) {
    if (!lsp) return;
    lsp_close(lsp);
    // The writer uses the struct until it ends, so it must be joined before the delete.
    if (lsp->writer.joinable()) lsp->writer.join();
    if (lsp->from >= 0) ::close(lsp->from);
    delete lsp;
}

}  // namespace codecore
