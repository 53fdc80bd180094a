// Certificates: a .p12 or .pfx chosen and its password asked in the import dialog, brought
// into the user's NSS database by a job, and the database's signing certificates listed by
// another; the list and the one chosen kept in the State.
#include <algorithm>

#include "apps/veska_documents/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_documents {

namespace {

// Turns the import dialog's messages into changes of the State, and leaves the NSS work to jobs
// whose results come back as messages. A picked file sets `import_path`; going ahead moves it with
// the password into an `Import_Job`; `Cert_Imported` reports the outcome and, on success, starts
// the listing that ends in `Certs_Found`. The handlers alone touch the State, while the job
// functions see just their own input and post an answer.
Msg import_picked(const veska::Ev<veska::Files>& ev) { return msg::Cert_Import_Picked{ev.value}; }

void certs_work(veska::Job& job) { veska::job_post(job, Msg{msg::Certs_Found{certs_find_run(nss_dir())}}); }

// With no certificates the upper bound is raised from -1 to 0, so the result is 0 and is not a
// valid index into the empty list. Index 5 of 3 gives 2.
int clamped(int index, std::size_t count) { return std::clamp(index, 0, std::max(static_cast<int>(count) - 1, 0)); }

struct Cert_Step {
    State& s;
    Cmd operator()(msg::Cert_Import&) {
        return veska::open_files<Msg>(veska::handler_fn(import_picked), "Bring in a certificate", false, false,
                                      {{"Certificates (.p12, .pfx)", {"*.p12", "*.pfx", "*.P12", "*.PFX"}}});
    }
    Cmd operator()(msg::Cert_Import_Picked& m) {
        if (!m.files.ok || m.files.paths.empty()) return {};
        s.import_path = m.files.paths.front();
        // A password typed for an earlier file must not be used with the newly picked one.
        veska::text_wipe(s.import_password);
        return {};
    }
    Cmd operator()(msg::Cert_Import_Go&) {
        if (s.import_path.empty()) return {};
        // The job gets its own copy of the password before the field is wiped below; the other
        // order would hand it an empty one.
        Import_Job job{.file = std::move(s.import_path),
                       .password = secret::Buffer(veska::text_view(s.import_password)),
                       .nss = nss_dir()};
        // A moved-from string has no promised content, and an empty path is what stops a second
        // go.
        s.import_path.clear();
        veska::text_wipe(s.import_password);
        s.sign_busy = true;
        return veska::job<Msg>(import_work, std::move(job), {});
    }
    Cmd operator()(msg::Cert_Import_Cancel&) {
        s.import_path.clear();
        veska::text_wipe(s.import_password);
        return {};
    }
    Cmd operator()(msg::Cert_Imported& m) {
        s.sign_busy = false;
        if (!m.err.empty()) {
            s.sign_err = std::move(m.err);
            return {};
        }
        s.sign_err.clear();
        s.certs_looking = true;
        toast_add(s, "The certificate's ready to sign with");
        return certs_find();
    }
    Cmd operator()(msg::Certs_Found& m) {
        s.certs_looking = false;
        s.certs = std::move(m.certs);
        // The choice is a position, so it has to be brought back into range when the new list is
        // shorter.
        s.cert_chosen = clamped(s.cert_chosen, s.certs.size());
        return {};
    }
    Cmd operator()(msg::Sign_Cert& m) {
        s.cert_chosen = clamped(m.index, s.certs.size());
        return {};
    }
    // Takes each message without an overload above, so a new certificate message that lacks its
    // handler compiles and does nothing.
    template <class Other>
    Cmd operator()(Other&) {
        return {};
    }
};

}  // namespace

// `certs_work` reads no input; the 0 only fills the place.
Cmd certs_find() { return veska::job<Msg>(certs_work, 0, {}); }

void import_work(veska::Job& job) {
    std::unique_ptr<Import_Job> in = veska::job_take<Import_Job>(job);
    std::string err = in ? import_run(*in) : std::string("The certificate couldn't be brought in.");
    in.reset();  // the password wiped before the answer goes
    veska::job_post(job, Msg{msg::Cert_Imported{std::move(err)}});
}

// The cast gives `std::visit` the variant `Msg` is built on, by reference, so handlers can move
// out of the message.
Cmd cert_update(State& s, Msg& m) { return std::visit(Cert_Step{s}, static_cast<Msg_Variant&>(m)); }

}  // namespace veska_documents
