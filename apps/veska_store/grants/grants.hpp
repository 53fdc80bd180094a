// Files given to a Flatpak app through the portal's dialogs: counted, taken back, and the
// grants of files that are gone tidied away once at start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apps/backupdest/backupdest.hpp"

namespace veska {
struct Job;
}

namespace veska_store {

struct Grants_Req {
    std::string app;  // a Flatpak app id
    bool revoke = false;  // take every grant back before counting
};

// The document ids in gdbus's printed answer of the portal's List: quoted hexadecimal keys
// after "{" or a space (a quoted path follows a "b" and is never one).
std::vector<std::string> grant_ids(std::string_view answer);
// The app's document ids as the portal lists them; none when it can't be asked.
std::vector<std::string> grants_of(std::string_view app);
// Job work (data: a `Grants_Req`): posts one `Grants_Ready` with what is left.
void grants_work(veska::Job& job);
// Unexports the documents whose file was deleted from a folder that is still there; a
// folder that is an empty, unmounted mount point (its drive taken away) keeps them. The
// number unexported.
int grants_tidy(const std::vector<backupdest::Mount>& mounts);
// Job work: `grants_tidy` over this system's mount table; posts nothing.
void docs_tidy_work(veska::Job& job);

}  // namespace veska_store
