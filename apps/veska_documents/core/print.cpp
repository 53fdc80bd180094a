// Printing through CUPS: the queues and their paper found with lpstat and lpoptions, the
// typed page list checked, and the document (or, when edited, a private copy of it as it
// is now) handed to lp with the chosen pages, copies, sides, colour and size.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "apps/printers/printers.hpp"
#include "apps/veska_documents/core/state.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_documents {

namespace {

// Width and height in points (1/72 inch), held upright; paper_of tries each size turned as well.
struct Paper {
    std::string_view name;
    float w, h;
};
// The names serve two readers: paper_of gives one back for a page's size, and paper_choice looks
// for them inside a printer's own word, so paper_note can compare the two results as plain
// strings.
constexpr Paper papers[] = {{"A4", 595, 842}, {"Letter", 612, 792}, {"Legal", 612, 1008}, {"A5", 420, 595}, {"A3", 842, 1191}};

// The result is a view into the caller's text, and empty when there is nothing but white space.
std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// Folds ASCII letters alone, so the result doesn't hang on the locale.
std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    return out;
}

// A whole signed number: "+" or "-", a base prefix (0b 0o 0d 0z 0x), digits, "_" ignored.
std::optional<long long> bound(std::string_view t) {
    bool negative = false;
    // A sign is taken off only when something follows it; a lone "-" stays and fails below as no
    // digit. Negative numbers are read so that "3--5" gives a high bound of -5, which print_range
    // then turns down as out of the document.
    if (t.size() > 1 && (t[0] == '+' || t[0] == '-')) negative = t[0] == '-', t.remove_prefix(1);
    int base = 10;
    if (t.size() > 2 && t[0] == '0') {
        // Setting bit 0x20 folds upper case to lower, so "0X1F" reads as "0x1F", which is 31. A
        // bare "0x" is too short for a prefix and fails at its "x" as a decimal digit.
        const char b = char(t[1] | 0x20);
        base = b == 'b' ? 2 : b == 'o' ? 8 : b == 'd' ? 10 : b == 'z' ? 12 : b == 'x' ? 16 : 0;
        if (base) t.remove_prefix(2);
        else base = 10;
    }
    long long v = 0;
    bool digits = false;
    for (char c : t) {
        if (c == '_') continue;
        // Letters count from 10 up whatever the base, and other characters give 99, which is over
        // each base here, so one test against the base turns down both.
        const int d = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? (c | 0x20) - 'a' + 10 : 99;
        if (d >= base) return std::nullopt;
        // Tested before the multiplication: v is at most 2^40 there, and times 16 that is 2^44, so
        // the sum can't overflow a long long.
        if (v > (1LL << 40)) return std::nullopt;  // no document has that many pages
        v = v * base + d;
        digits = true;
    }
    // Reached with no digit by an empty text or by underscores alone.
    if (!digits) return std::nullopt;
    return negative ? -v : v;
}

// The job's title for lp: the file name without its folders and PDF ending. With no slash in the
// path rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken.
std::string shown_title(const std::string& path) {
    if (path.empty()) return ".";
    std::string name = path.substr(path.rfind('/') + 1);
    if (name.ends_with(".pdf")) name.resize(name.size() - 4);
    if (name.ends_with(".PDF")) name.resize(name.size() - 4);
    return name;
}

// Given to both waiting runs here, lpoptions and lp, so a print system that doesn't answer can't
// hold a job for ever.
constexpr auto tool_deadline = std::chrono::seconds(60);

}  // namespace

// Both streams are kept because both are read: paper_choice parses what lpoptions prints, and
// print_work shows what lp wrote to its error stream.
spawn::Options captured(std::vector<std::string> argv) {
    spawn::Options o;
    o.argv = std::move(argv);
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Capture;
    return o;
}

