/*
 * Changes the editor's state in answer to messages: update picks the handler by message type, and
 * the handler edits State and returns a command, which is either empty or a quit. An edit of the
 * picture goes in a fixed order: push_undo, then the drawing, then changed. Text is different, as
 * it stays in s.pending, apart from the pixels, until commit_pending_text draws it. Copying,
 * saving and switching tools commit it first.
 */
#include "apps/morrin_shot/editor/model.hpp"

#include <algorithm>
#include <cmath>

#include "apps/morrin_shot/cli/capture.hpp"

namespace morrin_shot {

Msg::Msg(const Msg&) = default;
Msg::Msg(Msg&&) noexcept = default;
Msg& Msg::operator=(const Msg&) = default;
Msg& Msg::operator=(Msg&&) noexcept = default;
Msg::~Msg() = default;

namespace {

Rgbf accent_srgb(const morrin::Theme& t) {
    return {srgb_encode(t.accent[0]), srgb_encode(t.accent[1]), srgb_encode(t.accent[2])};
}

// Called after each change to s.pic in this file, so a new picture_version stands for new pixels.
void changed(State& s) {
    ++s.picture_version;
}

void drop_pending(State& s) {
    s.pending = {};
    s.dragging = false;
}

void end_drag(State& s) {
    if (!s.dragging) return;
    s.dragging = false;
    if (s.pic.empty() || s.tool == Tool::Text) return;
    // Rounds to the nearest pixel; corners are then sorted and cut to the picture, so the drag may
    // run in any direction. From (10.4, 50.6) to (3.5, 20.2) in a 200x100 picture gives x 4 to 10
    // and y 20 to 51.
    auto px = [](float v) { return int(v + 0.5f); };
    const int x0 = std::max(0, px(std::min(s.drag_start[0], s.drag_cur[0])));
    const int y0 = std::max(0, px(std::min(s.drag_start[1], s.drag_cur[1])));
    const int x1 = std::min(s.pic.width, px(std::max(s.drag_start[0], s.drag_cur[0])));
    const int y1 = std::min(s.pic.height, px(std::max(s.drag_start[1], s.drag_cur[1])));
    // A plain click, or a drag wholly outside the picture, ends here before it can cost an undo
    // step.
    if (x1 - x0 < 2 || y1 - y0 < 2) return;
    if (s.tool == Tool::Rectangle) {
        push_undo(s);
        raster_outline(s.pic, x0, y0, x1, y1, accent_srgb(s.theme));
        changed(s);
    } else if (s.tool == Tool::Blur) {
        push_undo(s);
        pixelate(s.pic, x0, y0, x1, y1, std::clamp(s.blur, 2, 64));
        changed(s);
    }
}

void undo(State& s) {
    // Uncommitted text goes first, as it is the newest change and has no snapshot in s.undo.
    if (s.pending.active) {
        drop_pending(s);
        s.status = "Removed the text";
    } else if (!s.undo.empty()) {
        // Only the pixels come back, not width and height, so an edit that relies on push_undo
        // must keep the picture's size.
        s.pic.pixels = std::move(s.undo.back());
        s.undo.pop_back();
        changed(s);
        s.status = "Undid last edit";
    } else {
        s.status = "Nothing to undo";
    }
}

void do_copy(State& s) {
    commit_pending_text(s);
    const std::string shot = s.dir.file("shot.png");
    // The path is tested before writing, as with an empty one the file name would be "/shot.png",
    // in the root folder.
    if (s.dir.path.empty() || !write_png(s.pic, shot)) {
        s.status = "Nothing to copy.";
        return;
    }
    copy_png(shot);
    s.status = "Copied to clipboard.";
}

void do_save(State& s) {
    commit_pending_text(s);
    if (s.pic.empty()) {
        s.status = "Nothing to save.";
        return;
    }
    const std::string dir = shot_dir();
    run_sh("mkdir -p " + shq(dir));
    const std::string suggested = dir + "/Screenshot-" + stamp("%Y-%m-%d_%H-%M-%S", "shot") + ".png";
    // Waits until the dialog closes. A cancelled dialog prints no path, which gives the empty
    // answer tested below.
    std::string answer = read_sh(
        "zenity --file-selection --save --confirm-overwrite --title='Save Screenshot' --filename=" + shq(suggested) +
        " --file-filter='PNG | *.png'");
    if (answer.empty()) {
        s.status = "Save cancelled.";
        return;
    }
    answer = with_png_suffix(std::move(answer));
    s.status = write_png(s.pic, answer) ? "Saved " + answer : "Save failed.";
}

}  // namespace

std::string with_png_suffix(std::string path) {
    // The test minds case: "a" becomes "a.png", and "a.PNG" becomes "a.PNG.png".
    if (!path.ends_with(".png")) path += ".png";
    return path;
}

State initial_state(Picture shot, Work_Dir dir, const morrin::Theme& theme) {
    State s;
    s.theme = theme;
    s.dir = std::move(dir);
    if (!shot.empty()) {
        s.pic = std::move(shot);
        s.has_shot = true;
        s.status = "Copied to clipboard.";
        changed(s);
    }
    return s;
}

// Must run before the pixels are touched, as it stores a full copy of them. Past undo_max copies
// the oldest is dropped, which bounds the memory used.
void push_undo(State& s) {
    if (s.pic.pixels.empty()) return;
    s.undo.push_back(s.pic.pixels);
    if (s.undo.size() > undo_max) s.undo.erase(s.undo.begin());
}

void commit_pending_text(State& s) {
    if (!s.pending.active) return;
    // Empty text draws nothing and takes no undo step; the pending state is cleared either way.
    if (!s.pic.empty() && !s.pending.text.empty() && ensure_font()) {
        push_undo(s);
        raster_text(s.pic, int(s.pending.pos[0] + 0.5f), int(s.pending.pos[1] + 0.5f), accent_srgb(s.theme),
                    s.pending.text, s.pending.size);
        changed(s);
    }
    drop_pending(s);
}

morrin::Command update(State& s, const Msg& m) {
    // One overload for each message type: std::visit does not compile if the variant holds a type
    // that none of them accepts.
    struct Apply {
        State& s;
        morrin::Command operator()(const msg::Capture& c) {
            // The editor leaves the screen before the new run is started, and that run waits 0.45
            // seconds more before it captures.
            if (s.leave_screen) s.leave_screen();
            start_self_detached(mode_word(c.mode), 0.45);
            return morrin::cmd_quit();
        }
        morrin::Command operator()(const msg::Set_Tool& t) {
            // Choosing the current tool again leaves the pending text open for editing.
            if (t.tool != s.tool) commit_pending_text(s);
            s.tool = t.tool;
            if (t.tool == Tool::Text) s.text_focus = true;
            return {};
        }
        morrin::Command operator()(const msg::Drag_Begin& d) {
            s.dragging = true;
            // Both ends start at the same point, so a press without a move has no size and
            // end_drag ignores it.
            s.drag_start = s.drag_cur = d.p;
            return {};
        }
        morrin::Command operator()(const msg::Drag_Move& d) {
            if (s.dragging) s.drag_cur = d.p;
            return {};
        }
        morrin::Command operator()(const msg::Drag_End&) {
            end_drag(s);
            return {};
        }
        morrin::Command operator()(const msg::Blur_Delta& d) {
            s.blur = std::clamp(s.blur + d.d, blur_min, blur_max);
            return {};
        }
        morrin::Command operator()(const msg::Set_Text_Draft& t) {
            s.text_draft = t.text;
            if (s.pending.active) s.pending.text = t.text;
            return {};
        }
        morrin::Command operator()(const msg::Text_Size_D& d) {
            s.text_size = std::clamp(s.text_size + d.d, text_size_min, text_size_max);
            if (s.pending.active) s.pending.size = s.text_size;
            return {};
        }
        morrin::Command operator()(const msg::Text_Place& t) {
            s.text_focus = true;
            // There is a single pending text, so placing again before a commit moves the draft to
            // the new point instead of adding a second one.
            s.pending = {.active = true, .pos = t.p, .text = s.text_draft, .size = s.text_size};
            return {};
        }
        morrin::Command operator()(const msg::Text_Grab& t) {
            s.dragging = true;
            // Keeps the text from jumping to the pointer. Text at (100, 50) pressed at (110, 56)
            // stores (10, 6); with the pointer at (150, 80), Text_Drag puts it at (140, 74).
            s.grab = {t.p[0] - s.pending.pos[0], t.p[1] - s.pending.pos[1]};
            return {};
        }
        morrin::Command operator()(const msg::Text_Drag& t) {
            if (s.dragging && s.pending.active) s.pending.pos = {t.p[0] - s.grab[0], t.p[1] - s.grab[1]};
            return {};
        }
        morrin::Command operator()(const msg::Text_Drop&) {
            s.dragging = false;
            return {};
        }
        morrin::Command operator()(const msg::Text_Commit&) {
            commit_pending_text(s);
            return {};
        }
        morrin::Command operator()(const msg::Text_Focus_Done&) {
            s.text_focus = false;
            return {};
        }
        morrin::Command operator()(const msg::Text_Discard&) {
            drop_pending(s);
            return {};
        }
        morrin::Command operator()(const msg::Undo&) {
            undo(s);
            return {};
        }
        morrin::Command operator()(const msg::Do_Copy&) {
            do_copy(s);
            return {};
        }
        morrin::Command operator()(const msg::Do_Save&) {
            do_save(s);
            return {};
        }
        morrin::Command operator()(const msg::New_Shot&) {
            drop_pending(s);
            s.has_shot = false;
            s.tool = Tool::None;
            s.status.clear();
            return {};
        }
        morrin::Command operator()(const msg::Quit_App&) { return morrin::cmd_quit(); }
        morrin::Command operator()(const msg::Record& r) {
            // The folder has to go first, because start_recording ends the process and does not
            // return; that is also why this handler has no return statement.
            work_dir_remove(s.dir);
            if (s.leave_screen) s.leave_screen();
            start_recording(r.kind == Record_Kind::Display);
        }
    };
    return std::visit(Apply{s}, m.v);
}

}  // namespace morrin_shot
