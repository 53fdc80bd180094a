// The sidebar's tabs and the Pages tab's thumbnails: rendered on job threads at a width
// that follows the sidebar, two at a time, only near the rows the list shows.
#include <algorithm>
#include <cmath>

#include "apps/veska_documents/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_documents {

namespace {

constexpr int thumbs_margin = 2;   // rows asked for beyond those shown
constexpr int thumbs_keep = 30;    // rows beyond which thumbnails are let go

void thumb_drop(State& s, std::map<int, std::shared_ptr<veska::Image>>::iterator it) {
    s.leaving.push_back(std::move(it->second));
    s.thumbs.erase(it);
}

// The current page's row brought into the thumbnail list's view, a third of the way down.
Cmd thumb_reveal(const State& s) {
    Cmd c{veska::Cmd_Core(veska::Cmd_Kind::Reveal)};
    c.core.reveal.key = static_cast<std::uint64_t>(s.page) + 1;
    c.core.reveal.at = veska::Reveal_At::Nearest;
    return c;
}

struct Thumb_Step {
    State& s;
    Cmd operator()(msg::Side_Tab_Set& m) {
        s.side_tab = std::clamp(m.tab, 0, 2);
        return s.doc && s.side_open && s.side_tab == 1 ? thumb_reveal(s) : Cmd{};
    }
    Cmd operator()(msg::Thumbs_Range& m) {
        s.thumbs_range = {m.first, m.end};
        return thumbs_wanted(s);
    }
    Cmd operator()(msg::Thumb_Go& m) { return s.doc ? go_page(s, m.page, 0) : Cmd{}; }
    Cmd operator()(msg::Thumb_Done& m) {
        if (m.doc != s.doc) {
            if (m.img) s.leaving.push_back(std::move(m.img));
            return {};
        }
        s.thumbs_in_flight = std::max(s.thumbs_in_flight - 1, 0);
        s.thumbs_asked.erase(m.page);
        if (!m.img) return {};  // asked again by the next call for any reason
        if (auto it = s.thumbs.find(m.page); it != s.thumbs.end()) thumb_drop(s, it);
        s.thumbs[m.page] = std::move(m.img);
        return thumbs_wanted(s);
    }
    template <class Other>
    Cmd operator()(Other&) {
        return {};
    }
};

}  // namespace

Cmd thumbs_follow(State& s) {
    if (!s.doc || !s.side_open || s.side_tab != 1) return {};
    if (s.page >= s.thumbs_range[0] && s.page < s.thumbs_range[1] - 1) return {};
    return thumb_reveal(s);
}

float thumb_w(float side_w) { return std::clamp(side_w - 64, 80.0f, 220.0f); }

Cmd thumbs_update(State& s, Msg& m) { return std::visit(Thumb_Step{s}, static_cast<Msg_Variant&>(m)); }

Cmd thumbs_wanted(State& s) {
    if (!s.doc || !s.side_open || s.side_tab != 1) return {};
    const float w = thumb_w(s.side_w);
    if (std::abs(w - s.thumb_width) > 0.15f * s.thumb_width || s.thumb_width == 0) {
        while (!s.thumbs.empty()) thumb_drop(s, s.thumbs.begin());
        s.thumb_width = w;
    }
    const int count = static_cast<int>(s.doc->pages.size());
    const int lo = std::max(s.thumbs_range[0] - thumbs_margin, 0);
    const int hi = std::min(s.thumbs_range[1] + thumbs_margin, count);
    Cmd out{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    for (int i = lo; i < hi && s.thumbs_in_flight < thumbs_max_in_flight; ++i) {
        if (s.thumbs.contains(i) || s.thumbs_asked.contains(i)) continue;
        s.thumbs_asked[i] = true;
        ++s.thumbs_in_flight;
        const auto e = s.page_edits.find(i);
        const Thumb_Job j{s.doc, i, w, std::max(s.ui_scale, 1.0f) * w / s.doc->pages[std::size_t(i)][0],
                          e != s.page_edits.end() && e->second != 0};
        out.core.cmds.push_back(std::move(veska::job<Msg>(thumb_work, j, {}).core));
    }
    for (auto it = s.thumbs.begin(); it != s.thumbs.end();) {
        const auto next = std::next(it);
        if (it->first < lo - thumbs_keep || it->first >= hi + thumbs_keep) thumb_drop(s, it);
        it = next;
    }
    return out;
}

void thumbs_forget(State& s) {
    while (!s.thumbs.empty()) thumb_drop(s, s.thumbs.begin());
    s.thumbs_asked.clear();
    s.thumbs_in_flight = 0;
    s.thumbs_range = {0, 0};
}

void thumb_work(veska::Job& job) {
    std::unique_ptr<Thumb_Job> in = veska::job_take<Thumb_Job>(job);
    if (!in) return;
    Doc& d = *in->doc;
    msg::Thumb_Done out{.doc = in->doc, .page = in->page, .w = in->width};
    if (in->page >= 0 && std::size_t(in->page) < d.pages.size()) {
        const auto [pw_pt, ph_pt] = d.pages[std::size_t(in->page)];
        // The same side cap as the pages' pictures: a very tall page is drawn smaller, not
        // refused and asked for again on every pass.
        const auto [w, h] = capped_size(std::max(1, int(pw_pt * in->scale + 0.5f)), std::max(1, int(ph_pt * in->scale + 0.5f)));
        Answer a = page_render(d, in->page, 0, 0, w, h, in->edited, 1, float(w) / pw_pt);
        if (a.status == 0)
            if (auto img = picture_of(a.body.bytes(), w, h)) out.img = std::make_shared<veska::Image>(std::move(*img));
    }
    veska::job_post(job, Msg{std::move(out)});
}

int toc_current(std::span<const Outline_Entry> outline, int page) {
    for (std::size_t i = 0; i < outline.size(); ++i)
        if (outline[i].page == page) return static_cast<int>(i);
    int best = -1;
    for (std::size_t i = 0; i < outline.size(); ++i)
        if (outline[i].page >= 0 && outline[i].page < page) best = static_cast<int>(i);
    return best;
}

}  // namespace veska_documents
