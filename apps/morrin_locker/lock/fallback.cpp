/*
 * A plain password prompt painted pixel by pixel into shared-memory buffers on the lock surfaces.
 * Keys arrive through a handler that edits the password at once and only notes a submit; the loop
 * then checks the password, repaints what changed and waits for more events. The handler and the
 * loop share the dirty, failed and submit flags, and both run from the same pump loop, so the
 * flags need no lock.
 */
#include "apps/morrin_locker/lock/fallback.hpp"

#include <sys/mman.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "apps/morrin_locker/lock/lock.hpp"
#include "apps/morrin_locker/pam/auth.hpp"
#include "wl/glue.hpp"

namespace morrin_locker {

namespace {

// Rows are w pixels apart with no padding. The rectangle is clipped to the picture: y0 = -2 with
// rh = 4 fills rows 0 and 1.
void fill(std::uint32_t* px, int w, int h, int x0, int y0, int rw, int rh, std::uint32_t c) {
    for (int y = std::max(0, y0); y < std::min(h, y0 + rh); ++y)
        std::fill(px + std::size_t(y) * std::size_t(w) + std::size_t(std::max(0, x0)),
                  px + std::size_t(y) * std::size_t(w) + std::size_t(std::min(w, x0 + rw)), c);
}

// One output's buffer with the size it was made for; a null buffer means none has been made yet.
struct Shown {
    wl::Shm_Buffer buf{};
    int w = 0, h = 0;
};

}  // namespace

void paint_fallback(std::uint32_t* px, int w, int h, std::size_t typed, bool failed) {
    fill(px, w, h, 0, 0, w, h, 0x0E0C0A);
    // Centred, at most 480 wide with 20 free on each side: a width of 1920 gives fw = 480 and fx =
    // 720.
    const int fw = std::min(w - 40, 480), fh = 48, fx = (w - fw) / 2, fy = h / 2 - fh / 2;
    // Painted 2 larger on each side and then covered by the field, which leaves a 2-pixel frame.
    fill(px, w, h, fx - 2, fy - 2, fw + 4, fh + 4, failed ? 0xFF6B6B : 0x4CBF73);
    fill(px, w, h, fx, fy, fw, fh, 0x18130F);
    // A width of 480 leaves room for 33 marks; further input adds none.
    const int cell = 14, room = (fw - 16) / cell;
    // A negative room is raised to 0 before the cast, where it would turn into a huge count.
    for (int i = 0; i < int(std::min<std::size_t>(typed, std::size_t(std::max(room, 0)))); ++i)
        fill(px, w, h, fx + 8 + i * cell, fy + fh / 2 - 4, 8, 8, 0xF4EFE6);
}

// Returns true once the state is unlocked, and false when the event pump fails or reports that it
// has finished.
bool run_fallback_prompt(State& s) {
    Lock_State& g = lock_state();
    std::array<Shown, max_slots> shown{};
    // Starts dirty so the prompt is painted before the first wait.
    bool dirty = true, failed = false;
    bool submit = false;
    // Edits go to the buffer at once (several keys may come in one read); the check waits
    // for the end of the read.
    tql_set_key_handler([&](std::uint32_t sym, std::string_view text, bool pressed) {
        if (!pressed) return;
        if (sym == 0xFF0D || sym == 0xFF8D) {
            submit = true;
            return;
        }
        morrin::Secret_Text typed;
        typed.reserve(pw_room + 64);  // on the heap, where its block is zeroed when it goes
        // Password_Changed carries the whole text, so each key edits a full copy of the current
        // one.
        typed.assign(pw_view());
        // Drops UTF-8 continuation bytes, then the lead byte below, so one press removes one
        // character: "pé" becomes "p".
        if (sym == 0xFF08) {
            while (!typed.empty() && (static_cast<unsigned char>(typed.back()) & 0xC0) == 0x80) typed.pop_back();
            if (!typed.empty()) typed.pop_back();
        } else if (!text.empty() && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7F) {
            typed += text;
        } else {
            return;
        }
        // Applied inside the handler, so the next key of the same read already sees this edit
        // through pw_view().
        s = update(std::move(s), Password_Changed{std::move(typed)});
        failed = false;
        dirty = true;
    });
    for (;;) {
        if (dirty) {
            for (int i = 0; i < max_slots; ++i) {
                Slot& slot = g.out[std::size_t(i)];
                Shown& sh = shown[std::size_t(i)];
                // An output that isn't ready is passed over; a later change in the counters below
                // triggers a new paint.
                if (!slot.present || !slot.configured || !slot.base_surface) continue;
                // A buffer has a fixed size, so a resized output needs a new one. Both the
                // protocol object and the mapping are released before the record is cleared.
                if (sh.buf.buffer && (sh.w != slot.width || sh.h != slot.height)) {
                    wl_buffer_destroy(sh.buf.buffer);
                    ::munmap(sh.buf.pixels, sh.buf.bytes);
                    sh = {};
                }
                if (!sh.buf.buffer) {
                    auto b = wl::tq_create_buffer(g.shm, slot.width, slot.height);
                    if (!b) continue;
                    sh = {*b, slot.width, slot.height};
                }
                paint_fallback(static_cast<std::uint32_t*>(sh.buf.pixels), sh.w, sh.h, std::size_t(g_pw_len), failed);
                wl::tq_surface_attach_commit(slot.base_surface, sh.buf.buffer, sh.w, sh.h);
            }
            dirty = false;
        }
        // A change in the sum means an output was configured, added or removed while events were
        // handled, and calls for a repaint.
        int before = g.configure_gen + g.topology_gen;
        if (tql_pump(1000) < 0 || tql_finished()) return false;
        if (g.configure_gen + g.topology_gen != before) dirty = true;
        // Several submits in one read lead to a single check, made with the text as it stands
        // after the whole read.
        if (submit) {
            submit = false;
            s = update(std::move(s), Authenticate{});
            // Turns the frame to its failure colour until the next edit.
            failed = !s.unlocked;
            dirty = true;
        }
        if (s.unlocked) return true;
    }
}

}  // namespace morrin_locker
