// What the update step's commands hold, for the tests: their kinds (batches opened), and
// freeing the inputs of jobs a test does not run.
#pragma once

#include <vector>

#include "apps/tanvo_view/core/state.hpp"
#include "apps/tanvo_view/decode/decode.hpp"
#include "apps/tanvo_view/handoff/shell.hpp"

namespace tanvo_view::testing {

// A state listing n pictures /p/a.EXT, /p/b.EXT, … at `index`, none decoded.
inline State with_files(int n, int index = 0, std::string_view ext = ".png") {
    State s;
    for (int i = 0; i < n; ++i) s.files.push_back("/p/" + std::string(1, char('a' + i)) + std::string(ext));
    s.index = index;
    return s;
}

inline void each_cmd(veska::Cmd_Core& c, auto&& f) {
    if (c.kind == veska::Cmd_Kind::Batch) {
        for (auto& k : c.cmds) each_cmd(k, f);
        return;
    }
    f(c);
}

inline std::vector<veska::Cmd_Kind> kinds(Cmd& c) {
    std::vector<veska::Cmd_Kind> out;
    each_cmd(c.core, [&](veska::Cmd_Core& k) {
        if (k.kind != veska::Cmd_Kind::None) out.push_back(k.kind);
    });
    return out;
}

// The paths of the decode jobs the command starts, in order.
inline std::vector<std::string> take_decodes(Cmd& c) {
    std::vector<std::string> out;
    each_cmd(c.core, [&](veska::Cmd_Core& k) {
        if (k.kind != veska::Cmd_Kind::Job || k.work != decode_work) return;
        if (const Decode_Job* in = veska::job_peek<Decode_Job>(k.data)) out.push_back(in->path);
    });
    return out;
}

}  // namespace tanvo_view::testing
