// The one way from other threads into the run loop: threads post `Mail`, the loop
// drains it once per turn. The mailbox is shared with the threads that hold it, so a
// post after the loop has ended is dropped rather than written into freed memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "veska/run/handler.hpp"

namespace veska {

struct Job;
struct File_Op;
struct Picture_Op;
struct Secret_Op;

// A later start's command line, program path first, handed over by the single-instance listener,
// with the activation token that start was given (empty when none).
struct Relaunch {
    std::vector<std::string> args;
    std::string token;
};

// Read-backs of GPU canvases to hand out: the finished ones (`batch` 0) or the batch whose
// fence has signalled.
struct Canvas_Mail {
    std::uint64_t batch = 0;
};

// One posted item: a plain message, or one of the toolkit's own hand-overs: a finished job,
// a finished file operation, a later start's command line, a picture paste, canvas
// read-backs or a finished keyring request. Kept small: the loop reads every byte a poster
// wrote, from the poster's processor.
using Mail_Item = std::variant<std::monostate, std::shared_ptr<Job>, std::shared_ptr<File_Op>,
                               std::shared_ptr<Relaunch>, std::shared_ptr<Picture_Op>, Canvas_Mail,
                               std::shared_ptr<Secret_Op>>;
struct Mail {
    Msg_Box msg;
    Mail_Item item;
};
// The hand-over of this type the mail carries, or nullptr.
template <class T>
T* mail_item(Mail& m) {
    return std::get_if<T>(&m.item);
}
template <class T>
const T* mail_item(const Mail& m) {
    return std::get_if<T>(&m.item);
}

struct Mailbox {
    // The lock and the list it guards fill one cache line, the line a post and a take hand
    // between threads: a take that finds mail moves it once, and a post finds the list's
    // size and capacity beside the lock.
    alignas(64) std::mutex mu;
    std::vector<Mail> mail;
    // Read by every post, written only before the run and at the close: a line of their
    // own, which no take writes. Guarded by `mu`.
    alignas(64) void (*wake)(void* user) = nullptr;
    void* wake_user = nullptr;
    bool closed = false;  // posts are dropped
    // Posters inside their wake call, counted in under the lock and out without it; a close
    // waits for the count to reach 0. A cache line of its own: a poster counting itself out
    // does not take the lock's line from the loop, which takes the lock just then.
    alignas(64) std::atomic<int> waking{0};
};

// From any thread: appends the mail and, when it is the first waiting, calls the wake
// hook after unlocking. A closed mailbox drops the mail. Never fails for the caller.
void mailbox_post(Mailbox& mb, Mail m);
// On the loop thread: takes all mail posted so far, in posting order, into a list made
// with `mem` (the turn's scratch memory); the mailbox keeps its capacity.
std::pmr::vector<Mail> mailbox_take(Mailbox& mb, std::pmr::memory_resource* mem = std::pmr::get_default_resource());
// On the loop thread: appends all mail posted so far, in posting order, to `out`. An empty
// `out` trades lists with the mailbox, so once both have grown neither side copies or
// allocates, and the lock is held for a swap.
void mailbox_take_into(Mailbox& mb, std::vector<Mail>& out);
// Stops delivery: later posts are dropped, the wake hook is cleared, and the call
// returns once no poster is still inside a wake. Returns the mail left undelivered.
std::vector<Mail> mailbox_close(Mailbox& mb);

// The wake hook of the run loop: calls the backend's `wake` (user = the backend).
void wake_backend(void* backend);

// What application threads post through. The run loop detaches every box when it ends;
// a post through a detached box is dropped.
struct Poster_Box {
    std::mutex mu;
    std::shared_ptr<Mailbox> mailbox;
};
struct Poster {
    std::shared_ptr<Poster_Box> box;
};

bool poster_post(const Poster& p, Msg_Box msg);
template <class M>
bool post(const Poster& p, M msg) {
    return poster_post(p, box_msg(std::move(msg)));
}
void poster_detach(Poster_Box& box);

}  // namespace veska
