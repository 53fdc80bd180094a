/*
 * Reads and writes whole files away from the caller's thread and posts each finished File_Op to
 * its mailbox. file_op_start queues an operation for the I/O thread, where begin puts its first
 * step into an io_uring ring and advance queues the next step at each completion, until finish
 * posts it; file_deliver then turns it into a message. If the ring cannot be set up, a job runs
 * read_blocking or write_blocking instead. An operation holds itself alive through keep until it
 * is posted, and inflight counts those given to the I/O thread.
 */
#include "veska/run/file_io.hpp"

#include "sys/files/small_file.hpp"

#include <chrono>

#include <fcntl.h>
#include <liburing.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace veska {

namespace {

// An empty result makes error_text fall back to the system's wording: ENOENT after "Open" gives
// "Open: Not_Found", while EIO gives strerror's text.
std::string_view errno_name(int e) {
    switch (e) {
        case ENOTSUP:
            return "Unsupported";
        case ENOMEM:
            return "Allocation_Failed";
        case ETIMEDOUT:
            return "Timeout";
        case EINVAL:
            return "Invalid_Argument";
        case EACCES:
        case EPERM:
            return "Permission_Denied";
        case EEXIST:
            return "Exists";
        case ENOENT:
            return "Not_Found";
        default:
            return {};
    }
}

std::string error_text(std::string_view op, int e) {
    std::string s(op);
    s += ": ";
    std::string_view n = errno_name(e);
    if (!n.empty())
        s += n;
    else
        s += std::strerror(e);
    return s;
}

// The toolkit's names of the shared writer's steps.
std::string write_error_text(files::Write_Error e) {
    // Indexed by the step's number, so the order here must follow the enumeration in
    // files::Write_Error.
    constexpr std::string_view names[] = {"Stat", "Open", "Write", "Sync", "Close", "Rename", "Sync"};
    return error_text(names[std::size_t(e.step)], e.code);
}

// The read buffer for a file of `size` bytes: one byte more than the file so that the
// end-of-file read needs no growth, at least 4096.
bool size_buffer(std::vector<std::uint8_t>& data, std::uint64_t size) {
    // A file of 5000 bytes gets 5001: the first full read leaves one byte free, and the next read
    // can return 0 without growing the buffer.
    std::uint64_t cap = size >= 4096 ? size + 1 : 4096;
    // At UINT64_MAX the addition above has wrapped to 0, so that size is refused by name.
    if (size == UINT64_MAX || cap > data.max_size()) return false;
    try {
        data.assign(std::size_t(cap), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Doubling relies on size_buffer having made the buffer at least 4096 bytes; an empty one would
// stay empty.
bool grow_buffer(std::vector<std::uint8_t>& data) {
    if (data.size() > data.max_size() / 2) return false;
    try {
        data.resize(data.size() * 2);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The open comes before the check for a regular file, so it must not hang on a FIFO without a
// writer (O_NONBLOCK) or adopt a terminal as the controlling one (O_NOCTTY).
constexpr int read_open_flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

void post_op(File_Op& op) {
    // Taking keep out of the operation ends its hold on itself. Once this function returns the
    // operation may be gone or in another thread's hands, so callers touch it no more.
    std::shared_ptr<File_Op> keep = std::move(op.keep);
    std::shared_ptr<Mailbox> mb = keep->mailbox;
    if (mb) mailbox_post(*mb, Mail{.item = std::move(keep)});
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Blocking procedures

Read_Result read_blocking(const std::string& path) {
    // The caller's thread waits for the whole read; on failure data stays empty and error names
    // the step.
    Read_Result r;
    auto bytes = files::read_file_bytes(path, UINT64_MAX);
    if (bytes) {
        r.data = std::move(*bytes);
        r.ok = true;
    } else {
        // Same rule as for the write steps: the order follows the numbers of the read error's
        // steps.
        constexpr std::string_view names[] = {"Open", "Stat", "Read"};
        r.error = error_text(names[std::size_t(bytes.error().step)], bytes.error().code);
    }
    return r;
}

Write_Result write_blocking(const std::string& path, const std::vector<std::uint8_t>& data) {
    Write_Result r;
    if (auto w = files::write_atomic(path, std::span(data)); !w)
        r.error = write_error_text(w.error());
    else
        r.ok = true;
    return r;
}

// ---------------------------------------------------------------------------------------
// The I/O thread

struct Io_Loop {
    io_uring ring{};
    int efd = -1;
    // The ring writes here when the wake read completes, so it lives as long as the loop rather
    // than on a stack.
    std::uint64_t efd_value = 0;
};

namespace {

// op.step names the step whose completion is awaited. An operation has one entry in the ring at a
// time, so one value is enough.
enum Step : std::uint8_t {
    R_Open = 1,
    R_Stat,
    R_Read,
    R_Close,
    W_Stat,
    W_Open,
    W_Write,
    W_Sync,
    W_Close,
};

static_assert(sizeof(struct statx) <= 256);
struct Statx_Store {
    alignas(struct statx) unsigned char bytes[256];
};

io_uring_sqe* get_sqe(Io_Loop& l) {
    io_uring_sqe* s = io_uring_get_sqe(&l.ring);
    // No entry is free while the submission queue is full; submitting hands the queued ones to the
    // kernel and makes room.
    while (!s) {
        io_uring_submit(&l.ring);
        s = io_uring_get_sqe(&l.ring);
    }
    return s;
}

void arm_wake(Io_Loop& l) {
    io_uring_sqe* s = get_sqe(l);
    io_uring_prep_read(s, l.efd, &l.efd_value, sizeof l.efd_value, 0);
    // Zero marks the wake in reap. Operations carry the address of their Ring_Op, which is never
    // null.
    io_uring_sqe_set_data64(s, 0);
}

// The status buffer of an operation lives beside it, in a record of its own.
struct Ring_Op {
    // Not owned: the operation's own keep holds it alive while the ring works on it.
    File_Op* op;
    Statx_Store st;
};

// The last step on the ring. The count is lowered before post_op, since op.io may not be read once
// the operation is given up.
void finish(Ring_Op* r) {
    File_Op& op = *r->op;
    delete r;
    if (op.io) op.io->inflight.fetch_sub(1, std::memory_order_acq_rel);
    post_op(op);
}

void queue_close(Io_Loop& l, Ring_Op* r, std::uint8_t step) {
    r->op->step = step;
    io_uring_sqe* s = get_sqe(l);
    io_uring_prep_close(s, r->op->handle);
    io_uring_sqe_set_data(s, r);
}

// Reads into the unused tail of the buffer, at the same offset in the file. The buffer must not be
// resized until this completes, because the kernel holds its address.
void queue_read(Io_Loop& l, Ring_Op* r) {
    File_Op& op = *r->op;
    op.step = R_Read;
    io_uring_sqe* s = get_sqe(l);
    // At most 1 GiB is asked for at once, which keeps the length within unsigned; a longer file
    // takes further rounds.
    io_uring_prep_read(s, op.handle, op.data.data() + op.filled,
                       unsigned(std::min<std::size_t>(op.data.size() - op.filled, 1u << 30)), op.filled);
    io_uring_sqe_set_data(s, r);
}

// Starts at filled, so after a short write of 3000 out of 5000 bytes the next call writes the
// remaining 2000 at offset 3000.
void queue_write(Io_Loop& l, Ring_Op* r) {
    File_Op& op = *r->op;
    op.step = W_Write;
    io_uring_sqe* s = get_sqe(l);
    io_uring_prep_write(s, op.handle, op.data.data() + op.filled,
                        unsigned(std::min<std::size_t>(op.data.size() - op.filled, 1u << 30)), op.filled);
    io_uring_sqe_set_data(s, r);
}

void queue_open_temp(Io_Loop& l, Ring_Op* r) {
    File_Op& op = *r->op;
    op.step = W_Open;
    io_uring_sqe* s = get_sqe(l);
    // The path is read by the kernel after this returns, so it must stay in op.names and not in a
    // local string.
    io_uring_prep_openat(s, AT_FDCWD, op.names.temp.c_str(), files::temp_open_flags, op.mode.create);
    io_uring_sqe_set_data(s, r);
}

void begin(Io_Loop& l, File_Op& op) {
    auto* r = new (std::nothrow) Ring_Op{&op, {}};
    // Without a record finish cannot be used, so its work is done here: lower the count and post
    // the error.
    if (!r) {
        op.error = error_text("Open", ENOMEM);
        op.io->inflight.fetch_sub(1, std::memory_order_acq_rel);
        post_op(op);
        return;
    }
    io_uring_sqe* s = get_sqe(l);
    if (!op.write) {
        op.step = R_Open;
        io_uring_prep_openat(s, AT_FDCWD, op.path.c_str(), read_open_flags, 0666);
    } else {
        op.names = files::atomic_names(op.path);
        // The target is examined first, because the mode of an existing file goes into the choice
        // of the new file's mode.
        op.step = W_Stat;
        io_uring_prep_statx(s, AT_FDCWD, op.names.target.c_str(), 0, STATX_TYPE | STATX_MODE,
                            reinterpret_cast<struct statx*>(r->st.bytes));
    }
    io_uring_sqe_set_data(s, r);
}

// Handles one completion, where a negative res is an errno with its sign turned. A read goes open,
// stat, reads, close; a write goes stat, open, writes, sync, close, rename. Failures before a
// descriptor exists finish at once; later ones pass through the close step so that the descriptor
// is released.
void advance(Io_Loop& l, Ring_Op* r, int res) {
    File_Op& op = *r->op;
    auto* stx = reinterpret_cast<struct statx*>(r->st.bytes);
    switch (op.step) {
        case R_Open:
            if (res < 0) {
                op.error = error_text("Open", -res);
                return finish(r);
            }
            op.handle = res;
            op.step = R_Stat;
            {
                io_uring_sqe* s = get_sqe(l);
                io_uring_prep_statx(s, op.handle, "", AT_EMPTY_PATH, STATX_TYPE | STATX_SIZE, stx);
                io_uring_sqe_set_data(s, r);
            }
            return;
        case R_Stat:
            if (res < 0) {
                op.error = error_text("Stat", -res);
                return queue_close(l, r, R_Close);
            }
            // Directories, pipes and devices are refused as Unsupported: the size would not tell
            // how much there is to read.
            if (!S_ISREG(stx->stx_mode)) {
                op.error = error_text("Stat", ENOTSUP);
                return queue_close(l, r, R_Close);
            }
            if (!size_buffer(op.data, stx->stx_size)) {
                op.error = error_text("Read", ENOMEM);
                return queue_close(l, r, R_Close);
            }
            // A regular file: reads may block in the ring's workers rather than fail.
            (void)::fcntl(op.handle, F_SETFL, ::fcntl(op.handle, F_GETFL) & ~O_NONBLOCK);
            return queue_read(l, r);
        case R_Read:
            // filled has not moved, so the same range is asked for again.
            if (res == -EINTR || res == -EAGAIN) return queue_read(l, r);
            if (res < 0) {
                op.error = error_text("Read", -res);
                // Bytes read before the failure are dropped, so a failed read delivers none.
                op.data.clear();
                op.data.shrink_to_fit();
                return queue_close(l, r, R_Close);
            }
            // Zero bytes means end of file: the spare room is cut off, leaving just the bytes
            // read.
            if (res == 0) {
                op.data.resize(op.filled);
                op.ok = true;
                return queue_close(l, r, R_Close);
            }
            op.filled += std::size_t(res);
            // A full buffer means the file grew after the stat. With 5001 bytes full the buffer
            // becomes 10002, and reading goes on until a read returns 0.
            if (op.filled == op.data.size() && !grow_buffer(op.data)) {
                op.error = error_text("Read", ENOMEM);
                op.data.clear();
                return queue_close(l, r, R_Close);
            }
            return queue_read(l, r);
        case R_Close:
            return finish(r);  // a failed close still delivers the bytes read
        case W_Stat: {
            // A missing target is no error: the write creates it, and the mode is then chosen
            // without an existing one.
            if (res != 0 && res != -ENOENT) {
                op.error = error_text("Stat", -res);
                return finish(r);
            }
            auto mode = files::temp_mode(res == 0 ? std::optional<mode_t>(stx->stx_mode) : std::nullopt, {});
            if (!mode) {
                op.error = error_text("Stat", mode.error());
                return finish(r);
            }
            op.mode = *mode;
            return queue_open_temp(l, r);
        }
        case W_Open:
            // Each collision takes new names. Counting from 0, seven retries follow the first
            // open, and an eighth collision is reported as Exists.
            if (res == -EEXIST && ++op.open_tries < 8) {  // a name left by an earlier process of this id
                op.names = files::atomic_names(op.path);
                return queue_open_temp(l, r);
            }
            if (res < 0) {
                op.error = error_text("Open", -res);
                return finish(r);
            }
            op.handle = res;
            // The mode given to open is reduced by the process's umask, so an exact mode has to be
            // set on the open file.
            if (op.mode.exact && ::fchmod(op.handle, op.mode.create) != 0) {
                op.error = error_text("Open", errno);
                return queue_close(l, r, W_Close);
            }
            // An empty file has nothing to write and goes straight to the sync below the switch.
            if (op.data.empty()) break;
            return queue_write(l, r);
        case W_Write:
            if (res == -EINTR || res == -EAGAIN) return queue_write(l, r);
            // A write of 0 bytes while some remain counts as EIO; queueing it again could repeat
            // without end.
            if (res <= 0) {
                op.error = error_text("Write", res < 0 ? -res : EIO);
                return queue_close(l, r, W_Close);
            }
            op.filled += std::size_t(res);
            if (op.filled < op.data.size()) return queue_write(l, r);
            break;
        case W_Sync:
            // The error is kept while the file is closed, and W_Close then removes the sibling
            // instead of renaming it.
            if (res < 0) op.error = error_text("Sync", -res);
            return queue_close(l, r, W_Close);
        case W_Close:
            // An earlier error stays, since it names the step that failed first.
            if (res < 0 && op.error.empty()) op.error = error_text("Close", -res);
            // The target is replaced only after write, sync and close have all succeeded; until
            // then it keeps its old content.
            if (op.error.empty()) {
                if (auto put = files::atomic_rename(op.names); !put) op.error = write_error_text(put.error());
                op.ok = op.error.empty();
            } else {
                ::unlink(op.names.temp.c_str());
            }
            return finish(r);
        default:
            return finish(r);
    }
    // Every byte is in the sibling: sync it before it replaces the file.
    op.step = W_Sync;
    // Reached by the cases that break: an empty file after its open, and the last write.
    io_uring_sqe* s = get_sqe(l);
    io_uring_prep_fsync(s, op.handle, 0);
    io_uring_sqe_set_data(s, r);
}

bool reap(Io_Loop& l) {
    io_uring_cqe* cqe = nullptr;
    unsigned head = 0, seen = 0;
    // Callbacks queue more entries; collect first so the ring's view stays consistent.
    std::vector<std::pair<std::uint64_t, int>> done;
    io_uring_for_each_cqe(&l.ring, head, cqe) {
        done.emplace_back(cqe->user_data, cqe->res);
        ++seen;
    }
    // The values are copied by now, so the kernel may reuse these slots while the handlers queue
    // new work.
    io_uring_cq_advance(&l.ring, seen);
    for (auto [ud, res] : done) {
        // A wake read completes once, so it is queued again for the next write to the eventfd.
        if (ud == 0)
            arm_wake(l);
        else
            advance(l, reinterpret_cast<Ring_Op*>(ud), res);
    }
    return true;
}

void take_queue(Io& io, Io_Loop& l) {
    std::vector<std::shared_ptr<File_Op>> ops;
    {
        std::lock_guard lock(io.queue_mu);
        // Swapping keeps the lock short: file_op_start waits for the exchange and not for begin.
        ops.swap(io.queue);
    }
    for (auto& op : ops) begin(l, *op);
}

// The I/O thread's body. Each way through the setup releases ready once, because io_start waits
// for it; ok is set only on success.
void io_main(Io* iop) {
    Io& io = *iop;
    auto* l = new (std::nothrow) Io_Loop;
    if (!l) {
        io.ready.release();
        return;
    }
    io_uring_params p{};
    // With IORING_SETUP_SINGLE_ISSUER one thread alone may submit, so other threads reach the loop
    // through the eventfd and the semaphore, never through the ring.
    p.flags = IORING_SETUP_SUBMIT_ALL | IORING_SETUP_COOP_TASKRUN | IORING_SETUP_SINGLE_ISSUER;
    if (io_uring_queue_init_params(2048, &l->ring, &p) < 0) {
        delete l;
        io.ready.release();
        return;
    }
    l->efd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC | EFD_SEMAPHORE);
    if (l->efd < 0) {
        io_uring_queue_exit(&l->ring);
        delete l;
        io.ready.release();
        return;
    }
    arm_wake(*l);
    {
        // Under this lock a non-null loop means the eventfd is open; file_op_start and io_stop
        // write to it on that condition.
        std::lock_guard lock(io.loop_mu);
        io.loop = l;
    }
    io.ok = true;
    io.ready.release();
    // It holds the count seen by the last submitting pass. When the count falls to 0, one more
    // pass submits without waiting, which hands over a re-armed wake read; the pass after that
    // sleeps on the semaphore.
    int previous = -1;  // the first pass does not wait
    while (!io.stop.load(std::memory_order_acquire)) {
        io.ticks.fetch_add(1, std::memory_order_relaxed);
        take_queue(io, *l);
        // Read after the queue is taken. An operation counted but not yet queued makes the loop
        // wait in the ring, and the eventfd write that follows its queueing ends that wait.
        int n = io.inflight.load(std::memory_order_acquire);
        int rc = 0;
        if (n != 0)
            rc = io_uring_submit_and_wait(&l->ring, 1);
        else if (previous != 0)
            rc = io_uring_submit(&l->ring);
        else {
            // Idle: no operation is counted, so the thread sleeps until file_op_start or io_stop
            // releases the semaphore.
            io.wake.acquire();
            continue;
        }
        previous = n;
        // An interrupted call or a busy ring passes, and completions are still collected; any
        // other error ends the loop.
        if (rc < 0 && rc != -EINTR && rc != -EBUSY && rc != -EAGAIN) break;
        reap(*l);
    }
    {
        // Cleared before the eventfd is closed, so no other thread writes to a closed or reused
        // descriptor.
        std::lock_guard lock(io.loop_mu);
        io.loop = nullptr;
    }
    io_uring_queue_exit(&l->ring);  // operations still in the ring are abandoned
    ::close(l->efd);
    delete l;
}

// The job's version of the whole read path: the results are stored before post_op, which gives the
// operation away.
void read_work(Job& j) {
    File_Op& op = **job_peek<std::shared_ptr<File_Op>>(j.data);
    Read_Result r = read_blocking(op.path);
    op.data = std::move(r.data);
    op.ok = r.ok;
    op.error = std::move(r.error);
    post_op(op);
}

void write_work(Job& j) {
    File_Op& op = **job_peek<std::shared_ptr<File_Op>>(j.data);
    Write_Result r = write_blocking(op.path, op.data);
    op.ok = r.ok;
    op.error = std::move(r.error);
    post_op(op);
}

// io stays null because this path is not counted in inflight; keep is set because post_op takes
// the operation from it.
void file_fallback(Job_List& jobs, const std::shared_ptr<File_Op>& op) {
    op->io = nullptr;
    op->keep = op;
    auto j = job_start(op->mailbox, op->write ? write_work : read_work, job_data(op), {}, 0);
    if (j) {
        jobs.push_back(std::move(j));
        return;
    }
    // Even without a thread the operation is posted, so its failure arrives the same way as its
    // result would.
    op->error = "no thread for file io";
    post_op(*op);
}

}  // namespace

// Only prepares the operation: nothing runs until file_op_start. For a read, bytes is ignored, as
// data receives the file.
std::shared_ptr<File_Op> file_op_make(bool write, std::string path, std::vector<std::uint8_t> bytes,
                                      std::shared_ptr<Mailbox> mb, std::uint64_t tag) {
    auto op = std::make_shared<File_Op>();
    op->write = write;
    op->path = std::move(path);
    if (write) op->data = std::move(bytes);
    op->mailbox = std::move(mb);
    op->tag = tag;
    return op;
}

// Setup is tried once. After a failure, or after io_stop, later calls return false and operations
// go to the fallback.
bool io_start(Io& io) {
    if (!io.tried) {
        io.tried = true;
        try {
            io.thread = new std::thread(io_main, &io);
        } catch (const std::exception&) {
            io.thread = nullptr;
            return false;
        }
        // Waits until io_main has succeeded or given up, so ok is settled when it is read below.
        io.ready.acquire();
    }
    return io.ok;
}

void file_op_start(Io& io, Job_List& jobs, std::shared_ptr<File_Op> op) {
    if (!op) return;
    if (!io_start(io)) return file_fallback(jobs, op);
    // These three come before the push, since the I/O thread may take and finish the operation as
    // soon as it is queued.
    op->io = &io;
    op->keep = op;
    io.inflight.fetch_add(1, std::memory_order_acq_rel);
    {
        std::lock_guard lock(io.queue_mu);
        io.queue.push_back(std::move(op));
    }
    {
        std::lock_guard lock(io.loop_mu);
        if (io.loop) {
            std::uint64_t one = 1;
            (void)!::write(io.loop->efd, &one, sizeof one);  // a full counter is awake already
        }
    }
    // The eventfd ends a wait in the ring and this ends a sleep on the semaphore. The sender
    // cannot tell which one the loop is in, so it does both.
    io.wake.release();
}

// Looks at the count every millisecond. With a limit of 0 it looks once and returns false if
// anything is under way; fallback jobs are not counted.
bool io_settle(Io& io, int limit_ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (io.inflight.load(std::memory_order_acquire) > 0) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void io_stop(Io& io) {
    if (!io.thread) return;
    // Set before both wakes, so that the loop finds it whichever wait they end.
    io.stop.store(true, std::memory_order_release);
    {
        std::lock_guard lock(io.loop_mu);
        if (io.loop && io.thread->get_id() != std::this_thread::get_id()) {
            std::uint64_t one = 1;
            // A lost wake could leave the join below waiting forever, so a failed write ends the
            // process.
            if (::write(io.loop->efd, &one, sizeof one) != sizeof one) std::abort();
        }
    }
    io.wake.release();
    io.thread->join();
    delete io.thread;
    io.thread = nullptr;
    io.ok = false;
    std::lock_guard lock(io.queue_mu);
    // Each of these still refers to itself; without the reset, clearing the queue would leave them
    // allocated. They are not posted to their mailboxes.
    for (auto& op : io.queue) op->keep.reset();  // never handed to the ring
    io.queue.clear();
}

// Failed operations are delivered too, with ok false and the error's text, so the handler hears of
// either outcome.
void file_deliver(const File_Op& op, Msg_Queue& out) {
    if (op.write)
        handler_deliver(op.on_write, File_Written{op.path, op.ok, op.error}, op.tag, out);
    else
        handler_deliver(op.on_read, File_Read{op.path, op.data, op.ok, op.error}, op.tag, out);
}

}  // namespace veska
