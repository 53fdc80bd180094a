// The transfers panel between the main area and the status line: one summary row, and
// while it is open a card per job with its progress, its status in words, the item being
// worked on and its buttons. It only reads the snapshot; its buttons send messages.
#include <algorithm>
#include <cmath>
#include <format>

#include "apps/fsx/fsx.hpp"
#include "apps/veska_files/view/view.hpp"
#include "apps/veska_files/words/words.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_files {

namespace {

// Tells which jobs shelf_words counts into the title, the sums and the item totals. Failed jobs
// and running rates are picked up there before this test, so they don't depend on it.
bool active(const Job_View& v) {
    return unfinished(v.state);
}
// Chooses the unit of progress: bytes for everything but binning, deleting and restoring. Callers
// also check that bytes_total is at least 1, because an operation measured in bytes may have no
// total yet.
bool in_bytes(FS_Op op) {
    return op != FS_Op::Trash && op != FS_Op::Delete && op != FS_Op::Restore;
}
// Zero stands for "no rate known", so callers test for more than zero before they divide by it.
// The lookup uses find because the state is const and must not gain an entry.
double rate_of(const State& s, std::int64_t id) {
    auto it = s.job_rates.find(id);
    return it == s.job_rates.end() ? 0 : it->second.rate;
}

// The switch has no default, so a compiler that checks enum switches can point out an operation
// without an icon. The return after it covers a value that matches no case.
veska::Icon op_icon(FS_Op op) {
    switch (op) {
        case FS_Op::Copy: return veska::Icon::Copy;
        case FS_Op::Move: return veska::Icon::Move;
        case FS_Op::Trash:
        case FS_Op::Delete: return veska::Icon::Trash;
        case FS_Op::Restore: return veska::Icon::Undo_2;
        case FS_Op::Extract:
        case FS_Op::Compress: return veska::Icon::Archive;
        case FS_Op::Backup: return veska::Icon::Rotate_Ccw;
    }
    return veska::Icon::Copy;
}

// The word completes card_words' sentence "… couldn't be …", so each one must be a past participle
// that fits there.
std::string_view op_word(FS_Op op) {
    switch (op) {
        case FS_Op::Move: return "moved";
        case FS_Op::Extract: return "extracted";
        case FS_Op::Compress: return "added";
        case FS_Op::Backup: return "restored";
        default: return "copied";
    }
}

// Falls back to items when there is no byte total, and stays 0 when neither total is known, so
// nothing is divided by zero. For example, 3 of 4 items gives 0.75. The clamp holds a job that has
// done more than its total at 1.
float fraction(const Job_View& v) {
    double f = 0;
    // Binning, deleting and restoring are measured in items.
    if (in_bytes(v.op) && v.bytes_total >= 1) f = double(v.bytes_done) / double(v.bytes_total);
    else if (v.items_total >= 1) f = double(v.items_done) / double(v.items_total);
    return float(std::clamp(f, 0.0, 1.0));
}

// Works on its own copy of the colour, so the theme's stays as it is. The alpha is replaced, not
// scaled.
veska::Color faded(veska::Color c, float alpha) {
    c[3] = alpha;
    return c;
}

// The message carries the job's id and not its place in the list, so a click still names the right
// job after others come or go.
void act(veska::Ui& ui, std::int64_t id, std::string_view label, veska::Icon icon, Job_Action a, std::uint64_t key,
         std::string_view tip) {
    const veska::Node b = veska::button(ui, label, veska::box_msg(Msg(msg::Job_Act{id, a})),
                                        {.variant = veska::Button_Variant::Ghost, .icon = icon, .icon_only = true,
                                         .key = key});
    veska::tooltip(ui, b, tip);
}

// Starts from the operation's own icon and lets the state override it. The first match wins: a
// failure comes before a question, and a question before waiting or paused. A running job with
// nothing to ask matches no branch and keeps the operation's icon.
void job_badge(veska::Ui& ui, const Job_View& v) {
    const veska::Theme& th = ui.tree.theme;
    veska::Icon icon = op_icon(v.op);
    veska::Color ink = th.color.on_primary_container, bg = th.color.primary_container;
    if (v.state == Job_State::Failed) {
        icon = veska::Icon::Circle_Alert;
        ink = th.color.danger;
        bg = faded(th.color.danger, 0.16f);
    } else if (v.asking) {
        icon = veska::Icon::Circle_Alert;
        ink = th.color.warning;
        bg = faded(th.color.warning, 0.18f);
    } else if (v.state == Job_State::Waiting || v.state == Job_State::Paused || v.state == Job_State::Stopped) {
        icon = v.state == Job_State::Waiting ? veska::Icon::Clock
               : v.state == Job_State::Paused ? veska::Icon::Pause
                                              : veska::Icon::X;
        ink = th.color.on_surface_muted;
        bg = th.color.surface_variant;
    } else if (v.state == Job_State::Done) {
        icon = veska::Icon::Circle_Check;
        ink = th.color.success;
        bg = faded(th.color.success, 0.16f);
    }
    // The radius is half of the 36 side, which makes the badge a circle.
    veska::container(ui, {.align = veska::Align::Center, .justify = veska::Justify::Center, .width = 36, .height = 36,
                          .bg = bg, .radius = 18},
                     1);
    veska::icon(ui, icon, {.size = 18, .color = ink});
    veska::end(ui);
}

// Each action has a fixed key whatever the state: Pause 1, Resume 2, Start 3, Cancel 4, Dismiss 5.
// Stop therefore keeps key 4 when a job goes from running to paused. A new action needs a number
// of its own.
void job_buttons(veska::Ui& ui, const Job_View& v) {
    veska::row(ui, {.gap = veska::Space_Token::xxs, .align = veska::Align::Center}, 3);
    switch (v.state) {
        case Job_State::Waiting:
            act(ui, v.id, "Start now", veska::Icon::Play, Job_Action::Start, 3, "Start now, alongside the others");
            act(ui, v.id, "Remove", veska::Icon::X, Job_Action::Cancel, 4, "Take it out of the queue");
            break;
        case Job_State::Running:
            // A backup job is offered no Pause, only Stop.
            if (v.op != FS_Op::Backup) act(ui, v.id, "Pause", veska::Icon::Pause, Job_Action::Pause, 1, "Pause");
            act(ui, v.id, "Stop", veska::Icon::X, Job_Action::Cancel, 4, "Stop this transfer");
            break;
        case Job_State::Paused:
            act(ui, v.id, "Resume", veska::Icon::Play, Job_Action::Resume, 2, "Resume");
            act(ui, v.id, "Stop", veska::Icon::X, Job_Action::Cancel, 4, "Stop this transfer");
            break;
        // Jobs that are done, failed or stopped end up here, with nothing left to do but clear the
        // card.
        default: act(ui, v.id, "Dismiss", veska::Icon::X, Job_Action::Dismiss, 5, "Dismiss");
    }
    veska::end(ui);
}

void job_card(State& s, veska::Ui& ui, const Job_View& v) {
    const veska::Theme& th = ui.tree.theme;
    const Card_Words cw = card_words(s, v);
    // The key comes from the job's id, so a card stays tied to its job when the list shifts. The
    // low 32 bits of the constant are zero, so an id below 2^32 fills them without touching the
    // upper half.
    veska::card(ui, {}, 0x7CA4D000'00000000ull + std::uint64_t(v.id));
    veska::row(ui, {.gap = veska::Space_Token::md, .align = veska::Align::Center}, 1);
    job_badge(ui, v);
    veska::column(ui, {.gap = veska::Space_Token::xs, .align = veska::Align::Stretch, .flex = 1}, 2);
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 1);
    veska::text(ui, v.label, {.nowrap = true, .ellipsis = veska::Ellipsis::End, .flex = 1, .key = 1});
    if (!cw.percent.empty())
        veska::text(ui, cw.percent, {.role = veska::Text_Role::Label, .muted = true, .nowrap = true, .key = 2});
    veska::end(ui);
    if (cw.bar) veska::progress(ui, cw.value, v.label, 0, 0, cw.busy, 3);
    // Outcomes and questions get a colour and up to two lines, since a failure message or a path
    // can be long. Other statuses stay muted on one line. The tone below must cover the same three
    // cases, or a loud line would get the empty colour.
    const bool loud = v.state == Job_State::Failed || v.asking || v.state == Job_State::Done;
    const veska::Color tone = v.state == Job_State::Failed ? th.color.danger
                              : v.asking                   ? th.color.warning
                              : v.state == Job_State::Done ? th.color.success
                                                           : veska::Color{};
    veska::text(ui, cw.status,
                {.role = veska::Text_Role::Caption,
                 .color = tone,
                 .muted = !loud,
                 .nowrap = !loud,
                 .ellipsis = veska::Ellipsis::End,
                 .max_lines = loud ? 2 : 1,
                 .key = 4});
    // The item being worked on is left out while a question is open, because the status already
    // names the file in question. The ellipsis goes in the middle so that both the start and the
    // end of the name stay readable.
    if (v.state == Job_State::Running && !v.asking && !v.current.empty())
        veska::text(ui, v.current,
                    {.role = veska::Text_Role::Caption,
                     .muted = true,
                     .nowrap = true,
                     .ellipsis = veska::Ellipsis::Middle,
                     .key = 5});
    veska::end(ui);
    // The column is closed just before this, so the buttons land in the card's outer row, to the
    // right of the badge and the words.
    job_buttons(ui, v);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

// Gathers all the sums in one pass and then builds the words from them. It takes the state as
// non-const because it remembers the last count spoken.
Shelf_Words shelf_words(State& s) {
    std::int64_t n_active = 0, needs = 0, sum_done = 0, sum_total = 0, sum_left = 0, items_all = 0, items_now = 0;
    double rate_all = 0;
    for (const Job_View& v : s.job_views) {
        if (v.state == Job_State::Failed) ++needs;
        if (v.state == Job_State::Running) rate_all += rate_of(s, v.id);
        if (!active(v)) continue;
        ++n_active;
        if (in_bytes(v.op) && v.bytes_total >= 1) {
            sum_done += v.bytes_done;
            sum_total += v.bytes_total;
            // Each job's remainder is floored at zero before it is added. A job at 120 of 100
            // bytes adds 0 and not -20, so it can't hide what another job still has to do.
            sum_left += std::max<std::int64_t>(v.bytes_total - v.bytes_done, 0);
        }
        if (v.items_total >= 1) {
            items_all += v.items_total;
            items_now += v.items_done;
        }
    }
    Shelf_Words w;
    // Active jobs decide the title first, so failures are mentioned only once nothing is active:
    // one active and two failed jobs still read "Transfers".
    if (n_active == 1) w.title = "Transfers";
    else if (n_active >= 2) w.title = std::format("{} transfers", n_active);
    else if (needs == 1) w.title = "A transfer needs a look";
    else if (needs >= 2) w.title = std::format("{} transfers need a look", needs);
    else w.title = "Transfers finished";
    w.spoken = w.title;
    if (items_all >= 2) {
        // Integer division gives the tenth. With 120 files, 36 done gives 3 and is remembered; 37
        // to 47 also give 3, so the spoken text still says 36, and it changes at 48.
        const std::int64_t tenth = items_now * 10 / items_all;
        if (items_now >= 1 && items_now < items_all && tenth != s.said_tenth) {
            s.said_tenth = tenth;
            s.said_done = items_now;
        }
        // The remembered count may come from a larger set of jobs, since items_all shrinks when a
        // job is no longer active. A count that is not below the present total is not spoken.
        if (s.said_done >= 1 && s.said_done < items_all)
            w.spoken = std::format("{}, {} of {} files", w.title, s.said_done, items_all);
    } else {
        s.said_tenth = s.said_done = 0;
    }
    // With one job and the panel open, its card already gives the time left, so the row leaves it
    // out. The rate check guards the division.
    if (n_active >= 1 && sum_left >= 1 && rate_all > 0 && (n_active >= 2 || !s.jobs_panel))
        w.left = human_size(sum_left) + " left \u00b7 " + time_left(double(sum_left) / rate_all);
    // Only a closed panel gets the overall bar, as the open cards have their own. It weighs jobs
    // by size: 50 of 100 and 100 of 300 bytes give 150/400, or 0.375.
    if (!s.jobs_panel && n_active >= 1 && sum_total >= 1) {
        w.bar = true;
        w.value = float(double(sum_done) / double(sum_total));
    }
    return w;
}

// The status is settled by the first case that fits: a state with fixed words, a question, the
// password, nothing counted yet, and last the figures.
Card_Words card_words(const State& s, const Job_View& v) {
    Card_Words c;
    const bool moving = v.state == Job_State::Running || v.state == Job_State::Paused;
    // The cast cuts off the fraction, so 0.999 shows as 99% and 100% appears only at the full
    // amount. With neither total known there is no percentage at all.
    if (moving && !v.asking && (v.bytes_total >= 1 || v.items_total >= 1))
        c.percent = std::format("{}%", int(fraction(v) * 100));
    if (moving || v.state == Job_State::Done) {
        c.bar = true;
        // A finished job gets a full bar whatever its counts say, even when it never had a total.
        c.value = v.state == Job_State::Done ? 1.0f : fraction(v);
        c.busy = v.state == Job_State::Running && !v.asking && v.items_total == 0;
    }
    switch (v.state) {
        case Job_State::Waiting: c.status = "Waiting for the transfer before it to finish"; return c;
        case Job_State::Done: c.status = "Done"; return c;
        case Job_State::Failed: c.status = v.message; return c;
        case Job_State::Stopped: c.status = "Stopped"; return c;
        default: break;
    }
    if (v.asking) {
        c.status = "Waiting for you \u2014 \u201c" + fsx::base_of(v.ask_path) + "\u201d couldn't be " +
                   std::string(op_word(v.op));
        return c;
    }
    if (v.pass_asking) {
        c.status = "Waiting for the password";
        return c;
    }
    if (v.items_total == 0 && v.items_done == 0 && v.bytes_done == 0) {
        c.status = "Getting ready\u2026";
        return c;
    }
    std::string base;
    if (in_bytes(v.op) && v.bytes_total >= 1) base = human_size(v.bytes_done) + " of " + human_size(v.bytes_total);
    else if (v.items_total < 1) base = std::format("{} files \u00b7 {}", v.items_done, human_size(v.bytes_done));
    else base = std::format("{} of {} files", v.items_done, v.items_total);
    const double rate = rate_of(s, v.id);
    // Paused is tested before the rate, so a speed still stored for the job is not shown while it
    // stands still.
    if (v.state == Job_State::Paused) c.status = "Paused \u00b7 " + base;
    else if (in_bytes(v.op) && rate > 0) {
        const std::string speed = human_size(std::int64_t(rate)) + "/s";
        // Once the bytes reach their total the time is dropped, as nothing would remain to divide.
        // With 400 of 1000 bytes done at 100 a second, time_left gets 6.
        c.status = v.bytes_done >= v.bytes_total
                       ? base + " \u00b7 " + speed
                       : base + " \u00b7 " + speed + " \u00b7 " + time_left(double(v.bytes_total - v.bytes_done) / rate);
    } else c.status = base;
    return c;
}

void jobs_shelf(State& s, veska::Ui& ui) {
    if (s.job_views.empty()) return;
    const Shelf_Words w = shelf_words(s);
    veska::separator(ui, 0x5E1F'0001ull);
    veska::column(ui, {.gap = veska::Space_Token::sm, .padding = veska::Space_Token::md, .align = veska::Align::Stretch},
                  0x5E1F'0002ull);
    veska::row(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Center}, 1);
    const veska::Node title =
        veska::text(ui, w.title, {.role = veska::Text_Role::Label, .nowrap = true, .key = 1});
    // The spoken name differs from the visible title: it is a polite live region, so it should
    // change only when shelf_words moves on a step, not with each file.
    veska::set_name(ui.tree, title, w.spoken);
    if (veska::Node_Data* d = veska::node_get(ui.tree, title)) d->access.live = veska::Live::Polite;
    if (!w.left.empty())
        veska::text(ui, w.left,
                    {.role = veska::Text_Role::Caption, .muted = true, .nowrap = true, .ellipsis = veska::Ellipsis::End,
                     .key = 2});
    if (w.bar) veska::progress(ui, w.value, "All transfers", 0, 1, false, 3);
    else veska::spacer(ui, 0, 3);
    const std::string_view toggle = s.jobs_panel ? "Hide transfers" : "Show transfers";
    // The message carries the wanted state and not "flip", so sending it twice from the same frame
    // has the same result as once.
    const veska::Node t = veska::button(ui, toggle,
                  veska::box_msg(Msg(msg::Jobs_Panel{!s.jobs_panel})),
                  {.variant = veska::Button_Variant::Ghost,
                   .icon = s.jobs_panel ? veska::Icon::Chevron_Down : veska::Icon::Chevron_Up,
                   .icon_only = true,
                   .key = 4});
    veska::tooltip(ui, t, toggle);
    veska::end(ui);
    if (s.jobs_panel) {
        // From three jobs on, the cards scroll within a fixed height so the panel can't crowd out
        // the listing. The single end after the loop closes whichever container was opened.
        const bool many = s.job_views.size() >= 3;
        if (many) veska::scroll(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Stretch, .height = 236}, 2);
        else veska::column(ui, {.gap = veska::Space_Token::sm, .align = veska::Align::Stretch}, 3);
        for (const Job_View& v : s.job_views) job_card(s, ui, v);
        veska::end(ui);
    }
    veska::end(ui);
}

}  // namespace veska_files
