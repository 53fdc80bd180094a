// File reads and writes of the loop's thread, on an io_uring ring polled once a turn, or
// on a thread each when no ring can be set up; and SDL's file dialogs. A write goes to a
// temporary sibling that is renamed over the file only once every byte is in, so a failed
// write leaves the old file as it was.
#include <fcntl.h>
#include <liburing.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "morrin/command.hpp"
#include "sys/files/atomic.hpp"

namespace morrin {
namespace {

// Each write submission is at most this long, so a large write runs over several completions.
constexpr std::size_t write_chunk = 8u << 20;
// Free room each read is given at the end of the buffer. It bounds one step, not the file: reading
// goes on until a read returns nothing.
constexpr std::size_t read_chunk = 1u << 20;

// Maps an errno to the error a message carries; ring results arrive negated, so callers pass
// `-res`. Codes not listed fall to Unsupported: a full disk (ENOSPC) and the EIO of a stalled
// write are both reported that way.
File_Error error_of(int code) {
    switch (code) {
        case 0:
            return File_Error::None;
        case ENOENT:
        case ENOTDIR:
            return File_Error::Not_Found;
        case EACCES:
        case EPERM:
        case EROFS:
            return File_Error::Permission_Denied;
        case EEXIST:
            return File_Error::Exists;
        case EINVAL:
        case EISDIR:
        case ENAMETOOLONG:
            return File_Error::Invalid_Argument;
        case ENOMEM:
            return File_Error::Allocation_Failed;
        case ETIMEDOUT:
            return File_Error::Timeout;
        default:
            return File_Error::Unsupported;
    }
}

// The operation a slot has in flight or is about to queue. A read goes Open, Read until the end,
// Close; a write goes Open, Write until all bytes are in (none for empty data), Sync, Close. The
// switches below treat whatever they do not list as Close.
enum class Step : std::uint8_t { Open, Read, Write, Sync, Close, Done };

// One read, from `io_start` until `io_deliver` hands over its result. On a thread, the worker owns
// every field until it stores `done` with release; the loop must not look at `bytes` or `err`
// before its acquire load has seen that.
struct Read_Slot {
    std::atomic<bool> done{false};
    std::vector<std::uint8_t> bytes;
    File_Error err = File_Error::None;
    std::string path;
    std::function<std::any(File_Read_Result)> on_result;
    // On the ring.
    Step step = Step::Open;
    int fd = -1;
    // Bytes really read. `bytes` is longer than this while the read runs, because its tail is the
    // room for the next read.
    std::size_t filled = 0;
};

// One write, with its own copy of the data, so the caller's buffer may go away. The ring fields
// stay unused on the thread path, where `files::write_atomic` does all the steps itself.
struct Write_Slot {
    std::atomic<bool> done{false};
    File_Error err = File_Error::None;
    std::string path;
    std::vector<std::uint8_t> bytes;
    std::function<std::any(File_Write_Result)> on_result;
    // On the ring.
    Step step = Step::Open;
    int fd = -1;
    std::size_t written = 0;
    files::Atomic_Names names;
    // When set, `mode` is applied again with fchmod after the open, because the mode given to
    // openat is cut down by the umask.
    bool exact_mode = false;
    unsigned mode = 0666;
};

// One file dialog. SDL needs the filter array and the strings it points to until its callback has
// run, so the slot owns them all beside the result.
struct Dialog_Slot {
    std::atomic<bool> done{false};
    bool cancelled = false;
    std::string path;
    std::function<std::any(File_Dialog_Result)> on_result;
    std::vector<std::string> filter_names, filter_patterns;
    std::vector<SDL_DialogFileFilter> filters;
    std::string default_location;
};

// What a ring completion belongs to.
struct Ring_Op {
    std::shared_ptr<Read_Slot> read;
    std::shared_ptr<Write_Slot> write;
};

}  // namespace

// All I/O under way for one loop. The three lists belong to the loop's thread; workers and dialog
// callbacks touch only their own slot, which they hold by shared pointer, and the thread count.
struct Io_State {
    std::vector<std::shared_ptr<Read_Slot>> reads;
    std::vector<std::shared_ptr<Write_Slot>> writes;
    std::vector<std::shared_ptr<Dialog_Slot>> dialogs;
    SDL_Window* window = nullptr;
    io_uring ring{};
    bool ring_ok = false;
    // Operations submitted whose completion `io_poll` has not taken yet. Each slot has at most
    // one, since its next step is queued only from the completion of the last.
    int ring_pending = 0;
    // Shared with the workers, so a worker can still count itself out without reaching into this
    // struct.
    std::shared_ptr<std::atomic<int>> threads = std::make_shared<std::atomic<int>>(0);
    std::uint32_t wake_event = 0;
};

namespace {

// Gets a free submission entry, flushing the queue once if it is full; null when that made no
// room. An entry handed out goes to the kernel with the next submit, so the caller must prepare it
// on every path.
io_uring_sqe* next_sqe(Io_State& io) {
    io_uring_sqe* sqe = io_uring_get_sqe(&io.ring);
    if (!sqe) {
        io_uring_submit(&io.ring);
        sqe = io_uring_get_sqe(&io.ring);
    }
    return sqe;
}

// Queues the slot's next step; false when the ring has no room (the slot is then failed).
bool queue(Io_State& io, io_uring_sqe* sqe, Ring_Op* op) {
    if (!sqe) {
        delete op;
        return false;
    }
    // From here the completion carries `op`, and `io_poll` deletes it. Its shared pointer keeps
    // the slot's path, buffer and descriptor alive for as long as the kernel may use them.
    io_uring_sqe_set_data(sqe, op);
    ++io.ring_pending;
    io_uring_submit(&io.ring);
    return true;
}

// Submits the operation that `step` names; `read_done` gets its result. With no entry to be had,
// the slot ends here as failed, and its descriptor is closed directly because the ring cannot do
// it.
void read_next(Io_State& io, std::shared_ptr<Read_Slot> s) {
    io_uring_sqe* sqe = next_sqe(io);
    if (!sqe) {
        if (s->fd >= 0) close(s->fd);
        s->fd = -1;
        s->err = File_Error::Allocation_Failed;
        s->done = true;
        return;
    }
    switch (s->step) {
        case Step::Open:
            io_uring_prep_openat(sqe, AT_FDCWD, s->path.c_str(), O_RDONLY | O_CLOEXEC, 0666);
            break;
        case Step::Read:
            // Growing may move the buffer, which is allowed only because no read of this slot is
            // in flight here. For a 300-byte file: the first read has 1048576 bytes of room and
            // returns 300, the buffer grows to 1048876, and the second read returns 0 and ends it.
            if (s->bytes.size() - s->filled < read_chunk) s->bytes.resize(s->filled + read_chunk);
            io_uring_prep_read(sqe, s->fd, s->bytes.data() + s->filled, unsigned(s->bytes.size() - s->filled),
                               s->filled);
            break;
        default:
            io_uring_prep_close(sqe, s->fd);
            break;
    }
    queue(io, sqe, new Ring_Op{.read = std::move(s)});
}

// Takes the result of the step in flight, chooses the next one and queues it. Only a failed open
// and a finished close return without queueing; both set `done`.
void read_done(Io_State& io, std::shared_ptr<Read_Slot> s, int res) {
    switch (s->step) {
        case Step::Open:
            if (res < 0) {
                s->err = error_of(-res);
                s->done = true;
                return;
            }
            s->fd = res;
            // The size is just a hint to save regrowing. The end of the file is found by a read
            // that returns 0, so a wrong or changed size does no harm.
            if (struct stat st{}; fstat(s->fd, &st) == 0 && st.st_size > 0) s->bytes.reserve(std::size_t(st.st_size));
            s->step = Step::Read;
            break;
        case Step::Read:
            if (res < 0) {
                s->err = error_of(-res);
                // The descriptor is open by now, so a failed read still goes through Close before
                // the slot is done.
                s->step = Step::Close;
            } else if (res == 0) {
                s->step = Step::Close;
            } else {
                s->filled += std::size_t(res);
            }
            break;
        default:
            s->fd = -1;
            // Cuts off the unused room, or drops everything after an error, so that a partial file
            // is never delivered as content. The result of the close itself is ignored, as the
            // bytes are already in memory.
            s->bytes.resize(s->err == File_Error::None ? s->filled : 0);
            s->done = true;
            return;
    }
    read_next(io, std::move(s));
}

// Keeps the first error: a close that fails after a failed write must not hide the cause.
void write_fail(Write_Slot& s, int code) {
    if (s.err == File_Error::None) s.err = error_of(code);
}

void write_next(Io_State& io, std::shared_ptr<Write_Slot> s) {
    io_uring_sqe* sqe = next_sqe(io);
    if (!sqe) {
        if (s->fd >= 0) close(s->fd);
        s->fd = -1;
        // The temporary is useless without its remaining steps. The target has not been touched,
        // as the rename comes last.
        unlink(s->names.temp.c_str());
        write_fail(*s, ENOMEM);
        s->done = true;
        return;
    }
    switch (s->step) {
        case Step::Open:
            io_uring_prep_openat(sqe, AT_FDCWD, s->names.temp.c_str(), files::temp_open_flags, s->mode);
            break;
        case Step::Write: {
            // A 20 MiB write goes out as 8, 8 and 4 MiB. A short write is no problem: `written`
            // moves by what was taken, and the next submission starts there.
            std::size_t n = std::min(write_chunk, s->bytes.size() - s->written);
            io_uring_prep_write(sqe, s->fd, s->bytes.data() + s->written, unsigned(n), s->written);
            break;
        }
        case Step::Sync:
            io_uring_prep_fsync(sqe, s->fd, 0);
            break;
        default:
            io_uring_prep_close(sqe, s->fd);
            break;
    }
    queue(io, sqe, new Ring_Op{.write = std::move(s)});
}

// The write's counterpart of `read_done`. The order is what protects the old file: all bytes, then
// fsync, then close, and only then the rename. After an error the remaining steps shrink to Close,
// which removes the temporary.
void write_done(Io_State& io, std::shared_ptr<Write_Slot> s, int res) {
    switch (s->step) {
        case Step::Open:
            if (res < 0) {
                write_fail(*s, -res);
                s->done = true;
                return;
            }
            s->fd = res;
            if (s->exact_mode) fchmod(s->fd, s->mode);
            // Empty data skips Write, where a result of 0 would count as a failure, and still
            // replaces the file with an empty one.
            s->step = s->bytes.empty() ? Step::Sync : Step::Write;
            break;
        case Step::Write:
            if (res <= 0) {
                // A write that makes no progress is a failure, never a success.
                write_fail(*s, res < 0 ? -res : EIO);
                s->step = Step::Close;
            } else {
                s->written += std::size_t(res);
                if (s->written == s->bytes.size()) s->step = Step::Sync;
            }
            break;
        case Step::Sync:
            if (res < 0) write_fail(*s, -res);
            s->step = Step::Close;
            break;
        default: {
            s->fd = -1;
            if (res < 0) write_fail(*s, -res);
            // An error from any earlier step, the close included, prevents the rename. The rename
            // runs directly on the loop's thread, not on the ring.
            if (s->err == File_Error::None) {
                if (auto renamed = files::atomic_rename(s->names); !renamed) write_fail(*s, renamed.error().code);
            } else {
                unlink(s->names.temp.c_str());
            }
            s->done = true;
            return;
        }
    }
    write_next(io, std::move(s));
}

// The temporary's name and mode; false (the slot failed) when the path names no regular file.
bool write_prepare(Write_Slot& s) {
    s.names = files::atomic_names(s.path);
    std::optional<mode_t> old;
    // A stat that fails leaves `old` empty, so `temp_mode` is told of no existing file.
    if (struct stat st{}; stat(s.names.target.c_str(), &st) == 0) old = st.st_mode;
    auto mode = files::temp_mode(old, {});
    if (!mode) {
        write_fail(s, mode.error());
        return false;
    }
    s.mode = mode->create;
    s.exact_mode = mode->exact;
    return true;
}

// A blocking operation on a thread of its own, counted so that shutdown can wait for it.
template <class Work>
void on_thread(Io_State& io, Work work) {
    auto count = io.threads;
    count->fetch_add(1);
    // Copied on the loop's thread, so the worker never reads `io`.
    std::uint32_t wake = io.wake_event;
    try {
        std::thread([count, wake, work = std::move(work)]() mutable {
            work();
            wake_loop(wake);  // before the count: at 0 the loop may shut SDL down
            count->fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        count->fetch_sub(1);
        work();
    }
}

// The thread path's read, giving the same result as the ring's steps. It does not set `done`; the
// caller does so last, once every field is in place.
void read_blocking(Read_Slot& s) {
    int fd = open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        s.err = error_of(errno);
        return;
    }
    std::size_t filled = 0;
    while (true) {
        if (s.bytes.size() - filled < read_chunk) s.bytes.resize(filled + read_chunk);
        ssize_t n = read(fd, s.bytes.data() + filled, s.bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            s.err = error_of(errno);
            // As on the ring, a read that fails half-way delivers no bytes.
            filled = 0;
            break;
        }
        if (n == 0) break;
        filled += std::size_t(n);
    }
    s.bytes.resize(filled);
    close(fd);
}

// SDL's callback, which may run on another thread, so it writes only to the slot and publishes
// with `done`. `files` is null on an error and starts with null when the user cancelled; both are
// delivered as cancelled, the error also printed.
void dialog_chosen(void* user, const char* const* files, int) {
    auto* keep = static_cast<std::shared_ptr<Dialog_Slot>*>(user);
    Dialog_Slot& s = **keep;
    if (files && files[0])
        s.path = files[0];
    else
        s.cancelled = true;
    if (!files) std::fprintf(stderr, "morrin: the file dialog failed: %s\n", SDL_GetError());
    s.done.store(true, std::memory_order_release);
    delete keep;
}

void dialog_start(Io_State& io, const Async_File_Dialog& d) {
    auto s = std::make_shared<Dialog_Slot>();
    s->on_result = d.on_result;
    for (const auto& f : d.filters) {
        s->filter_names.push_back(f.name);
        s->filter_patterns.push_back(f.pattern);
    }
    // The pointers are taken only once both string lists are complete. A later push_back could
    // move the strings and leave earlier `c_str()` pointers dangling.
    for (std::size_t i = 0; i < d.filters.size(); ++i)
        s->filters.push_back({s->filter_names[i].c_str(), s->filter_patterns[i].c_str()});
    s->default_location = d.default_location;
    if (s->default_location.empty())
        if (const char* home = std::getenv("HOME")) s->default_location = home;
    io.dialogs.push_back(s);
    const char* where = s->default_location.empty() ? nullptr : s->default_location.c_str();
    const SDL_DialogFileFilter* filters = s->filters.empty() ? nullptr : s->filters.data();
    int n = int(s->filters.size());
    // SDL carries this reference to the callback, which deletes it. It keeps the slot alive even
    // if the dialog outlives the `Io_State`.
    auto* keep = new std::shared_ptr<Dialog_Slot>(s);
    switch (d.kind) {
        case File_Dialog_Kind::Open:
            SDL_ShowOpenFileDialog(dialog_chosen, keep, io.window, filters, n, where, false);
            break;
        case File_Dialog_Kind::Save:
            SDL_ShowSaveFileDialog(dialog_chosen, keep, io.window, filters, n, where);
            break;
        case File_Dialog_Kind::Open_Folder:
            SDL_ShowOpenFolderDialog(dialog_chosen, keep, io.window, where, false);
            break;
    }
}

}  // namespace

// Starts one operation and returns without its result. The slot is listed before it starts, so one
// that fails at once, such as a write whose path is refused, still reaches `io_deliver` and
// produces its message.
void io_start(Io_State& io, const Async_Op& op) {
    if (const auto* r = std::get_if<Async_Read_File>(&op)) {
        auto s = std::make_shared<Read_Slot>();
        s->path = r->path;
        s->on_result = r->on_result;
        io.reads.push_back(s);
        if (struct stat st{}; stat(s->path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) {
            s->done = true;
        } else if (io.ring_ok) {
            read_next(io, s);
        } else {
            on_thread(io, [s] {
                read_blocking(*s);
                s->done.store(true, std::memory_order_release);
            });
        }
    } else if (const auto* w = std::get_if<Async_Write_File>(&op)) {
        auto s = std::make_shared<Write_Slot>();
        s->path = w->path;
        s->bytes = w->bytes;
        s->on_result = w->on_result;
        io.writes.push_back(s);
        if (io.ring_ok) {
            if (write_prepare(*s))
                write_next(io, s);
            else
                s->done = true;
        } else {
            on_thread(io, [s] {
                // The span looks into the slot's own bytes, which the captured `s` keeps alive
                // until the thread is done.
                if (auto done = files::write_atomic(s->path, std::span<const std::uint8_t>(s->bytes)); !done)
                    s->err = error_of(done.error().code);
                s->done.store(true, std::memory_order_release);
            });
        }
    } else if (const auto* d = std::get_if<Async_File_Dialog>(&op)) {
        dialog_start(io, *d);
    }
}

std::unique_ptr<Io_State, void (*)(Io_State*)> io_state_new(SDL_Window* dialog_parent, bool use_ring) {
    // The ring is torn down only if it was set up; `ring` holds nothing usable otherwise.
    auto free_state = [](Io_State* io) {
        if (io->ring_ok) io_uring_queue_exit(&io->ring);
        delete io;
    };
    std::unique_ptr<Io_State, void (*)(Io_State*)> io(new Io_State{}, free_state);
    io->window = dialog_parent;
    if (use_ring) {
        // Returns 0 or a negated errno. A failure is not fatal, since `ring_ok` then sends every
        // operation to threads.
        int err = io_uring_queue_init(64, &io->ring, 0);
        io->ring_ok = err == 0;
        if (!io->ring_ok)
            std::fprintf(stderr, "morrin: io_uring unavailable (%s); file commands run on threads\n",
                         std::strerror(-err));
    }
    return io;
}

bool io_uses_ring(const Io_State& io) {
    return io.ring_ok;
}
void io_set_wake_event(Io_State& io, std::uint32_t type) {
    io.wake_event = type;
}

// The handlers usually queue the slot's next step, so one call can carry a slot through several
// steps if their completions are already there.
void io_poll(Io_State& io) {
    if (!io.ring_ok) return;
    io_uring_cqe* cqe = nullptr;
    while (io.ring_pending > 0 && io_uring_peek_cqe(&io.ring, &cqe) == 0 && cqe) {
        auto* op = static_cast<Ring_Op*>(io_uring_cqe_get_data(cqe));
        int res = cqe->res;
        // Result and `op` are copied out first, because marking the completion as seen lets the
        // kernel reuse its entry.
        io_uring_cqe_seen(&io.ring, cqe);
        --io.ring_pending;
        if (op->read) read_done(io, std::move(op->read), res);
        if (op->write) write_done(io, std::move(op->write), res);
        delete op;
    }
}

// Unfinished slots stay for a later turn. Within each list, messages follow the order in which the
// operations were started, not finished. `on_result` runs while the list is being compacted, so it
// must not start an operation on this `io`.
void io_deliver(Io_State& io, std::vector<std::any>& msgs) {
    std::erase_if(io.reads, [&](const std::shared_ptr<Read_Slot>& s) {
        if (!s->done.load(std::memory_order_acquire)) return false;
        if (s->on_result) msgs.push_back(s->on_result({s->path, std::move(s->bytes), s->err}));
        return true;
    });
    std::erase_if(io.writes, [&](const std::shared_ptr<Write_Slot>& s) {
        if (!s->done.load(std::memory_order_acquire)) return false;
        if (s->on_result) msgs.push_back(s->on_result({s->path, s->err}));
        return true;
    });
    std::erase_if(io.dialogs, [&](const std::shared_ptr<Dialog_Slot>& s) {
        if (!s->done.load(std::memory_order_acquire)) return false;
        if (s->on_result) msgs.push_back(s->on_result({s->path, s->cancelled}));
        return true;
    });
}

// A finished operation counts as busy until it is delivered, as its slot is still listed. Open
// dialogs do not count.
bool io_busy(const Io_State& io) {
    return io.ring_pending > 0 || io.threads->load() > 0 || !io.reads.empty() || !io.writes.empty();
}

// One wait is not enough, because a completion can queue another step: a 20 MiB write takes at
// least six, for open, three writes, sync and close. Writes under way are therefore carried
// through to their rename. Open dialogs are not waited for.
void io_wait_idle(Io_State& io) {
    while (io.ring_pending > 0 || io.threads->load() > 0) {
        if (io.ring_ok && io.ring_pending > 0) {
            io_uring_cqe* cqe = nullptr;
            io_uring_wait_cqe(&io.ring, &cqe);
        }
        io_poll(io);
        if (io.threads->load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace morrin