// Turns typed text into the plain list lp takes, counted from 1. With 10 pages " 1-3, 0x5,7-"
// becomes "1-3,5,7-10". Order and repeats stay as typed. On an error the list may already hold the
// parts before the bad one, so callers must look at err first.
Page_List print_range(std::string_view text, int count) {
    Page_List out;
    bool any = false;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view part = trim(text.substr(0, comma));
        // Empty parts are passed over, so "1,,3" and a comma at the end are accepted; `any` tells
        // them from a text with no page in it at all.
        if (!part.empty()) {
            any = true;
            const std::size_t dash = part.find('-');
            const std::string_view lo_t = trim(part.substr(0, dash));
            const std::string_view hi_t = dash == std::string_view::npos ? lo_t : trim(part.substr(dash + 1));
            const auto lo = bound(lo_t);
            // An open end, as in "7-", runs to the last page. An open start, as in "-3", has no
            // digits for its low bound and is turned down.
            const auto hi = dash != std::string_view::npos && hi_t.empty() ? std::optional<long long>(count) : bound(hi_t);
            if (!lo || !hi) {
                out.err = "\u201C" + std::string(part) + "\u201D isn't a page or pages (as 1-3, 5).";
                return out;
            }
            // Testing the low bound against 1, the high one against count and their order is
            // enough: a low bound over count would be over the high one too.
            if (*lo < 1 || *hi > count || *hi < *lo) {
                out.err = "\u201C" + std::string(part) + "\u201D isn't in this document, of " + std::to_string(count) +
                          " pages.";
                return out;
            }
            if (!out.list.empty()) out.list += ',';
            out.list += std::to_string(*lo);
            if (*hi != *lo) out.list += "-" + std::to_string(*hi);
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (!any) out.err = "Which pages? As 1-3, 5.";
    return out;
}

// The pages to print as indices from 0, where the typed text and lp count from 1. Of the choices,
// 0 is the whole document, 1 the current page, and anything else the typed list. Typed repeats are
// kept: "1-2,2" gives 0, 1, 1.
std::vector<int> print_list(const State& s, std::string* err) {
    std::vector<int> out;
    if (!s.doc) return out;
    const int count = static_cast<int>(s.doc->pages.size());
    if (s.print.pages == 0) {
        for (int i = 0; i < count; ++i) out.push_back(i);
    } else if (s.print.pages == 1) {
        out.push_back(s.page);
    } else {
        const Page_List l = print_range(veska::text_view(s.print.pages_text), count);
        // Also written when the text is good, which clears an earlier error; the other two choices
        // leave the caller's string alone.
        if (err) *err = l.err;
        if (!l.err.empty()) return out;
        std::string_view rest = l.list;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const std::string_view part = rest.substr(0, comma);
            const std::size_t dash = part.find('-');
            int lo = 0, hi = 0;
            // The results aren't looked at because print_range wrote this text itself: plain
            // decimal numbers from 1 to count, with no blanks or prefixes left in it.
            std::from_chars(part.data(), part.data() + (dash == std::string_view::npos ? part.size() : dash), lo);
            hi = lo;
            if (dash != std::string_view::npos) std::from_chars(part.data() + dash + 1, part.data() + part.size(), hi);
            for (int p = lo; p <= hi; ++p) out.push_back(p - 1);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return out;
}

// Names a page size, giving an empty string for one not in the table. Each side may be off by a
// hundredth: a page of 841.9 by 595.3 is within 8.42 and 5.95 of a turned A4, so it is "A4".
std::string paper_of(std::array<float, 2> size) {
    const auto [w, h] = size;
    for (const Paper& p : papers) {
        const bool upright = std::abs(w - p.w) <= p.w / 100 && std::abs(h - p.h) <= p.h / 100;
        const bool turned = std::abs(w - p.h) <= p.h / 100 && std::abs(h - p.w) <= p.w / 100;
        if (upright || turned) return std::string(p.name);
    }
    return {};
}

// Reads the option listing of `lpoptions -l`, where a line holds a key, a label and its choices,
// the current one starred. "PageSize/Media Size: Letter *A4 Legal" gives "A4". If several lines
// match, the last starred word stands; with none the result is empty.
std::string paper_choice(std::string_view text) {
    std::string paper;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::string_view key = line.substr(0, line.find('/'));
        if (key != "media" && key != "PageSize") continue;
        const std::size_t colon = line.find(':');
        std::string_view words = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        while (!words.empty()) {
            const std::size_t at = words.find_first_not_of(" \t");
            if (at == std::string_view::npos) break;
            words.remove_prefix(at);
            const std::string_view word = words.substr(0, words.find_first_of(" \t"));
            // Taken off before the star is tested, so that the `continue` below moves on to the
            // next word instead of meeting the same one again.
            words.remove_prefix(word.size());
            if (!word.starts_with('*')) continue;
            const std::string choice(word.substr(1)), low = lowered(choice);
            // The printer's own word stands unless a known name is found in it: "iso_a4_210x297mm"
            // becomes "A4", while an unknown size keeps its name and is shown that way by
            // paper_note.
            paper = choice;
            for (const Paper& p : papers)
                if (low.find(lowered(p.name)) != std::string::npos) {
                    paper = std::string(p.name);
                    break;
                }
        }
    }
    return paper;
}

// Builds the lp command without the file, which print_work adds once it knows whether a copy is
// needed. An empty result means nothing can be printed; err then says why, except with no document
// open, when it is left as it was.
std::vector<std::string> lp_argv(const State& s, std::string& err) {
    const Print_State& p = s.print;
    if (!s.doc) return {};
    // The index is -1 when Printers_Found came back with no queues, so this is also the answer to
    // an empty list.
    if (p.printer < 0 || std::size_t(p.printer) >= p.printers.size()) {
        err = "There's no printer to print on.";
        return {};
    }
    const int copies = std::clamp(p.copies, 1, 999);
    std::vector<std::string> argv{"lp", "-d", p.printers[std::size_t(p.printer)], "-n", std::to_string(copies), "-t",
                                  shown_title(s.doc->path)};
    if (p.pages == 2) {
        // Checked here again from the text, as lp wants the list counted from 1 and print_list
        // gives indices from 0.
        const Page_List l = print_range(veska::text_view(p.pages_text), static_cast<int>(s.doc->pages.size()));
        if (!l.err.empty()) {
            err = l.err;
            return {};
        }
        argv.insert(argv.end(), {"-P", l.list});
    } else if (p.pages == 1) {
        argv.insert(argv.end(), {"-P", std::to_string(s.page + 1)});
    }
    if (copies >= 2) argv.insert(argv.end(), {"-o", "collate=true"});
    static constexpr const char* sides[] = {"sides=one-sided", "sides=two-sided-long-edge", "sides=two-sided-short-edge"};
    argv.insert(argv.end(), {"-o", sides[std::clamp(p.sides, 0, 2)]});
    argv.insert(argv.end(), {"-o", p.mono ? "print-color-mode=monochrome" : "print-color-mode=color"});
    if (p.actual)
        argv.insert(argv.end(), {"-o", "print-scaling=none"});
    else
        argv.insert(argv.end(), {"-o", "print-scaling=fit", "-o", "fit-to-page"});
    return argv;
}

// Keeps names and papers in step: papers[i] belongs to names[i], and paper_note indexes papers
// with the chosen printer's number.
void printers_work(veska::Job& job) {
    msg::Printers_Found out;
    for (const printers::Printer& p : printers::printers_list()) {
        out.names.push_back(p.name);
        if (p.is_default) out.default_name = p.name;
    }
    for (const std::string& name : out.names) {
        const auto r = spawn::run(captured({"lpoptions", "-p", name, "-l"}), tool_deadline);
        // A queue that fails to answer still gets an entry, an empty one; leaving it out would
        // shift the papers of the queues after it.
        out.papers.push_back(r && r->exit.exited && r->exit.code == 0 ? paper_choice(r->out) : std::string());
    }
    veska::job_post(job, Msg{std::move(out)});
}

// Runs lp on the file itself or on a temporary copy. Once the job is taken each way out posts
// Printed, which it must, since that message is what clears `sending` and lets the next print
// start.
void print_work(veska::Job& job) {
    std::unique_ptr<Print_Job> in = veska::job_take<Print_Job>(job);
    if (!in) return;
    msg::Printed out{.doc = in->doc};
    constexpr std::string_view no_copy = "Documents couldn't make a copy of it for the printer.";
    // Sent before the helper is asked for a copy, so that the copy holds the edits taken from the
    // state when printing began.
    pending_send(*in->doc, in->pending);
    std::string file = in->path, temp;
    // A file with no password and no edits goes to lp by its own path; otherwise lp would read the
    // file on disk, still locked or without the changes.
    if (!in->doc->password.empty() || in->edited) {
        const Answer a = helper_ask(in->doc->helper, {in->doc->password.empty() ? "save" : "printable"});
        const char* rt = std::getenv("XDG_RUNTIME_DIR");
        char name[128];
        // The process id and the job's address make the name differ between programs, and between
        // two jobs alive at once in this one.
        std::snprintf(name, sizeof name, "/tanvo-documents-print-%d-%p.pdf", int(::getpid()), static_cast<void*>(in.get()));
        temp = std::string(rt && *rt ? rt : "/tmp") + name;
        bool written = false;
        if (a.status == 0) {
            // O_EXCL makes the open fail if anything has that name already, a symbolic link
            // included, and mode 0600 keeps the document's content from other users.
            const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0) {
                const auto bytes = a.body.bytes();
                std::size_t done = 0;
                // write may take fewer bytes than it is given, so it is repeated from where it
                // stopped; an error or a zero ends the loop with `done` short, which counts as a
                // failure below.
                while (done < bytes.size()) {
                    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                    if (n <= 0) break;
                    done += std::size_t(n);
                }
                // close stands first in the condition so that the descriptor is closed however
                // many bytes were written, and since it too can report a failed write.
                written = ::close(fd) == 0 && done == bytes.size();
                if (!written) ::unlink(temp.c_str());
            }
        }
        if (!written) {
            out.err = std::string(no_copy);
            veska::job_post(job, Msg{std::move(out)});
            return;
        }
        file = temp;
    }
    std::vector<std::string> argv = in->argv;
    // "--" ends the options, so a path that starts with a dash is still read as a file.
    argv.insert(argv.end(), {"--", file});
    const auto r = spawn::run(captured(std::move(argv)), tool_deadline);
    // lp hands the file's data to the CUPS scheduler before it exits, so the copy has done its
    // work here; it is removed whether lp succeeded or not.
    if (!temp.empty()) ::unlink(temp.c_str());
    if (!r)
        out.err = "The printing system (CUPS) isn't installed.";
    else if (!r->exit.exited || r->exit.code != 0)
        out.err = "The printer didn't take it: " + std::string(trim(r->err));
    veska::job_post(job, Msg{std::move(out)});
}

