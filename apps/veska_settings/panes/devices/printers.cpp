// The Devices pane's printers: the queues CUPS has, read from its command-line tools when
// the pane is entered and after the default changes; the default, a test page and the
// printer tool.
#include <cstdlib>
#include <format>

#include "apps/veska_settings/settings.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_settings {

namespace {

constexpr std::string_view list_command =
    "LC_ALL=C lpstat -l -p; echo '#default'; LC_ALL=C lpstat -d; echo '#jobs'; LC_ALL=C lpstat -o";

// CUPS's test page, in its data folder (CUPS_DATADIR names another, as for CUPS itself).
std::string test_page() {
    const char* dir = std::getenv("CUPS_DATADIR");
    return std::string(dir && *dir ? dir : "/usr/share/cups") + "/data/testprint";
}

// A CUPS command and whether the list is read again after it.
struct Printer_Ask {
    std::string command;
    bool relist = false;
};

std::string_view trimmed(std::string_view s) {
    return ostel::ucd::trim_white_space(s);
}

std::vector<Printer> read_list() {
    return printers_parse(capture(list_command));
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
                if (sp == std::string_view::npos || sp == 0) continue;
                Printer p;
                p.name = std::string(rest.substr(0, sp));
                std::string_view status = trimmed(rest.substr(sp + 1));
                p.state = status.starts_with("is idle") ? "idle" : status.starts_with("is printing") ? "printing" : "stopped";
                if (std::size_t dash = status.find(" - "); dash != std::string_view::npos)
                    p.reason = std::string(trimmed(status.substr(dash + 3)));
                p.label = printer_pretty(p.name);
                out.push_back(std::move(p));
            } else if (line.starts_with("Description:") && line.size() > 11 && !out.empty()) {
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
            std::size_t dash = word.rfind('-');
            if (dash == std::string_view::npos) continue;
            std::string_view queue = word.substr(0, dash);
            for (Printer& p : out)
                if (p.name == queue) ++p.jobs;
        }
    }
    return out;
}

void printers_list_job(veska::Job& job) {
    veska::job_post(job, Msg{Print_List{carry(read_list())}});
}

Cmd printers_list(State&) {
    return veska::job<Msg>(printers_list_job, nullptr, {});
}

void printers_ask(veska::Job& job) {
    auto ask = job_input<Printer_Ask>(job);
    if (!ask) return;
    (void)run_wait(ask->command);
    if (ask->relist) veska::job_post(job, Msg{Print_List{carry(read_list())}});
}

Cmd printers_update(State& s, Msg& m) {
    std::vector<Printer>& list = s.devices.printers;
    auto ask = [](std::string command, bool relist) {
        return veska::job<Msg>(printers_ask, carried_data(carry(Printer_Ask{std::move(command), relist})), {});
    };
    switch (m.kind()) {
        case Msg_Kind::Print_List:
            if (auto l = take_carried<std::vector<Printer>>(std::get<Print_List>(m).list)) list = std::move(*l);
            s.devices.printers_loaded = true;
            return {};
        case Msg_Kind::Print_Default: {
            int i = std::get<Print_Default>(m).index;
            if (i < 0 || std::size_t(i) >= list.size()) return {};
            std::string name = list[std::size_t(i)].name;
            for (Printer& p : list) p.is_default = p.name == name;
            return ask("lpoptions -d " + shell_quote(name), true);
        }
        case Msg_Kind::Print_Test: {
            int i = std::get<Print_Test>(m).index;
            if (i < 0 || std::size_t(i) >= list.size()) return {};
            return ask(std::format("lp -d {} {}", shell_quote(list[std::size_t(i)].name), shell_quote(test_page())), false);
        }
        case Msg_Kind::Print_Add:
            return run("if command -v system-config-printer >/dev/null 2>&1; then exec system-config-printer; "
                       "else exec xdg-open http://localhost:631/; fi");
        default:
            return {};
    }
}

}  // namespace veska_settings
