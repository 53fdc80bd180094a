// Signatures. The helper never holds a key: "sign" prepares a copy of the document with an
// empty signature (a visible field and a reserved run for the signature bytes) and says
// which bytes the signature covers; the documents program signs them and fills the run.
// "signatures" checks the signatures there are against the certificates of the database
// "nss" names.
#include <ctime>

#include "apps/pdfhelper/look.hpp"
#include "apps/pdfhelper/pdf/signature_field.hpp"
#include "apps/pdfhelper/session.hpp"

namespace pdfhelper {

namespace {

// The database holds certificates only: there is never a password to give.
char* no_password(const gchar*) {
    return nullptr;
}

// Gives the first of the two words req_signatures prints for a field. "changed" means the covered
// bytes no longer match the signed digest, and "unsigned" means the field holds no signature.
// Statuses without a case here, such as a decoding error, come out as "unknown".
const char* sig_status(PopplerSignatureStatus s) {
    switch (s) {
        case POPPLER_SIGNATURE_VALID:
            return "valid";
        case POPPLER_SIGNATURE_INVALID:
            return "invalid";
        case POPPLER_SIGNATURE_DIGEST_MISMATCH:
            return "changed";
        case POPPLER_SIGNATURE_NOT_FOUND:
            return "unsigned";
        default:
            return "unknown";
    }
}

// Gives the second word of the pair, about the signer's certificate rather than the signature
// bytes. "unknown" (no usable verdict) differs from "unknown-issuer", so a reader has to compare
// whole words.
const char* cert_status(PopplerCertificateStatus s) {
    switch (s) {
        case POPPLER_CERTIFICATE_TRUSTED:
            return "trusted";
        case POPPLER_CERTIFICATE_UNTRUSTED_ISSUER:
            return "untrusted";
        case POPPLER_CERTIFICATE_UNKNOWN_ISSUER:
            return "unknown-issuer";
        case POPPLER_CERTIFICATE_REVOKED:
            return "revoked";
        case POPPLER_CERTIFICATE_EXPIRED:
            return "expired";
        default:
            return "unknown";
    }
}

// Strips spaces only, not TABs or line ends. Two spaces, "a b" and one space have their first
// non-space at 2 and last at 4, so 4 - 2 + 1 = 3 characters are kept. An all-space string returns
// early, because substr from npos would throw.
std::string trimmed(std::string s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The prepared file holds the signature field on the page asked for, where it was asked.
bool placed(const std::string& bytes, int page_index, int turn, const std::string& name, const Box& box) {
    // The GBytes borrows the string's memory without copying it, so `bytes` must outlive the
    // document; here both end within this function.
    GBytes* data = g_bytes_new_static(bytes.data(), bytes.size());
    PopplerDocument* doc = poppler_document_new_from_bytes(data, nullptr, nullptr);
    g_bytes_unref(data);
    if (!doc) return false;
    bool found = false;
    // The page lives only inside this block, so it is released before the document it came from. A
    // page index the file doesn't have leaves `found` false.
    if (Page_Ptr page{poppler_document_get_page(doc, page_index)}) {
        const double height = page_height(page.get());
        GList* fields = poppler_page_get_form_field_mapping(page.get());
        for (GList* l = fields; l && !found; l = l->next) {
            auto* m = static_cast<PopplerFormFieldMapping*>(l->data);
            if (poppler_form_field_get_field_type(m->field) != POPPLER_FORM_FIELD_SIGNATURE) continue;
            // The name is a fresh allocation that is freed in each round. It can be null, which
            // must be ruled out before the comparison with a std::string.
            gchar* partial = poppler_form_field_get_partial_name(m->field);
            const bool same = partial && name == partial;
            g_free(partial);
            const PopplerRectangle want = poppler_rect(box, height);
            const PopplerRectangle got = turned_area(m->area, page.get(), turn);
            // Coordinates are rounded when written to the file and read back, so edges count as
            // equal when less than half a point apart: 100.4 matches 100, 100.5 doesn't.
            auto near = [](double p, double q) { return p - q < 0.5 && q - p < 0.5; };
            found = same && near(got.x1, want.x1) && near(got.y1, want.y1) && near(got.x2, want.x2) &&
                    near(got.y2, want.y2);
        }
        // The mapping owns the entries that `m` points to, so it is freed after the last use of
        // them.
        poppler_page_free_form_field_mapping(fields);
    }
    g_object_unref(doc);
    return found;
}

}  // namespace

// Both settings belong to poppler as a whole and not to the session, so they hold for documents
// opened later too. Send this before "signatures" when the check is to use this database.
Reply req_nss(Session&, const Request& r) {
    poppler_set_nss_dir(r.field[1].c_str());
    poppler_set_nss_password_callback(no_password);
    return {};
}

// Gathers the texts, the date and the box into a Signature_Field, draws its appearance, adds it to
// the document's saved bytes and reads the result back with placed() before answering. Each step
// that fails ends the request with its own error.
Reply req_sign(Session& s, const Request& r, PopplerPage* page) {
    auto box = read_box(r.field[2]);
    // Written as negated comparisons so that a NaN edge is refused along with an empty or reversed
    // box: each comparison with NaN is false.
    if (!box || !(box->x1 > box->x0) || !(box->y1 > box->y0)) return failed(Status::Bad_Request);
    const std::string& signer = r.field[3];
    const std::string reason = r.n > 4 ? r.field[4] : std::string();
    std::optional<Picture> picture;
    if (r.n > 5 && !r.field[5].empty()) picture = read_picture(r.field[5]);

    // The clock is read once, so the date shown in the signature and the one stored in the field
    // name the same moment.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char shown[96], when[64];
    std::strftime(shown, sizeof shown, "%e %B %Y, %H:%M", &local);
    std::strftime(when, sizeof when, "D:%Y%m%d%H%M%S", &local);
    std::string pdf_date = when;
    // tm_gmtoff is in seconds east of UTC, here turned into minutes. 19800 gives 330 and is
    // written +05'30'; -12600 gives -210 and is written -03'30'. The sign is taken off first,
    // since -210 / 60 and -210 % 60 would both carry it.
    const long offset = local.tm_gmtoff / 60;
    if (offset == 0) {
        pdf_date += "Z";
    } else {
        const long a = offset < 0 ? -offset : offset;
        appendf(pdf_date, "%c%02ld'%02ld'", offset < 0 ? '-' : '+', a / 60, a % 60);
    }
    // "%e" pads a one-digit day with a space, so the 5th starts as " 5"; trimming keeps the line
    // flush with the one above.
    std::string left = "Signed by " + signer + "\n" + trimmed(shown);
    if (!reason.empty()) left += "\n" + reason;

    Signature_Field field;
    field.page = read_whole(r.field[1]).value_or(0);
    field.box = *box;
    PopplerRectangle crop{};
    poppler_page_get_crop_box(page, &crop);
    field.crop = {crop.x1, crop.y1, crop.x2, crop.y2};
    field.width = box->x1 - box->x0;
    field.height = box->y1 - box->y0;
    // Microseconds since the epoch keep the name apart from those of fields added earlier, and
    // placed() finds the new field by exactly this name.
    appendf(field.name, "Signature%lld", static_cast<long long>(g_get_real_time()));
    field.signer = signer;
    field.reason = reason;
    field.when = pdf_date;
    // Either the picture or the signer's name is passed, not both: without a picture the name
    // takes its place.
    auto look = draw_signature_look({.width = field.width,
                                     .height = field.height,
                                     .left = left,
                                     .name = picture ? std::string_view() : std::string_view(signer),
                                     .picture = picture ? &*picture : nullptr});
    if (!look) return failed(Status::Failed, look.error());
    field.appearance = std::move(*look);

    auto base = saved_bytes(s.doc);
    if (!base) return failed(Status::Failed, base.error());
    auto prepared = add_signature_field(*base, field);
    if (!prepared) return failed(Status::Failed, prepared.error());
    if (!placed(prepared->bytes, field.page, prepared->turn, field.name, field.box))
        return failed(Status::Failed, "the signature field could not be placed on the page");
    Reply reply;
    // The first LF ends the four numbers and the file follows raw. A reader must split at that
    // first LF only, as the file has LFs of its own.
    appendf(reply.body, "%lld %lld %lld %lld\n", static_cast<long long>(prepared->range[0]),
            static_cast<long long>(prepared->range[1]), static_cast<long long>(prepared->range[2]),
            static_cast<long long>(prepared->range[3]));
    reply.body += prepared->bytes;
    return reply;
}

// Answers one line for each signature field, in page order: page index, box, signature word,
// certificate word, signer and signing time in Unix seconds. A document without such fields gives
// an empty body.
Reply req_signatures(Session& s, const Request&) {
    Reply reply;
    std::string& out = reply.body;
    // The certificate is validated, but OCSP is left out, so the check doesn't depend on a
    // responder's answer.
    const auto flags =
        static_cast<PopplerSignatureValidationFlags>(POPPLER_SIGNATURE_VALIDATION_FLAG_VALIDATE_CERTIFICATE |
                                                     POPPLER_SIGNATURE_VALIDATION_FLAG_WITHOUT_OCSP_REVOCATION_CHECK);
    for (int i = 0, n = poppler_document_get_n_pages(s.doc); i < n; ++i) {
        Page_Ptr page = page_at(s, i);
        if (!page) continue;
        const double height = page_height(page.get());
        GList* fields = poppler_page_get_form_field_mapping(page.get());
        const int turn = fields ? page_turn(s, i) : 0;
        for (GList* l = fields; l; l = l->next) {
            auto* m = static_cast<PopplerFormFieldMapping*>(l->data);
            if (poppler_form_field_get_field_type(m->field) != POPPLER_FORM_FIELD_SIGNATURE) continue;
            appendf(out, "%d\t", i);
            append_box(out, turned_area(m->area, page.get(), turn), height);
            out.push_back('\t');
            PopplerSignatureInfo* info = poppler_form_field_signature_validate_sync(m->field, flags, nullptr, nullptr);
            if (!info) {
                // Keeps the same columns as a full line, with an empty signer and time 0, so a
                // field that can't be validated still shows up in the list.
                out += "unknown\tunknown\t\t0\n";
                continue;
            }
            appendf(out, "%s\t%s\t", sig_status(poppler_signature_info_get_signature_status(info)),
                    cert_status(poppler_signature_info_get_certificate_status(info)));
            append_cleaned(out, poppler_signature_info_get_signer_name(info));
            // The time belongs to `info`, so it is converted before `info` is freed. No time is
            // written as 0.
            GDateTime* when = poppler_signature_info_get_local_signing_time(info);
            appendf(out, "\t%lld\n", when ? static_cast<long long>(g_date_time_to_unix(when)) : 0LL);
            poppler_signature_info_free(info);
        }
        poppler_page_free_form_field_mapping(fields);
    }
    return reply;
}

}  // namespace pdfhelper
