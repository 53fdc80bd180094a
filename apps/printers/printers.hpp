// The print queues CUPS has, read from its command-line tools: `lpstat -l -p` (the queues,
// their state, description and location), `lpstat -d` (the default) and `lpstat -o` (the
// jobs waiting), in the C locale.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace printers {

// One print queue as CUPS describes it.
struct Printer {
    std::string name;   // the queue's name
    std::string label;  // its description, else its name, "_" as spaces
    std::string place;  // its location; may be empty
    std::string state;  // "idle", "printing" or "stopped"
    std::string reason;
    int jobs = 0;  // waiting
    bool is_default = false;
};

// The printers of the three commands' output one after the other, the default's and the
// jobs' parts each after a line "#default" and "#jobs".
std::vector<Printer> printers_parse(std::string_view text);
// "_" as spaces, trimmed.
std::string printer_pretty(std::string_view text);
// Runs the three commands (each given `deadline`) and reads what they print: the queues
// of the scheduler CUPS_SERVER names, or the system's. Empty without one.
std::vector<Printer> printers_list(std::chrono::milliseconds deadline = std::chrono::seconds(30));

}  // namespace printers
