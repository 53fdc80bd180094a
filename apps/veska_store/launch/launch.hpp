// Starting an installed app from its desktop entry and opening an app's website, detached,
// so they outlive the store. Nothing is reported back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veska {
struct Job;
}

namespace veska_store {

struct Launch_Req {
    std::string text;  // the desktop id (without ".desktop"), or the web address
};

// A desktop id as the catalogue may name one: letters, digits, ".", "_" and "-", not
// starting with "." or "-".
bool desktop_id_word(std::string_view id);
// The program and arguments that start the app of this desktop id: the entry found through
// the application database (the user's folders first), handed to tanvo-launch when it is on
// PATH, else its own Exec words; nullopt for an id that is refused or has no visible entry.
std::optional<std::vector<std::string>> launch_argv(std::string_view desktop_id);
// xdg-open and the address, for an http or https address only.
std::optional<std::vector<std::string>> open_url_argv(std::string_view url);

// Job work: starts the program detached, in a session of its own, and ends.
void launch_work(veska::Job& job);
void open_url_work(veska::Job& job);

}  // namespace veska_store
