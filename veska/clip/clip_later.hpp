// Clipboard forms whose bytes exist only later: a copied picture's PNG, encoded on a
// thread of its own, and the forms of a file list whose files are still being made (a
// drag of files extracted or exported when a receiver asks). The backend serves them
// from its clipboard writer threads through `platform::Clip_Later`'s `wait`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/requests.hpp"
#include "veska/picture/image.hpp"

namespace veska {

// How long one receiver waits for files still being made.
inline constexpr std::int64_t files_wait_ns = 60'000'000'000;

// The monotonic clock the deadlines are on, in nanoseconds.
std::int64_t monotonic_ns();

// The files a drag or a copy lists while they are still being made: the producer holds
// one reference and announces the outcome once; each on-demand form holds another.
struct Files_Wait {
    std::atomic<std::uint32_t> state{0};  // 0 still being made, 1 ready, 2 failed
    std::atomic<int> refs{1};
    std::atomic<std::int64_t> deadline{0};  // monotonic ns; waiters give up after it
    std::atomic<bool> deadline_set{false};
    std::mutex lock;  // only for the waiters' sleep
    std::condition_variable changed;
};

// A new handle with the caller's reference.
Files_Wait* files_wait_make();
void files_wait_hold(Files_Wait* w);
// Drops a reference; the last one frees the handle.
void files_wait_release(Files_Wait* w);
// The producer's outcome: only the first counts (false for a later one); every waiter wakes.
bool files_wait_announce(Files_Wait& w, bool ready);
// Sets the deadline unless one was set before.
void files_wait_deadline(Files_Wait& w, std::int64_t at_ns);

// An on-demand form of `bytes`, handed out once `w` is ready and never when it failed
// or when neither its deadline nor 60 s after a receiver asked came first. Takes a
// reference of `w`; the form starts with one reference of its own.
platform::Clip_Later* file_form_make(std::vector<std::uint8_t> bytes, Files_Wait* w);

// The "image/png" form of a copied picture, encoded from a private copy of its pixels on
// a thread of its own (at once when none starts). None for a picture without pixels for
// its size or with a side beyond 2^20. Two references: the encoder's and the caller's.
platform::Clip_Later* clip_picture_make(const Image& img);
// The encoder's work, on its thread.
void clip_picture_encode(platform::Clip_Later* l);

}  // namespace veska
