/*
 * Carries out command records against the runtime. `run_cmd` picks a branch by kind: it acts at
 * once, starts a job or file operation, or queues a delay. Several branches move fields out of the
 * record, so a record is good for one run.
 */
#include "veska/cmd.hpp"

#include <algorithm>

#include "veska/runtime.hpp"

namespace veska {

// The list macro that builds the enum also builds this table, so a value is its own index; a value
// out of range gives "?".
std::string_view name(Cmd_Kind k) {
    static constexpr std::string_view names[] = {
#define TANVO_X(k) #k,
        TANVO_CMD_KINDS(TANVO_X)
#undef TANVO_X
    };
    static_assert(std::size(names) == cmd_kind_count);
    auto i = static_cast<std::size_t>(k);
    return i < std::size(names) ? names[i] : "?";
}

bool run_cmd(Runtime& rt, Cmd_Core& c) {
    platform::Backend& b = *rt.backend;
    switch (c.kind) {
        case Cmd_Kind::None: return true;
        case Cmd_Kind::Quit: return false;
        case Cmd_Kind::Job: {
            auto j = job_start(rt.mailbox, c.work, c.data, c.on_done, c.tag);
            // With no job to report back, the handler is answered here, so the application still
            // gets its message.
            if (j)
                rt.jobs.push_back(std::move(j));
            else
                handler_deliver(c.on_done, Job_Done{true}, c.tag, rt.msgs);
            return true;
        }
        case Cmd_Kind::Cancel: jobs_cancel(rt.jobs, c.tag); return true;
        case Cmd_Kind::Batch:
            // A quit ends the batch at once, and the commands after it do not run.
            for (Cmd_Core& sub : c.cmds)
                if (!run_cmd(rt, sub)) return false;
            return true;
        case Cmd_Kind::Delay:
            // A negative delay counts as 0 and is due now.
            rt.sched.delays.push_back({loop_now(rt) + double(std::max<std::int64_t>(c.delay_ms, 0)), std::move(c.msg)});
            return true;
        case Cmd_Kind::Toplevel:
            if (b.toplevel_request) b.toplevel_request(b, c.id, c.toplevel_action);
            return true;
        case Cmd_Kind::Workspace:
            if (b.workspace_request) b.workspace_request(b, c.id, c.workspace_action, c.output);
            return true;
        case Cmd_Kind::Read_File:
        case Cmd_Kind::Write_File: {
            bool write = c.kind == Cmd_Kind::Write_File;
            // Both handlers go in before `file_op_start`, which takes the operation over.
            auto op = file_op_make(write, std::move(c.path), std::move(c.bytes), rt.mailbox, c.tag);
            op->on_read = std::move(c.on_read);
            op->on_write = std::move(c.on_write);
            file_op_start(rt.io, rt.jobs, std::move(op));
            return true;
        }
        case Cmd_Kind::Poster: {
            auto box = std::make_shared<Poster_Box>();
            box->mailbox = rt.mailbox;
            rt.posters.push_back(box);
            handler_deliver(c.on_poster, Poster{box}, 0, rt.msgs);
            return true;
        }
        default:
            // Kinds whose subsystem is not part of this build do nothing.
            return true;
    }
}

}  // namespace veska
