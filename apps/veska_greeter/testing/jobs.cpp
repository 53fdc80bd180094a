/*
 * Runs a job procedure directly on the caller's thread with a fresh mailbox, then collects what it
 * posted, so a test can compare the messages or just their names.
 */
#include "apps/veska_greeter/testing/jobs.hpp"

#include "veska/run/mailbox.hpp"

namespace veska_greeter::testing {

std::vector<Msg> run_job(void (*work)(veska::Job&), veska::Job_Data data) {
    veska::Job job;
    job.mailbox = std::make_shared<veska::Mailbox>();
    job.data = std::move(data);
    work(job);
    std::vector<Msg> out;
    // Mail that holds some other type than Msg is skipped; the rest keeps its order.
    for (veska::Mail& m : veska::mailbox_take(*job.mailbox))
        if (Msg* got = veska::msg_get<Msg>(m.msg)) out.push_back(std::move(*got));
    return out;
}

std::vector<std::string_view> names(const std::vector<Msg>& msgs) {
    std::vector<std::string_view> out;
    for (const Msg& m : msgs) out.push_back(msg_name(m));
    return out;
}

}  // namespace veska_greeter::testing
