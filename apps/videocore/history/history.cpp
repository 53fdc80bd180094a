/*
 * Undo and redo are two stacks of whole projects. commit() compares the project before and after a
 * change with same() and stores the earlier one; undo() and redo() both go through swap_step(),
 * which exchanges the open project with the top of one stack and puts the replaced state on the
 * other. A version number travels with its state, so going back to a state brings its number back,
 * while a new change takes a fresh one. The eq() overloads and same_list() do the comparing, with
 * shortcuts for data that both projects share.
 */
#include "apps/videocore/history/history.hpp"

#include <algorithm>

namespace videocore {

bool commit(History& h, Project before, const Project& after, std::string_view label, bool fold) {
    if (same(before, after)) return false;
    // Folding needs an empty redo stack: after an undo the top step belongs to an earlier change,
    // so the new one has to start its own step. When it does fold, `before` is dropped and the
    // step keeps its older project, so a drag from 1 to 2 to 3 under one label undoes straight to
    // 1.
    if (fold && !h.undo.empty() && h.redo.empty() && h.undo.back().name == label) {
        // The folded changes have led back to where the step began, so it would undo nothing; it
        // is removed and its old version becomes current again.
        if (same(h.undo.back().project, after)) {
            h.version = h.undo.back().version;
            h.undo.pop_back();
            return true;
        }
    } else {
        // The redo states followed from the state that is now being changed, so they no longer
        // apply.
        h.redo.clear();
        // h.version still belongs to `before` here, so this push has to come before the new number
        // is assigned below.
        h.undo.push_back(Step{std::move(before), label, h.version});
        if (h.undo.size() > MAX_UNDO) h.undo.erase(h.undo.begin());
    }
    // Counting goes on from the highest number, not the current one: after undoing from 5 to 4,
    // the next change becomes 6, so 5 still means the undone state.
    h.version = ++h.last_version;
    return true;
}

static bool swap_step(std::vector<Step>& from, std::vector<Step>& to, std::int64_t& version, Project& open) {
    if (from.empty()) return false;
    // Moved out first, because pop_back() destroys the element. The label goes along to the other
    // stack, so a step keeps its name whether it waits for undo or redo.
    Step taken = std::move(from.back());
    from.pop_back();
    to.push_back(Step{std::move(open), taken.name, version});
    open = std::move(taken.project);
    version = taken.version;
    return true;
}

bool undo(History& h, Project& open) {
    return swap_step(h.undo, h.redo, h.version, open);
}
bool redo(History& h, Project& open) {
    return swap_step(h.redo, h.undo, h.version, open);
}

void history_clear(History& h) {
    h = History{};
}

// ---- same ----
// Fields compared one by one: floats by value, so 0 equals -0 and a NaN differs.

static bool eq(const Media& a, const Media& b) {
    return a.id == b.id && a.path == b.path && a.kind == b.kind && a.duration == b.duration && a.width == b.width &&
           a.height == b.height && a.fps == b.fps && a.has_audio == b.has_audio && a.hdr == b.hdr &&
           a.hd_709 == b.hd_709 && a.name == b.name && a.size == b.size && a.mtime == b.mtime &&
           a.licence == b.licence && a.credit == b.credit;
}

static bool eq(const Track& a, const Track& b) {
    return a.id == b.id && a.kind == b.kind && a.name == b.name && a.locked == b.locked && a.hidden == b.hidden &&
           a.solo == b.solo && a.volume_db == b.volume_db && a.duck == b.duck;
}

static bool eq(const Frame_Pos& a, const Frame_Pos& b) {
    return a.pos == b.pos && a.scale == b.scale;
}

static bool eq(const Look& a, const Look& b) {
    return a.fit == b.fit && a.pos == b.pos && a.scale == b.scale && a.rotate == b.rotate && a.crop == b.crop &&
           a.kb == b.kb && eq(a.kb_from, b.kb_from) && eq(a.kb_to, b.kb_to) && a.bright == b.bright &&
           a.contrast == b.contrast && a.saturation == b.saturation && a.warmth == b.warmth && a.bw == b.bw &&
           a.fade == b.fade && a.film == b.film && a.vignette == b.vignette && a.grain == b.grain && a.blur == b.blur &&
           a.key == b.key && a.key_blue == b.key_blue && a.key_tol == b.key_tol && a.key_soft == b.key_soft &&
           a.flip_x == b.flip_x && a.flip_y == b.flip_y;
}

static bool eq(const Key& a, const Key& b) {
    return a.src == b.src && a.pos == b.pos && a.scale == b.scale && a.rotate == b.rotate && a.opacity == b.opacity &&
           a.ease == b.ease;
}

static bool eq(const Clip& a, const Clip& b) {
    if (!(a.id == b.id && a.media == b.media && a.track == b.track && a.at == b.at && a.src_in == b.src_in &&
          a.src_out == b.src_out && a.link == b.link && a.volume_db == b.volume_db && a.opacity == b.opacity &&
          a.speed == b.speed && a.reverse == b.reverse && a.hold == b.hold && a.muted == b.muted &&
          a.clean == b.clean && a.fade_in == b.fade_in && a.fade_out == b.fade_out && a.transition == b.transition &&
          a.transition_len == b.transition_len && a.title == b.title && eq(a.look, b.look) &&
          a.key_count == b.key_count && a.follow == b.follow))
        return false;
    // Every slot is compared, also those past key_count, so a value left in an unused slot counts
    // as a difference.
    for (int i = 0; i < MAX_KEYS; ++i)
        if (!eq(a.keys[i], b.keys[i])) return false;
    return true;
}

static bool eq(const Follow_Point& a, const Follow_Point& b) {
    return a.src == b.src && a.pos == b.pos;
}

static bool eq(const Follow& a, const Follow& b) {
    return a.id == b.id &&
           std::ranges::equal(a.points, b.points, [](const auto& x, const auto& y) { return eq(x, y); });
}

static bool eq(const Title& a, const Title& b) {
    return a.id == b.id && a.text == b.text && a.font == b.font && a.style == b.style && a.size == b.size &&
           a.weight == b.weight && a.color == b.color && a.outline == b.outline && a.outline_color == b.outline_color &&
           a.box == b.box && a.box_color == b.box_color && a.align == b.align && a.pos == b.pos && a.anim == b.anim &&
           a.shape == b.shape && a.tail == b.tail && a.tilt == b.tilt && a.shake == b.shake && a.area == b.area &&
           a.amount == b.amount && a.stroke == b.stroke && a.blend == b.blend && a.count_down == b.count_down &&
           a.tenths == b.tenths;
}

static bool eq(const Marker& a, const Marker& b) {
    return a.at == b.at && a.name == b.name;
}

// A list shared by both projects is equal without a walk.
template <class T>
static bool same_list(const List<T>& a, const List<T>& b) {
    if (a.shares(b)) return true;
    return std::ranges::equal(*a, *b, [](const T& x, const T& y) { return eq(x, y); });
}

// Items shared by both lists are equal without a look inside.
static bool same_list(const Item_List<Clip>& a, const Item_List<Clip>& b) {
    if (a.shares(b)) return true;
    // Equal sizes keep both indexes in range in the loop. Items are paired by position, so the
    // same clips in another order count as a change.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!a.same_item(b, i) && !eq(a[i], b[i])) return false;
    return true;
}

// Ordered from cheap to costly: && stops at the first difference, so plain fields and list lengths
// are settled before a list is walked.
bool same(const Project& a, const Project& b) {
    return a.shape == b.shape && a.fps == b.fps && a.shaped == b.shaped && a.next_id == b.next_id &&
           a.media->size() == b.media->size() && a.tracks->size() == b.tracks->size() &&
           a.clips->size() == b.clips->size() && same_list(a.media, b.media) && same_list(a.tracks, b.tracks) &&
           same_list(a.clips, b.clips) && same_list(a.follows, b.follows) && same_list(a.titles, b.titles) &&
           same_list(a.markers, b.markers);
}

}  // namespace videocore
