/*
 * Serves clipboard bytes that are produced after the form has been handed out. Each maker
 * allocates a record that begins with the platform's `Clip_Later`, sets its wait and free
 * callbacks and returns a pointer to that head; the callbacks cast it back to the record. A file
 * form sleeps on a shared `Files_Wait` until an outcome or a deadline, a picture form on an atomic
 * flag the encoder sets. Spans handed out point into the record, so a receiver needs a reference
 * for as long as it reads them.
 */
#include "veska/clip/clip_later.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>

namespace veska {

namespace {

// The backend holds the head; these records begin with it.
struct File_Form {
    platform::Clip_Later head;
    Files_Wait* wait = nullptr;
    std::vector<std::uint8_t>* data = nullptr;
};
struct Picture_Clip {
    platform::Clip_Later head;
    std::atomic<std::uint32_t> done{0};  // the PNG is ready
    Image* pixels = nullptr;             // the private copy, the encoder's until done
    std::vector<std::uint8_t>* png = nullptr;
};
// `form_of` and `picture_of` depend on this: a standard-layout struct shares its address with its
// first member, so `head` must stay first.
static_assert(std::is_standard_layout_v<File_Form> && offsetof(File_Form, head) == 0);
static_assert(std::is_standard_layout_v<Picture_Clip> && offsetof(Picture_Clip, head) == 0);

File_Form& form_of(platform::Clip_Later& l) {
    return *reinterpret_cast<File_Form*>(&l);
}
Picture_Clip& picture_of(platform::Clip_Later& l) {
    return *reinterpret_cast<Picture_Clip*>(&l);
}

std::span<const std::uint8_t> file_form_wait(platform::Clip_Later& l) {
    File_Form& f = form_of(l);
    Files_Wait& w = *f.wait;
    // The earlier of 60 s from now and the shared deadline. It is worked out once, so a deadline
    // counts only for waits that begin after it is set.
    std::int64_t until = monotonic_ns() + files_wait_ns;
    if (w.deadline_set.load(std::memory_order_acquire))
        until = std::min(until, w.deadline.load(std::memory_order_relaxed));
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until_at{std::chrono::nanoseconds(until)};
    std::unique_lock held(w.lock);
    for (;;) {  // spurious wake-ups loop
        switch (w.state.load(std::memory_order_acquire)) {
            case 1:
                return *f.data;
            case 2:
                return {};
            default:
                break;
        }
        // Tested after the state, so files already announced are handed out even past the
        // deadline.
        if (monotonic_ns() >= until) return {};
        w.changed.wait_until(held, until_at);
    }
}

void file_form_free(platform::Clip_Later& l) {
    File_Form* f = &form_of(l);
    files_wait_release(f->wait);
    delete f->data;
    delete f;
}

// Has no deadline: it relies on the encoder setting `done` even when encoding fails, in which case
// the span is empty.
std::span<const std::uint8_t> picture_wait(platform::Clip_Later& l) {
    Picture_Clip& p = picture_of(l);
    while (p.done.load(std::memory_order_acquire) == 0) p.done.wait(0, std::memory_order_acquire);
    return *p.png;
}

void picture_free(platform::Clip_Later& l) {
    Picture_Clip* p = &picture_of(l);
    delete p->pixels;
    delete p->png;
    delete p;
}

void* encoder_main(void* l) {
    clip_picture_encode(static_cast<platform::Clip_Later*>(l));
    return nullptr;
}

}  // namespace

std::int64_t monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Files_Wait* files_wait_make() {
    return new Files_Wait;
}

void files_wait_hold(Files_Wait* w) {
    if (w) w->refs.fetch_add(1, std::memory_order_relaxed);
}

void files_wait_release(Files_Wait* w) {
    // The acquire-release order makes every other holder's use of the handle happen before the
    // delete.
    if (w && w->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete w;
}

bool files_wait_announce(Files_Wait& w, bool ready) {
    std::uint32_t making = 0;
    // Only a change from 0 succeeds, which makes the first outcome final.
    if (!w.state.compare_exchange_strong(making, ready ? 1 : 2, std::memory_order_acq_rel)) return false;
    {
        std::lock_guard held(w.lock);
    }  // a waiter between its check and its sleep hears it
    w.changed.notify_all();
    return true;
}

void files_wait_deadline(Files_Wait& w, std::int64_t at_ns) {
    if (w.deadline_set.load(std::memory_order_acquire)) return;
    std::lock_guard held(w.lock);
    // Checked again under the lock, since two setters can both pass the first test.
    if (w.deadline_set.load(std::memory_order_relaxed)) return;
    w.deadline.store(at_ns, std::memory_order_relaxed);
    // Stored after the value with release order, so a waiter that sees the flag also sees the
    // deadline.
    w.deadline_set.store(true, std::memory_order_release);
}

platform::Clip_Later* file_form_make(std::vector<std::uint8_t> bytes, Files_Wait* w) {
    if (!w) return nullptr;
    auto* f = new File_Form;
    f->head.wait = file_form_wait;
    f->head.free = file_form_free;
    f->head.refs.store(1, std::memory_order_relaxed);
    files_wait_hold(w);
    f->wait = w;
    f->data = new std::vector<std::uint8_t>(std::move(bytes));
    return &f->head;
}

platform::Clip_Later* clip_picture_make(const Image& img) {
    constexpr std::int64_t side_max = std::int64_t(1) << 20;
    const std::int64_t w = img.width, h = img.height;
    if (w < 1 || h < 1 || w > side_max || h > side_max) return nullptr;
    const std::uint64_t need = std::uint64_t(w) * std::uint64_t(h) * 4;  // at most 2^42
    if (img.pixels.size() < need) return nullptr;
    auto* copy = new Image;
    copy->width = img.width;
    copy->height = img.height;
    copy->pixels.assign(img.pixels.begin(), img.pixels.begin() + std::ptrdiff_t(need));
    auto* p = new Picture_Clip;
    p->head.wait = picture_wait;
    p->head.free = picture_free;
    // Set before the thread starts, because the encoder may drop its reference before
    // `pthread_create` returns.
    p->head.refs.store(2, std::memory_order_relaxed);  // the encoder's and the caller's
    p->pixels = copy;
    p->png = new std::vector<std::uint8_t>;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, encoder_main, &p->head) == 0)
        pthread_detach(thread);
    else
        clip_picture_encode(&p->head);
    return &p->head;
}

void clip_picture_encode(platform::Clip_Later* l) {
    Picture_Clip& p = picture_of(*l);
    if (auto png = image_encode_png(*p.pixels)) *p.png = std::move(*png);
    // Leaves null behind, so `picture_free` can delete the member again without harm.
    delete std::exchange(p.pixels, nullptr);
    p.done.store(1, std::memory_order_release);
    p.done.notify_all();
    // Must come last: if the caller has already let go, this frees the record that `p` refers to.
    platform::clip_later_drop(l);
}

}  // namespace veska
