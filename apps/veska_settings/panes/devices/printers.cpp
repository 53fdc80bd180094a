// The Devices pane's printers: the queues CUPS has (`printers`), read when the pane is
// entered and after the default changes; the default, a test page and the printer tool.
#include <cstdlib>
#include <format>

#include "apps/veska_settings/settings.hpp"

namespace veska_settings {

namespace {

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

}  // namespace

void printers_list_job(veska::Job& job) {
    veska::job_post(job, Msg{Print_List{carry(printers::printers_list())}});
}

Cmd printers_list(State&) {
    return veska::job<Msg>(printers_list_job, nullptr, {});
}

void printers_ask(veska::Job& job) {
    auto ask = job_input<Printer_Ask>(job);
    if (!ask) return;
    (void)run_wait(ask->command);
    if (ask->relist) veska::job_post(job, Msg{Print_List{carry(printers::printers_list())}});
}

Cmd printers_update(State& s, Msg& m) {
    std::vector<Printer>& list = s.devices.printers;
    auto ask = [](std::string command, bool relist) {
        return veska::job<Msg>(printers_ask, Printer_Ask{std::move(command), relist}, {});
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
