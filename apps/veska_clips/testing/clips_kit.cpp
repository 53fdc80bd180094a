/*
 * Gives tests of the clips app a state, pointer input and a way to send messages without a window.
 * Pointer methods add samples in call order until take() hands them over with a size, and
 * drag_samples() is one such chain. send() puts a message straight through update().
 */
#include "apps/veska_clips/testing/clips_kit.hpp"

#include "sys/procfs/procfs.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace veska_clips::testing {

State fresh() {
    State s;
    s.project = videocore::project_new();
    s.tl_width = 1000;
    s.tl_height = 400;
    return s;
}

namespace {

veska::Pointer_Sample sample(veska::Sample_Kind k, float x, float y, veska::Mouse_Button b, veska::Buttons held,
                             veska::Mods mods) {
    veska::Pointer_Sample p;
    p.kind = k;
    p.pos = {x, y};
    p.button = b;
    p.buttons = held;
    p.mods = mods;
    return p;
}

}  // namespace

Pointer& Pointer::press(float x, float y, veska::Mouse_Button b) {
    veska::Buttons held;
    held.set(b);
    out.push_back(sample(veska::Sample_Kind::Press, x, y, b, held, mods));
    return *this;
}
// Always a drag with the left button held; hover() is the same sample with none held.
Pointer& Pointer::move(float x, float y) {
    veska::Buttons held;
    held.set(veska::Mouse_Button::Left);
    out.push_back(sample(veska::Sample_Kind::Move, x, y, veska::Mouse_Button::Left, held, mods));
    return *this;
}
Pointer& Pointer::release(float x, float y, veska::Mouse_Button b) {
    out.push_back(sample(veska::Sample_Kind::Release, x, y, b, {}, mods));
    return *this;
}
Pointer& Pointer::hover(float x, float y) {
    out.push_back(sample(veska::Sample_Kind::Move, x, y, veska::Mouse_Button::Left, {}, mods));
    return *this;
}
Samples Pointer::take(veska::Vec2 size) {
    Samples s{std::move(out), size};
    // A moved-from vector has no promised contents, so it is cleared before the Pointer is used
    // again. The modifiers stay.
    out.clear();
    return s;
}

Samples drag_samples(veska::Vec2 from, veska::Vec2 to, veska::Vec2 size) {
    Pointer p;
    return p.hover(from.x, from.y)
        .press(from.x, from.y)
        .move((from.x + to.x) / 2, (from.y + to.y) / 2)
        .move(to.x, to.y)
        .release(to.x, to.y)
        .take(size);
}

// The returned command isn't run; the caller inspects or runs it.
Cmd send(State& s, Msg m) {
    return update(s, std::move(m));
}

// 40 pixels a second from x = 0, so 2.5 s is at 100.
float x_at(Time t) {
    return float(double(t) / 1e6 * 40.0);
}

// Arguments in cmdline are separated by NUL bytes, so `text` must lie within one argument to be
// found.
int processes_naming(const std::string& text) {
    int n = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        // A process may end while its line is read (the read fails): it names nothing then.
        static char buf[procfs::text_cap];
        const auto line = procfs::read_into((it->path() / "cmdline").c_str(), buf);
        if (line && line->find(text) != std::string_view::npos) ++n;
    }
    return n;
}

}  // namespace veska_clips::testing
