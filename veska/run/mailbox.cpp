#include "veska/run/mailbox.hpp"

#include <thread>

#include "platform/backend.hpp"

namespace veska {

void mailbox_post(Mailbox& mb, Mail m) {
    void (*wake)(void*) = nullptr;
    void* user = nullptr;
    {
        std::lock_guard lock(mb.mu);
        if (mb.closed) return;
        // Mail already waiting has woken the loop, which takes all of it at once.
        bool first = mb.mail.empty();
        if (mb.mail.size() == mb.mail.capacity()) mb.mail.reserve(std::max<std::size_t>(8, mb.mail.size() * 2));
        mb.mail.push_back(std::move(m));
        if (!first) return;
        wake = mb.wake;
        user = mb.wake_user;
        if (wake) mb.waking.fetch_add(1);
    }
    if (!wake) return;
    wake(user);
    // The loop, just woken, takes the lock next: the count goes down without it, and it is
    // this poster's last touch of the mailbox, which a close may free once the count is 0.
    mb.waking.fetch_sub(1, std::memory_order_release);
}

std::pmr::vector<Mail> mailbox_take(Mailbox& mb, std::pmr::memory_resource* mem) {
    std::pmr::vector<Mail> out(mem);
    std::lock_guard lock(mb.mu);
    out.reserve(mb.mail.size());
    for (Mail& m : mb.mail) out.push_back(std::move(m));
    mb.mail.clear();  // the capacity stays for the next turn
    return out;
}

void mailbox_take_into(Mailbox& mb, std::vector<Mail>& out) {
    // The lock alone, no word beside it: with mail waiting its line comes from the poster
    // once, where a look at a word first and the lock after asked for it twice. A turn with
    // none finds the line where it left it.
    std::lock_guard lock(mb.mu);
    if (mb.mail.empty()) return;
    if (out.empty()) {
        out.swap(mb.mail);
        return;
    }
    for (Mail& m : mb.mail) out.push_back(std::move(m));
    mb.mail.clear();
}

std::vector<Mail> mailbox_close(Mailbox& mb) {
    {
        std::lock_guard lock(mb.mu);
        mb.closed = true;
        mb.wake = nullptr;
        mb.wake_user = nullptr;
    }
    // No poster counts itself in from here on; those inside a wake (a write) leave soon.
    while (mb.waking.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    std::lock_guard lock(mb.mu);
    std::vector<Mail> left;
    left.swap(mb.mail);
    return left;
}

void wake_backend(void* backend) {
    auto* b = static_cast<platform::Backend*>(backend);
    if (b && b->wake) b->wake(*b);
}

bool poster_post(const Poster& p, Msg_Box msg) {
    if (!p.box) return false;
    std::lock_guard lock(p.box->mu);
    if (!p.box->mailbox) return false;
    mailbox_post(*p.box->mailbox, Mail{std::move(msg)});
    return true;
}

void poster_detach(Poster_Box& box) {
    std::lock_guard lock(box.mu);
    box.mailbox.reset();
}

}  // namespace veska
