// The operation queue's Flatpak job: one transaction, its progress and its end as messages.
#pragma once

#include <cstdint>
#include <string>

#include "apps/veska_store/flatpak/flatpak.hpp"

namespace veska {
struct Job;
}

namespace veska_store {

struct Flat_Req {
    std::int64_t id = 0;  // the operation's id, in every message
    Fp_Kind kind = Fp_Kind::Install;
    std::string ref;  // empty for Update_All
    bool user = false;
    veska::Job* job = nullptr;  // set when the job starts
    std::int64_t last = -1;     // the last percentage posted
};

// Job work: posts `Op_Progress` whenever the whole percentage changes, then one `Op_Done`.
void flat_op_work(veska::Job& job);

}  // namespace veska_store
