#include "apps/veska_store/apt/apt_op.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>

#include "apps/apthelper/apthelper.hpp"
#include "apps/pkgnames/pkgnames.hpp"
#include "apps/veska_store/state/msg.hpp"
#include "ostel/ucd/ucd.hpp"
#include "sys/spawn/spawn.hpp"
#include "veska/run/job.hpp"

namespace veska_store {

using ostel::ucd::trim_white_space;

namespace {

void add_text(std::string& to, std::string_view text) {
    if (text.empty()) return;
    if (!to.empty()) to += ' ';
    to += text;
}

}  // namespace

std::optional<msg::Op_Progress> apt_line(Apt_Stream& s, std::string_view line) {
    auto p = apthelper::read_line(s.read, line);
    if (!p) return std::nullopt;
    return msg::Op_Progress{.id = s.id, .percent = p->percent, .what = std::move(p->what)};
}

msg::Op_Done apt_done(const Apt_Stream& s, std::optional<int> status) {
    apthelper::Outcome o = apthelper::outcome(s.read, status);
    return msg::Op_Done{.id = s.id, .ok = o.ok, .cancelled = o.cancelled, .msg = std::move(o.msg)};
}

Apt_Plan apt_simulate(const Op& op) {
    Apt_Plan plan;
    if (!apthelper::args_ok(op.args)) {
        plan.err = "That package can't be handed to apt.";
        return plan;
    }
    std::vector<std::string> argv = apthelper::apt_get_argv(op.args, true);
    spawn::Options o;
    o.argv = std::move(argv);
    o.out = o.err = spawn::Output::Capture;
    auto r = spawn::run(o);
    if (!r) {
        plan.err = "apt-get couldn't be run.";
        return plan;
    }
    if (r->exit.exited && r->exit.code == 0) {
        pkgnames::Apt_Simulation sim = pkgnames::apt_simulation(r->out);
        plan.install = std::move(sim.install);
        plan.upgrade = std::move(sim.upgrade);
        plan.remove = std::move(sim.remove);
        return plan;
    }
    std::string_view err = r->err;
    while (!err.empty()) {
        std::size_t nl = err.find('\n');
        std::string_view line = err.substr(0, nl);
        err.remove_prefix(nl == std::string_view::npos ? err.size() : nl + 1);
        if (line.size() > 2 && line.starts_with("E: ")) add_text(plan.err, trim_white_space(line.substr(3)));
    }
    if (plan.err.empty()) plan.err = "apt couldn't do it.";
    return plan;
}

void sim_work(veska::Job& job) {
    std::unique_ptr<Op> op = veska::job_take<Op>(job);
    if (!op) return;
    Apt_Plan plan = apt_simulate(*op);
    veska::job_post(job, Msg{msg::Planned{.op = std::move(*op), .plan = std::move(plan)}});
}

void apt_op_work(veska::Job& job) {
    std::unique_ptr<Apt_Req> req = veska::job_take<Apt_Req>(job);
    if (!req) return;
    auto fail = [&](std::string text) {
        veska::job_post(job, Msg{msg::Op_Done{.id = req->id, .ok = false, .cancelled = false, .msg = std::move(text)}});
    };
    // Names that could become options of apt or of the helper never reach a command line.
    if (!apthelper::args_ok(req->args)) return fail("That package can't be handed to apt.");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail("A pipe couldn't be made.");
    spawn::Options o;
    o.argv = apthelper::command(req->args);
    o.out = o.err = spawn::Output::Fd;
    o.out_fd = o.err_fd = fds[1];
    auto child = spawn::start(o);
    ::close(fds[1]);
    if (!child) {
        ::close(fds[0]);
        return fail("pkexec couldn't be run.");
    }
    Apt_Stream s{.id = req->id};
    std::string line;
    char buf[4096];
    while (true) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                line += buf[i];
                continue;
            }
            if (auto p = apt_line(s, line)) veska::job_post(job, Msg{std::move(*p)});
            line.clear();
        }
    }
    ::close(fds[0]);
    int ws = 0;
    while (::waitpid(child->pid, &ws, 0) < 0 && errno == EINTR) {
    }
    spawn::Exit e = spawn::exit_of(ws);
    veska::job_post(job, Msg{apt_done(s, e.exited ? std::optional<int>(e.code) : std::nullopt)});
}

}  // namespace veska_store
