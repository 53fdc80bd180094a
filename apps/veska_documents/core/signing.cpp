// Signing the open document: the click that places the signature, the sign dialog's
// messages, the job that makes the signed copy beside the document, and opening that copy
// once it is written.
#include <algorithm>
#include <cstdio>

#include "apps/veska_documents/core/state.hpp"
#include "veska/run/cmd.hpp"
#include "veska/run/job.hpp"

namespace veska_documents {

namespace {

inline constexpr float sign_box_w = 210, sign_box_h = 64;  // points

// The edit count travels with the job and comes back in the answer, so edits made while the
// signing ran can be told from those the copy holds.
struct Signing {
    Sign_Job job;
    int seq = 0;
};

// Text of white space alone gives an empty string. For "  ok \n" the first kept index is 2 and the
// last 3, so 3 - 2 + 1 = 2 characters are taken.
std::string trimmed(std::string_view t) {
    const auto first = t.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    return std::string(t.substr(first, t.find_last_not_of(" \t\r\n\f\v") - first + 1));
}

// The flag goes up before the command is returned, so opening the dialog and switching tabs in
// quick succession start one search, not two.
Cmd search_unless_looking(State& s) {
    if (s.certs_looking) return {};
    s.certs_looking = true;
    return certs_find();
}

struct Sign_Step {
    State& s;
    Cmd operator()(msg::Sign_Start&) {
        if (s.doc) s.sign_placing = true;
        return {};
    }
    Cmd operator()(msg::Sign_At& m) {
        s.sign_placing = false;
        if (!s.doc) return {};
        s.sign_open = true;
        s.sign_page = m.page;
        s.sign_at = m.at;
        s.sign_err.clear();
        // The stored strokes are read once per run; later openings keep what the pad holds, even
        // when it was cleared.
        if (!s.signature_read) {
            s.signature_read = s.sign_keep = true;
            s.strokes = signature_load();
            s.sign_with_drawing = !s.strokes.empty();
        }
        pad_draw(s);
        return s.sign_tab == 1 ? search_unless_looking(s) : Cmd{};
    }
    Cmd operator()(msg::Sign_Stop&) {
        s.sign_placing = false;
        return {};
    }
    Cmd operator()(msg::Sign_Close&) {
        s.sign_open = false;
        // The typed password doesn't outlive the dialog. A signing already under way has its own
        // and goes on.
        veska::text_wipe(s.cert_password);
        return {};
    }
    Cmd operator()(msg::Sign_Tab_Set& m) {
        s.sign_tab = m.tab > 0 ? 1 : 0;
        return s.sign_tab == 1 && s.certs.empty() ? search_unless_looking(s) : Cmd{};
    }
    Cmd operator()(msg::Sign_With_Drawing& m) {
        s.sign_with_drawing = m.on;
        return {};
    }
    Cmd operator()(msg::Sign_Certify&) {
        // The sign test on the index must come before the cast, which would turn -1 into a huge
        // number.
        if (!s.doc || s.sign_busy || s.cert_chosen < 0 || std::size_t(s.cert_chosen) >= s.certs.size()) return {};
        const Cert& c = s.certs[std::size_t(s.cert_chosen)];
        std::string picture;
        // Without a picture the signing still goes ahead, just with an empty picture text.
        if (s.sign_with_drawing && !s.strokes.empty())
            if (const auto p = signature_picture(s.strokes, inside_width)) picture = picture_text(*p);
        char rect[96];
        // The click is the box's top-left corner: at (100, 200) the text is
        // "100.00,200.00,310.00,264.00".
        std::snprintf(rect, sizeof rect, "%.2f,%.2f,%.2f,%.2f", double(s.sign_at[0]), double(s.sign_at[1]),
                      double(s.sign_at[0] + sign_box_w), double(s.sign_at[1] + sign_box_h));
        s.sign_err.clear();
        s.sign_busy = true;
        // Braced initialisers run in order, so edits_take has counted the pending field and note
        // changes before edit_seq is read below. Swapped, the count would be too low and the
        // document would stay marked as edited.
        Signing job{.job = {.doc = s.doc,
                            .dest = signed_copy_path(s.doc->path),
                            .page = s.sign_page,
                            .rect = rect,
                            .cert = c.id,
                            .password = secret::Buffer(veska::text_view(s.cert_password)),
                            .name = c.name,
                            .reason = trimmed(veska::text_view(s.sign_reason)),
                            .picture = std::move(picture),
                            .nss = nss_dir(),
                            .pending = edits_take(s)},
                    .seq = s.edit_seq};
        // Wiped only after the job has read it; after a failed signing the dialog is still open
        // and the password has to be typed again.
        veska::text_wipe(s.cert_password);
        return veska::job<Msg>(sign_work, std::move(job), {});
    }
    Cmd operator()(msg::Signed& m) {
        s.sign_busy = false;
        if (!m.err.empty()) {
            s.sign_err = std::move(m.err);
            return {};
        }
        s.sign_open = false;
        // The signed copy holds the edits up to m.seq only. If signing began at 4 and an edit made
        // it 5, or another document is open by now, the flag stays as it is.
        if (m.doc == s.doc && s.edit_seq == m.seq) s.edited = false;
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is shown.
        toast_add(s, "Signed, and saved as \u201C" + m.path.substr(m.path.rfind('/') + 1) + "\u201D");
        return open(s, m.path);
    }
    Cmd operator()(msg::Pad_Samples& m) {
        pad_samples(s.strokes, m.samples);
        pad_draw(s);
        return {};
    }
    Cmd operator()(msg::Pad_Clear&) {
        s.strokes.clear();
        pad_draw(s);
        return {};
    }
    Cmd operator()(msg::Sign_Keep& m) {
        s.sign_keep = m.on;
        return {};
    }
    Cmd operator()(msg::Sign_Place&) {
        if (!s.doc || s.strokes.empty()) return {};
        s.sign_open = false;
        signature_save(s.strokes, s.sign_keep);
        s.sign_with_drawing = true;
        auto request = stamp_request(s.strokes, s.sign_page, s.sign_at);
        if (!request) return {};
        // The last argument, false, has the page's marks read back after the change rather than
        // its fields.
        return change_job(s, s.sign_page, std::move(*request), false);
    }
    // std::visit needs a call for every alternative of the variant. The overloads above win for
    // their own types, and any other message lands here and does nothing.
    template <class Certificates>
    Cmd operator()(Certificates&) {
        return {};
    }
};

}  // namespace

void pad_draw(State& s) {
    // A window scale below 1 still draws at full size. The pixel buffer, four bytes a pixel, is
    // set up anew only when the size changes.
    const float scale = std::max(s.ui_scale, 1.0f);
    const int w = static_cast<int>(pad_width * scale), h = static_cast<int>(pad_height * scale);
    if (!s.pad) s.pad = std::make_shared<veska::Image>();
    if (s.pad->width != w || s.pad->height != h) {
        s.pad->width = w;
        s.pad->height = h;
        s.pad->pixels.assign(std::size_t(w) * std::size_t(h) * 4, 0);
    }
    strokes_raster(s.strokes, s.pad->pixels, w, h, float(h), {0, 0});
    ++s.pad->version;
}

void sign_work(veska::Job& job) {
    std::unique_ptr<Signing> in = veska::job_take<Signing>(job);
    if (!in) return;
    // The document and path are copied out first, because the job is destroyed before the answer
    // is posted.
    msg::Signed out{.doc = in->job.doc, .path = in->job.dest, .err = {}, .seq = in->seq};
    out.err = sign_run(in->job);
    in.reset();  // the password wiped before the answer goes
    veska::job_post(job, Msg{std::move(out)});
}

Cmd sign_update(State& s, Msg& m) {
    // The test is made on the type the variant holds now; the message itself is passed on
    // untouched, so cert_update can still move out of it.
    const bool certificates =
        std::visit([](auto& v) { return Cert_Msg<std::remove_cvref_t<decltype(v)>>; }, static_cast<Msg_Variant&>(m));
    if (certificates) return cert_update(s, m);
    return std::visit(Sign_Step{s}, static_cast<Msg_Variant&>(m));
}

}  // namespace veska_documents
