/*
 * Asks lpstat about the queues, the default and the waiting jobs, and turns the answers into one
 * list of printers. printers_list runs the three commands in turn and joins their output with
 * marker lines; printers_parse walks that text once, and the markers switch how a line is read.
 * The queues have to come first, because the default and the jobs are matched by name against
 * queues already in the list. Parsing needs no scheduler, so it can be tried on plain text.
 */
#include "apps/printers/printers.hpp"

#include "ostel/ucd/ucd.hpp"
#include "sys/spawn/spawn.hpp"

namespace printers {

namespace {

std::string_view trimmed(std::string_view s) {
    return ostel::ucd::trim_white_space(s);
}

// What one lpstat command prints; empty when it fails.
std::string lpstat(std::initializer_list<std::string> args, std::chrono::milliseconds deadline) {
    spawn::Options o;
    o.argv = {"lpstat"};
    o.argv.insert(o.argv.end(), args);
    // The parser looks for English phrases such as "is idle", so lpstat must not translate them.
    const std::string c_locale = "LC_ALL=C";
    o.env = spawn::env_with(std::span(&c_locale, 1));
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    auto r = spawn::run(o, deadline);
    // A command that can't be run or runs out of time gives empty text; what it had printed by
    // then is dropped.
    return r && !r->exit.timed_out ? std::move(r->out) : std::string();
}

}  // namespace

std::string printer_pretty(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '_') c = ' ';
    return std::string(trimmed(out));
}

std::vector<Printer> printers_parse(std::string_view text) {
    enum class Part { Printers, Default, Jobs } part = Part::Printers;
    std::vector<Printer> out;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        // Trimming takes off the tab before "Description:" and "Location:", so that the prefixes
        // below match.
        std::string_view line = trimmed(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty()) continue;
        if (line == "#default") {
            part = Part::Default;
            continue;
        }
        if (line == "#jobs") {
            part = Part::Jobs;
            continue;
        }
        if (part == Part::Printers) {
            if (line.starts_with("printer ")) {
                std::string_view rest = line.substr(8);
                std::size_t sp = rest.find(' ');
                // Skips a line with no status ("printer NoStatus") and one whose name would be
                // empty because of a second blank.
                if (sp == std::string_view::npos || sp == 0) continue;
                Printer p;
                p.name = std::string(rest.substr(0, sp));
                std::string_view status = trimmed(rest.substr(sp + 1));
                // Anything but the two known phrases counts as stopped, "disabled since ..." among
                // them.
                p.state = status.starts_with("is idle")       ? "idle"
                          : status.starts_with("is printing") ? "printing"
                                                              : "stopped";
                if (std::size_t dash = status.find(" - "); dash != std::string_view::npos)
                    p.reason = std::string(trimmed(status.substr(dash + 3)));
                // The label starts as the queue's name, and a Description line that isn't empty
                // replaces it later.
                p.label = printer_pretty(p.name);
                out.push_back(std::move(p));
            } else if (line.starts_with("Description:") && line.size() > 11 && !out.empty()) {
                // "Description:" is 12 characters long, so the cut is valid even when nothing
                // follows it; the empty rest leaves the label alone.
                if (std::string_view v = trimmed(line.substr(12)); !v.empty()) out.back().label = printer_pretty(v);
            } else if (line.starts_with("Location:") && !out.empty()) {
                if (std::string_view v = trimmed(line.substr(9)); !v.empty()) out.back().place = std::string(v);
            }
        } else if (part == Part::Default) {
            constexpr std::string_view head = "system default destination:";
            if (!line.starts_with(head)) continue;
            std::string_view name = trimmed(line.substr(head.size()));
            for (Printer& p : out)
                if (p.name == name) p.is_default = true;
        } else {
            std::string_view word = line.substr(0, line.find(' '));
            // Queue names may hold "-" themselves, so the last one marks the job number:
            // "Lab-Printer-7" belongs to "Lab-Printer".
            std::size_t dash = word.rfind('-');
            if (dash == std::string_view::npos) continue;
            std::string_view queue = word.substr(0, dash);
            for (Printer& p : out)
                if (p.name == queue) ++p.jobs;
        }
    }
    return out;
}

std::vector<Printer> printers_list(std::chrono::milliseconds deadline) {
    std::string text = lpstat({"-l", "-p"}, deadline);
    // The newline in front keeps the marker on a line of its own even if the output before it ends
    // without one; blank lines are skipped anyway. Each command has its own deadline, so the whole
    // call can take three times as long.
    text += "\n#default\n" + lpstat({"-d"}, deadline);
    text += "\n#jobs\n" + lpstat({"-o"}, deadline);
    return printers_parse(text);
}

}  // namespace printers
