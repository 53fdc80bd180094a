// The queue's Debian job: the store's privileged apt helper run through pkexec, its status
// lines turned into progress and its end into one outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/apthelper/apthelper.hpp"

namespace veska {
struct Job;
}

namespace veska_store {

namespace msg {
struct Op_Progress;
struct Op_Done;
}  // namespace msg

inline constexpr const char* APT_HELPER_LOG = apthelper::helper_log;

struct Apt_Req {
    std::int64_t id = 0;
    std::vector<std::string> args;  // the helper's verb and operand
};

// What the job has read of the helper's output so far.
struct Apt_Stream {
    std::int64_t id = 0;
    apthelper::Stream read;
};

// One line of the helper's output (without its newline); the progress to post, if any.
std::optional<msg::Op_Progress> apt_line(Apt_Stream& s, std::string_view line);
// The outcome once the command ended: its exit status, or nullopt when it was killed.
msg::Op_Done apt_done(const Apt_Stream& s, std::optional<int> status);
// The helper's arguments when they are a verb it knows with a fitting operand.
inline bool apt_args_ok(const std::vector<std::string>& args) { return apthelper::args_ok(args); }
// The command run: TANVO_STORE_APT_HELPER when set and not empty, else pkexec and the helper.
inline std::vector<std::string> apt_command(const std::vector<std::string>& args) { return apthelper::command(args); }

struct Op;
struct Apt_Plan;
// apt-get's preview of the operation, as the user and without a lock: what it would
// install, upgrade and remove, or why apt refused.
Apt_Plan apt_simulate(const Op& op);
// Job work (data: an `Op`): posts one `Planned`.
void sim_work(veska::Job& job);

// Job work: posts `Op_Progress` as the helper works, then one `Op_Done`.
void apt_op_work(veska::Job& job);

}  // namespace veska_store
