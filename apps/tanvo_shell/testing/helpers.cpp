/*
 * Builds the shell's views without a compositor, searches the resulting trees, and runs jobs and a
 * substitute daemon for tests. A test first calls build_view, then reads the laid-out tree through
 * find_key, find_node or shown_texts. Job_Run shares its job and mailbox with a worker thread, and
 * take hands back the shell messages found there.
 */
#include "apps/tanvo_shell/testing/helpers.hpp"

#include "apps/tanvo_shell/core/view.hpp"

namespace shelltest {

void build_view(tanvo_shell::State& s, veska::Ui& ui, std::span<const veska::Screen> screens, veska::Vec2 size) {
    veska::build_begin(ui);
    tanvo_shell::view_surface(s, ui, screens, 1);
    veska::build_close(ui);
    veska::layout(ui, size);
}

const veska::Node_Data* find_key(const veska::Ui& ui, std::uint64_t key) {
    return veska::node_get(ui.tree, find_node(ui, key));
}

// Siblings are followed by the loop and children by recursion, so a node's own entry comes before
// those of its children. A disabled button named Save gives "Save (disabled)".
std::vector<std::string> shown_texts(const veska::Ui& ui) {
    std::vector<std::string> out;
    auto walk = [&](auto& self, veska::Node n) -> void {
        for (const veska::Node_Data* d; (d = veska::node_get(ui.tree, n)); n = d->next) {
            if (const auto* t = std::get_if<veska::Text_Kind>(&d->kind))
                out.emplace_back(t->str);
            else if (!d->access.name.empty()) {
                const bool disabled = (d->access.states >> unsigned(veska::A11y_State::Disabled)) & 1;
                out.emplace_back(std::string(d->access.name) + (disabled ? " (disabled)" : ""));
            }
            self(self, d->first);
        }
    };
    walk(walk, ui.tree.root);
    walk(walk, ui.tree.overlay);
    return out;
}

// Searches with a stack of its own and, unlike shown_texts, leaves out the overlays.
veska::Node find_node(const veska::Ui& ui, std::uint64_t key) {
    std::vector<veska::Node> todo{ui.tree.root};
    while (!todo.empty()) {
        veska::Node n = todo.back();
        todo.pop_back();
        const veska::Node_Data* d = veska::node_get(ui.tree, n);
        if (!d) continue;
        if (d->key == key) return n;
        std::vector<veska::Node> kids;
        for (veska::Node c = d->first; const veska::Node_Data* cd = veska::node_get(ui.tree, c); c = cd->next)
            kids.push_back(c);
        // Children go on in reverse so that the first is popped first: A, B, C are pushed as C, B,
        // A.
        todo.insert(todo.end(), kids.rbegin(), kids.rend());
    }
    return {};
}

std::expected<testkit::Process, std::string> start_shell1(const std::string& address, const std::filesystem::path& log) {
    auto p = testkit::spawn({"python3", (testkit::source_dir() / "apps/tanvo_shell/testing/peers/shell1.py").string()},
                            {.env = {"DBUS_SESSION_BUS_ADDRESS=" + address}, .log = log});
    if (!p) return p;
    if (!testkit::wait_for([&] { return p->log_text().find("ready") != std::string::npos; }, std::chrono::seconds(20)))
        return std::unexpected("the stand-in daemon did not start: " + p->log_text());
    return p;
}

Job_Run::Job_Run(void (*work)(veska::Job&), veska::Job_Data& data) : Job_Run(work, std::move(data)) {}

// The job is filled in before the thread starts, since the worker reads it at once. The thread
// holds its own reference to the job.
Job_Run::Job_Run(void (*work)(veska::Job&), veska::Job_Data&& data) {
    job->data = std::move(data);
    job->mailbox = mailbox;
    job->work = work;
    thread = std::thread([j = job] { j->work(*j); });
}

Job_Run::~Job_Run() {
    stop();
}

// The flag is a request: the join waits until the work function returns. A second call finds
// nothing to join, so a test may stop the job before the destructor does.
void Job_Run::stop() {
    job->stop = true;
    if (thread.joinable()) thread.join();
}

// Mail that does not hold a tanvo_shell::Msg is dropped.
std::vector<tanvo_shell::Msg> Job_Run::take() {
    std::vector<tanvo_shell::Msg> out;
    for (veska::Mail& m : veska::mailbox_take(*mailbox))
        if (auto* msg = veska::msg_get<tanvo_shell::Msg>(m.msg)) out.push_back(std::move(*msg));
    return out;
}

}  // namespace shelltest