// Asks for the pictures still lacking among the first previews_max pages to print. It can be
// called again at will: pages that have a picture or are being drawn are passed over, which also
// covers a page listed twice.
Cmd print_preview(State& s) {
    if (!s.doc || !s.print.open) return {};
    Cmd out{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
    std::vector<int> pages = print_list(s);
    if (pages.size() > std::size_t(previews_max)) pages.resize(std::size_t(previews_max));
    for (int p : pages) {
        if (s.print.pics.contains(p) || s.print.pics_asked[p]) continue;
        s.print.pics_asked[p] = true;
        const auto e = s.page_edits.find(p);
        // The zoom that makes the picture preview_w wide on screen: at a ui_scale of 2 a page 595
        // points wide gets 2 * preview_w / 595, so 2 * preview_w pixels. A scale under 1 counts as
        // 1.
        const Preview_Job j{s.doc, p, std::max(s.ui_scale, 1.0f) * preview_w / s.doc->pages[std::size_t(p)][0],
                            e != s.page_edits.end() && e->second != 0};
        out.core.cmds.push_back(std::move(veska::job<Msg>(preview_work, j, {}).core));
    }
    return out;
}

// Pictures are moved to `leaving` rather than dropped here. The marks of what was asked go too, so
// a dialog opened again asks anew.
void print_pics_clear(State& s) {
    for (auto& [p, img] : s.print.pics) s.leaving.push_back(std::move(img));
    s.print.pics.clear();
    s.print.pics_asked.clear();
}

// Posts a Print_Thumb even when drawing fails, with no picture in it, so that the page's mark in
// pics_asked is taken away.
void preview_work(veska::Job& job) {
    std::unique_ptr<Preview_Job> in = veska::job_take<Preview_Job>(job);
    if (!in) return;
    msg::Print_Thumb out{.doc = in->doc, .page = in->page};
    const auto [w_pt, h_pt] = in->doc->pages[std::size_t(in->page)];
    // Rounded to the nearest pixel and at least 1 each way. picture_of reads the bytes with the
    // same w and h the page was drawn with, so the size must be settled before both.
    const auto [w, h] = capped_size(std::max(1, int(w_pt * in->zoom + 0.5f)), std::max(1, int(h_pt * in->zoom + 0.5f)));
    const Answer a = page_render(*in->doc, in->page, 0, 0, w, h, in->edited, 1, in->zoom);
    if (a.status == 0)
        if (auto img = picture_of(a.body.bytes(), w, h)) out.img = std::make_shared<veska::Image>(std::move(*img));
    veska::job_post(job, Msg{std::move(out)});
}

// The page's shape at a fixed width, with the height held to twice that width so a long strip
// can't fill the dialog. A page of no width counts as square.
std::array<float, 2> preview_box(std::array<float, 2> page) {
    const float ratio = page[0] > 0 ? page[1] / page[0] : 1;
    return {preview_w, std::min(preview_w * ratio, 2 * preview_w)};
}

// Each copy starts on a fresh sheet, so the halves are rounded up before multiplying: 5 pages, 2
// copies, both sides is 3 sheets a copy and 6 in all, where 10 sides counted together would give
// 5.
std::string print_summary(std::size_t pages, int copies, int sides) {
    const bool both = sides != 0;
    const std::size_t per = both ? (pages + 1) / 2 : pages;
    const std::size_t sheets = per * std::size_t(copies < 2 ? 1 : copies);
    std::string out = std::to_string(pages) + (pages == 1 ? " page" : " pages");
    if (copies >= 2) out += " \u00D7 " + std::to_string(copies) + " copies";
    out += ", on " + std::to_string(sheets) + (sheets == 1 ? " sheet" : " sheets") + " of paper";
    if (both) out += ", both sides";
    return out;
}

// Compares the first page to print with the printer's paper and speaks for the whole job by it.
// Nothing is said when the two agree or when the printer's paper isn't known.
std::string paper_note(const State& s, std::span<const int> to_print) {
    const Print_State& p = s.print;
    if (!s.doc || to_print.empty() || p.printer < 0 || std::size_t(p.printer) >= p.papers.size()) return {};
    const std::string& paper = p.papers[std::size_t(p.printer)];
    const int first = to_print.front();
    if (paper.empty() || first < 0 || std::size_t(first) >= s.doc->pages.size()) return {};
    const std::string own = paper_of(s.doc->pages[std::size_t(first)]);
    if (own == paper) return {};
    const std::string head = own.empty() ? "The pages aren't " + paper + " paper"
                                         : "The pages are " + own + "; the printer's paper is " + paper;
    return head + ": " + (p.actual ? "some may be cut off, or sit small" : "they're fitted to it") + ".";
}

void printer_settings_work(veska::Job&) {
    spawn::Options o;
    o.argv = {"tanvo-settings", "--page=devices"};
    o.new_session = true;
    (void)spawn::start_detached(o);
}

namespace {

struct Print_Step {
    State& s;
    // "Add a Printer…": the settings' printers, in a program of their own.
    Cmd operator()(msg::Print_Setup&) {
        s.print.open = false;
        return veska::job<Msg>(printer_settings_work, 0, {});
    }
    Cmd operator()(msg::Print_Open&) {
        if (!s.doc) return {};
        s.print.open = true;
        s.print.sending = false;
        s.print.err.clear();
        s.print.copies = std::max(s.print.copies, 1);
        // Stays set until Printers_Found, which also asks for the first previews, as the stored
        // choices are only known then.
        s.print.looking = true;
        return veska::job<Msg>(printers_work, 0, {});
    }
    Cmd operator()(msg::Print_Close&) {
        s.print.open = false;
        print_pics_clear(s);
        return {};
    }
    Cmd operator()(msg::Print_Thumb& m) {
        s.print.pics_asked.erase(m.page);
        // A failed drawing doesn't lead to another print_preview, which would ask for the same
        // page at once and could go round without end.
        if (!m.img) return {};
        if (m.doc != s.doc || !s.print.open) {
            s.leaving.push_back(std::move(m.img));
            return {};
        }
        // A page can come twice: closing the dialog clears the marks while a job still runs, and
        // opening it again asks for that page once more.
        if (auto it = s.print.pics.find(m.page); it != s.print.pics.end()) s.leaving.push_back(std::move(it->second));
        s.print.pics[m.page] = std::move(m.img);
        return print_preview(s);
    }
    Cmd operator()(msg::Print_Printer& m) {
        // The inner max keeps the upper limit at 0 with no printers; std::clamp is undefined when
        // its upper limit is below its lower one.
        s.print.printer = std::clamp(m.index, 0, std::max(static_cast<int>(s.print.printers.size()) - 1, 0));
        return {};
    }
    Cmd operator()(msg::Print_Copies& m) {
        // Limited while still a float, as converting a float too large for an int is undefined. A
        // fraction is cut off: 2.7 gives 2.
        s.print.copies = m.copies < 2 ? 1 : static_cast<int>(std::min(m.copies, 999.0f));
        return {};
    }
    Cmd operator()(msg::Print_Which& m) {
        s.print.pages = std::clamp(m.which, 0, 2);
        return print_preview(s);
    }
    Cmd operator()(msg::Print_Sides_Set& m) {
        s.print.sides = std::clamp(m.sides, 0, 2);
        return {};
    }
    Cmd operator()(msg::Print_Mono& m) {
        s.print.mono = m.on;
        return {};
    }
    Cmd operator()(msg::Print_Actual& m) {
        s.print.actual = m.on;
        return {};
    }
    Cmd operator()(msg::Printers_Found& m) {
        Print_State& p = s.print;
        p.printers = std::move(m.names);
        p.papers = std::move(m.papers);
        p.looking = false;
        // The choices of the last print. The keys and words must match those written in Print_Go;
        // a missing or unknown value falls back to one-sided, colour and fitted.
        const auto kv = key_values(state_dir().empty() ? std::string() : state_dir() + "/print.conf");
        const auto value = [&](const char* k) {
            const auto it = kv.find(k);
            return it == kv.end() ? std::string() : it->second;
        };
        p.sides = 0;
        for (int i = 0; i < 3; ++i)
            if (value("sides") == sides_names[i]) p.sides = i;
        p.mono = value("colour") == "black-and-white";
        p.actual = value("size") == "actual";
        const auto index_of = [&](const std::string& name) {
            const auto it = std::find(p.printers.begin(), p.printers.end(), name);
            return name.empty() || it == p.printers.end() ? -1 : static_cast<int>(it - p.printers.begin());
        };
        // The printer used last comes first, then the system's default, then the first in the
        // list. With no printers the index stays -1, which lp_argv turns down.
        p.printer = index_of(value("printer"));
        if (p.printer < 0) p.printer = index_of(m.default_name);
        if (p.printer < 0 && !p.printers.empty()) p.printer = 0;
        return print_preview(s);
    }
    Cmd operator()(msg::Print_Go&) {
        if (!s.doc || s.print.sending) return {};
        std::string err;
        std::vector<std::string> argv = lp_argv(s, err);
        if (argv.empty()) {
            s.print.err = err;
            return {};
        }
        const Print_State& p = s.print;
        // The printer's index needs no test here, since lp_argv gives an empty command for one out
        // of range.
        if (!state_dir().empty())
            write_whole(state_dir() + "/print.conf",
                        "printer=" + p.printers[std::size_t(p.printer)] + "\nsides=" +
                            std::string(sides_names[std::clamp(p.sides, 0, 2)]) + "\ncolour=" +
                            (p.mono ? "black-and-white" : "colour") + "\nsize=" + (p.actual ? "actual" : "fit") + "\n");
        s.print.err.clear();
        s.print.sending = true;
        // Taken only after lp_argv has succeeded, so a print that is refused leaves the waiting
        // edits where they were.
        Pending pending = edits_take(s);
        return veska::job<Msg>(print_work, Print_Job{s.doc, s.doc->path, std::move(argv), s.edited, std::move(pending)}, {});
    }
    Cmd operator()(msg::Printed& m) {
        // Cleared before the document is compared: the answer for a document closed since must
        // still let the next one print.
        s.print.sending = false;
        if (m.doc != s.doc) return {};
        if (!m.err.empty()) {
            s.print.err = std::move(m.err);
            return {};
        }
        s.print.open = false;
        std::string name = s.print.printer >= 0 && std::size_t(s.print.printer) < s.print.printers.size()
                               ? s.print.printers[std::size_t(s.print.printer)]
                               : std::string("the printer");
        // CUPS queue names can't hold spaces, so underscores commonly stand for them.
        std::replace(name.begin(), name.end(), '_', ' ');
        toast_add(s, "Sent to " + name);
        return {};
    }
    // Takes the messages that have no overload above. A message newly meant for printing falls in
    // here without a compile error until it gets its own.
    template <class Other>
    Cmd operator()(Other&) {
        return {};
    }
};

}  // namespace

Cmd print_update(State& s, Msg& m) { return std::visit(Print_Step{s}, static_cast<Msg_Variant&>(m)); }

}  // namespace veska_documents
