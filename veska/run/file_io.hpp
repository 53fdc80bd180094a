// The file I/O thread: whole-file reads and writes off the loop thread. One thread per
// program drives an io_uring ring; when the ring cannot be set up each operation runs on
// a job thread with blocking calls instead. Either way the finished operation comes back
// through the mailbox and is delivered as `File_Read` or `File_Written`.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "sys/files/atomic.hpp"
#include "veska/run/job.hpp"
#include "veska/run/mailbox.hpp"

namespace veska {

struct File_Read {
    std::string path;
    std::vector<std::uint8_t> data;
    bool ok = false;
    std::string error;
};
struct File_Written {
    std::string path;
    bool ok = false;
    std::string error;
};

struct Io;
struct Io_Loop;

struct File_Op {
    bool write = false;
    std::string path;
    std::vector<std::uint8_t> data;  // a write's bytes; a read's bytes read
    std::string error;               // empty on success
    bool ok = false;
    std::uint64_t tag = 0;
    Handler<File_Read> on_read;
    Handler<File_Written> on_write;
    std::shared_ptr<Mailbox> mailbox;
    Io* io = nullptr;  // null when the operation runs on a job
    std::size_t filled = 0;
    int handle = -1;
    // Chain state on the I/O thread.
    std::uint8_t step = 0;
    files::Atomic_Names names;  // a write: the file replaced and the sibling written first
    files::Temp_Mode mode;
    std::uint8_t open_tries = 0;
    std::shared_ptr<File_Op> keep;  // holds the op while the ring or a job has it
};

struct Io {
    std::thread* thread = nullptr;
    Io_Loop* loop = nullptr;
    std::mutex loop_mu;
    std::counting_semaphore<> ready{0};
    std::counting_semaphore<> wake{0};
    std::atomic<int> inflight{0};
    std::atomic<int> ticks{0};
    std::atomic<bool> stop{false};
    bool ok = false;
    bool tried = false;
    // Operations handed over and not yet queued in the ring.
    std::mutex queue_mu;
    std::vector<std::shared_ptr<File_Op>> queue;
};

// A new operation for Read_File (`write` false) or Write_File.
std::shared_ptr<File_Op> file_op_make(bool write, std::string path, std::vector<std::uint8_t> bytes,
                                      std::shared_ptr<Mailbox> mb, std::uint64_t tag);
// The hand-over from the command runner: starts the I/O thread on first use and gives it
// the operation, or runs it on a job (appended to `jobs`). Returns at once.
void file_op_start(Io& io, Job_List& jobs, std::shared_ptr<File_Op> op);
// Waits until every operation handed over has finished, at most `limit_ms`; whether they did.
bool io_settle(Io& io, int limit_ms);
// Starts the thread once; whether the ring works.
bool io_start(Io& io);
// At exit, before the jobs are shut down: ends and joins the thread.
void io_stop(Io& io);
// On the loop thread, for a Mail carrying a finished operation.
void file_deliver(const File_Op& op, Msg_Queue& out);

struct Read_Result {
    std::vector<std::uint8_t> data;
    bool ok = false;
    std::string error;
};
struct Write_Result {
    bool ok = false;
    std::string error;
};
// Whole-file read and write with blocking calls. A write goes to a temporary sibling that
// is synced and renamed over the file, so a failed write leaves the old file as it was.
Read_Result read_blocking(const std::string& path);
Write_Result write_blocking(const std::string& path, const std::vector<std::uint8_t>& data);

}  // namespace veska
