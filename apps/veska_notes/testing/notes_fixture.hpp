// A notes folder of the test's own and a state on it with a clock the test moves.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "apps/veska_notes/core/state.hpp"
#include "sys/files/small_file.hpp"
#include "testkit/testkit.hpp"

namespace veska_notes::testing {

inline std::int64_t fake_now = 0;
inline std::int64_t fake_clock() {
    return fake_now;
}

struct Fixture {
    testkit::Temp_Dir home{"notes"};
    std::string dir = (home.path / "notes").string();
    Fixture() { ::setenv("XDG_CONFIG_HOME", (home.path / "config").c_str(), 1); }

    void put(const std::string& stem, std::string_view text) const {
        std::filesystem::create_directories(dir);
        std::ofstream(notestore::note_path(dir, stem)) << text;
    }
    std::string file(const std::string& stem) const {
        bool ok = false;
        std::string t = files::read_small_file(notestore::note_path(dir, stem), 1 << 20, &ok);
        return ok ? t : "(none)";
    }
    State state(Wish w = {}) const {
        State s = init_with(w, dir);
        s.clock = fake_clock;
        return s;
    }
};

inline int id_of(const State& s, std::string_view stem) {
    for (const Note& n : s.notes)
        if (n.stem == stem) return n.id;
    return -1;
}

// Types into the open note as its editor would: the document changed, then Text_Changed.
inline void type(State& s, int id, std::string_view text) {
    Note_Doc& d = s.docs.at(id);
    veska::Pos end{std::int64_t(d.doc.blocks.size()) - 1, std::int64_t(d.doc.blocks.back().text.size())};
    veska::document_replace(&d.doc, end, end, text, 0);
    update(s, Msg{msg::Text_Changed{id}});
}

}  // namespace veska_notes::testing

#include "veska/run/job.hpp"
#include "veska/run/mailbox.hpp"

namespace veska_notes::testing {

// Runs the work of a job command here and hands back the messages it posted.
inline std::vector<Msg> run_job(Cmd& c) {
    std::vector<Msg> out;
    if (c.core.kind != veska::Cmd_Kind::Job || !c.core.work) return out;
    veska::Job j;
    j.data = std::move(c.core.data);
    j.mailbox = std::make_shared<veska::Mailbox>();
    c.core.work(j);
    for (veska::Mail& m : veska::mailbox_take(*j.mailbox))
        if (Msg* msg = veska::msg_get<Msg>(m.msg)) out.push_back(std::move(*msg));
    return out;
}

}  // namespace veska_notes::testing
