/*
 * Runs the server end of the clipboard channel from the session loop. clipboard_step opens the
 * channel on its first call; later calls let the library hand waiting client messages to the
 * callbacks here and poll the desktop for new text. In both directions a side first announces that
 * it has text, and the text itself moves only in answer to a data request. last_hash joins the two
 * directions: it keeps text that came from the client from being announced back. A failed open or
 * channel error is final for the object.
 */
#include "apps/tanvo-remote/session/clipboard.hpp"

#include <freerdp/freerdp.h>
#include <freerdp/server/cliprdr.h>
#include <winpr/synch.h>
#include <winpr/user.h>

#include <cstdio>
#include <functional>
#include <string>

#include "apps/tanvo-remote/clip/text.hpp"
#include "sys/spawn/spawn.hpp"

namespace remote {

struct Clipboard {
    CliprdrServerContext* ctx = nullptr;
    // Borrowed from ctx, so the deleter does not close it.
    HANDLE event = nullptr;
    bool opened = false, failed = false;
    // Starting at 0 means that text already on the desktop when the channel opens counts as new at
    // the first poll.
    std::size_t last_hash = 0;  // of the text last seen on either side
    std::uint64_t next_poll = 0;
};

// The context goes before the object because its custom pointer leads back here; Close is called
// only after an Open that succeeded.
void Clipboard_Deleter::operator()(Clipboard* c) const {
    if (!c) return;
    if (c->ctx) {
        if (c->opened) c->ctx->Close(c->ctx);
        cliprdr_server_context_free(c->ctx);
    }
    delete c;
}

namespace {

constexpr std::uint64_t poll_ms = 1500;

Clipboard* of(CliprdrServerContext* ctx) { return static_cast<Clipboard*>(ctx->custom); }
std::size_t text_hash(const std::string& s) { return std::hash<std::string>{}(s); }

// Blocks the session loop while wl-paste runs. A failed run, a non-zero exit and an empty
// clipboard all give an empty string, which callers take as nothing to offer.
std::string desktop_text() {
    spawn::Options o;
    // By default wl-paste adds a newline; the hash would then differ from the one
    // client_data_response stored, and the client's own text would be announced back to it.
    o.argv = {"wl-paste", "--no-newline", "--type", "text/plain"};
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Null;
    auto r = spawn::run(o, std::chrono::seconds(5));
    return r && r->exit.exited && r->exit.code == 0 ? r->out : std::string{};
}

void set_desktop_text(const std::string& text) {
    spawn::Options o;
    o.argv = {"wl-copy", "--type", "text/plain"};
    // Standard input avoids the size limit on arguments and keeps text that starts with a dash
    // from being read as an option.
    o.input = spawn::Input::Bytes;
    o.input_bytes = text;
    o.out = spawn::Output::Null;
    o.err = spawn::Output::Null;
    (void)spawn::run(o, std::chrono::seconds(5));
}

bool is_text(std::uint32_t id) { return id == CF_TEXT || id == CF_OEMTEXT || id == CF_UNICODETEXT; }

UINT client_caps(CliprdrServerContext*, const CLIPRDR_CAPABILITIES*) { return CHANNEL_RC_OK; }

// Acknowledges the list first, then asks for the text at once rather than waiting for a paste on
// the desktop. A list without text leaves the desktop's clipboard as it was.
UINT client_list(CliprdrServerContext* ctx, const CLIPRDR_FORMAT_LIST* list) {
    CLIPRDR_FORMAT_LIST_RESPONSE ok{};
    ok.common.msgType = CB_FORMAT_LIST_RESPONSE;
    ok.common.msgFlags = CB_RESPONSE_OK;
    (void)ctx->ServerFormatListResponse(ctx, &ok);
    bool text = false;
    for (UINT32 i = 0; list && i < list->numFormats; ++i) text = text || is_text(list->formats[i].formatId);
    std::printf("  clip: client format list (%u formats, text=%d)\n", list ? list->numFormats : 0, text ? 1 : 0);
    if (!text) return CHANNEL_RC_OK;
    CLIPRDR_FORMAT_DATA_REQUEST req{};
    req.common.msgType = CB_FORMAT_DATA_REQUEST;
    // Asked for even if the client listed only CF_TEXT or CF_OEMTEXT: Windows converts between the
    // text formats on demand, and client_data_response decodes UTF-16 alone.
    req.requestedFormatId = CF_UNICODETEXT;
    (void)ctx->ServerFormatDataRequest(ctx, &req);
    return CHANNEL_RC_OK;
}

UINT client_list_response(CliprdrServerContext*, const CLIPRDR_FORMAT_LIST_RESPONSE* r) {
    std::printf("  clip: client ACKed our format list (flags=0x%x)\n", r ? unsigned(r->common.msgFlags) : 0u);
    return CHANNEL_RC_OK;
}

// Reads the desktop at the moment of the paste, so the client gets the current text even if it
// changed after the announcement.
UINT client_data_request(CliprdrServerContext* ctx, const CLIPRDR_FORMAT_DATA_REQUEST* req) {
    std::uint32_t format = req ? req->requestedFormatId : 0;
    std::printf("  clip: client requested data fmt=%u (box\u2192client paste)\n", format);
    CLIPRDR_FORMAT_DATA_RESPONSE resp{};
    resp.common.msgType = CB_FORMAT_DATA_RESPONSE;
    // Declared outside the branches because the response only points into this buffer, which must
    // live until the send. It stays empty for a format that is not text and for an empty desktop.
    std::optional<std::vector<std::uint8_t>> wide;
    if (is_text(format)) {
        std::string text = desktop_text();
        if (!text.empty()) wide = utf8_to_utf16le_z(lf_to_crlf(text));
    }
    if (wide) {
        resp.common.msgFlags = CB_RESPONSE_OK;
        resp.common.dataLen = static_cast<UINT32>(wide->size());
        resp.requestedFormatData = wide->data();
        std::printf("  clip: box\u2192client serving %u bytes\n", resp.common.dataLen);
    } else {
        // The client is waiting on its request, so having nothing to give is still answered.
        resp.common.msgFlags = CB_RESPONSE_FAIL;
    }
    (void)ctx->ServerFormatDataResponse(ctx, &resp);
    return CHANNEL_RC_OK;
}

UINT client_data_response(CliprdrServerContext* ctx, const CLIPRDR_FORMAT_DATA_RESPONSE* resp) {
    // Fewer than 2 bytes cannot hold even one UTF-16 unit.
    if (!resp || (resp->common.msgFlags & CB_RESPONSE_FAIL) || resp->common.dataLen < 2 || !resp->requestedFormatData)
        return CHANNEL_RC_OK;
    auto text = utf16le_to_utf8({resp->requestedFormatData, resp->common.dataLen});
    if (!text) return CHANNEL_RC_OK;
    // The LF form is both stored and hashed, since that is what the next poll reads back: "a\r\nb"
    // from the client is compared as "a\nb".
    std::string plain = crlf_to_lf(*text);
    std::printf("  clip: client\u2192box %zu bytes \u2192 wl-copy\n", plain.size());
    set_desktop_text(plain);
    of(ctx)->last_hash = text_hash(plain);  // not announced back at the next poll
    return CHANNEL_RC_OK;
}

}  // namespace

// Only prepares the context; clipboard_step does the opening. The result must be destroyed before
// vcm is closed, as peer_thread does by resetting it ahead of freerdp_peer_context_free.
Clipboard_Ptr make_clipboard(HANDLE vcm, rdp_context* context) {
    CliprdrServerContext* ctx = cliprdr_server_context_new(vcm);
    if (!ctx) {
        std::fprintf(stderr, "tanvo-remote: cliprdr context failed \u2014 no clipboard\n");
        return nullptr;
    }
    Clipboard_Ptr c(new Clipboard);
    c->ctx = ctx;
    // Stays valid when the Clipboard_Ptr is moved, since the object itself keeps its address.
    ctx->custom = c.get();
    ctx->rdpcontext = context;
    ctx->useLongFormatNames = TRUE;
    ctx->autoInitializationSequence = FALSE;  // sent here once the channel opens
    ctx->ClientCapabilities = client_caps;
    ctx->ClientFormatList = client_list;
    ctx->ClientFormatListResponse = client_list_response;
    ctx->ClientFormatDataRequest = client_data_request;
    ctx->ClientFormatDataResponse = client_data_response;
    return c;
}

HANDLE clipboard_event(const Clipboard& c) { return c.opened ? c.event : nullptr; }

bool clipboard_step(Clipboard& c, std::uint64_t now) {
    if (c.failed) return false;
    if (!c.opened) {
        if (!c.ctx->Open || c.ctx->Open(c.ctx) != CHANNEL_RC_OK) {
            c.failed = true;
            return false;
        }
        c.opened = true;
        if (c.ctx->GetEventHandle) c.event = c.ctx->GetEventHandle(c.ctx);
        // The first desktop read comes 1500 ms after opening, not in this same pass.
        c.next_poll = now + poll_ms;
        // The server's capabilities (long format names), then monitor ready.
        CLIPRDR_GENERAL_CAPABILITY_SET general{};
        general.capabilitySetType = CB_CAPSTYPE_GENERAL;
        general.capabilitySetLength = CB_CAPSTYPE_GENERAL_LEN;
        general.version = CB_CAPS_VERSION_2;
        general.generalFlags = c.ctx->useLongFormatNames ? CB_USE_LONG_FORMAT_NAMES : 0;
        CLIPRDR_CAPABILITIES caps{};
        caps.common.msgType = CB_CLIP_CAPS;
        caps.common.dataLen = 16;
        caps.cCapabilitiesSets = 1;
        caps.capabilitySets = reinterpret_cast<CLIPRDR_CAPABILITY_SET*>(&general);
        UINT rc = c.ctx->ServerCapabilities ? c.ctx->ServerCapabilities(c.ctx, &caps) : 1359;
        // Monitor ready prompts the client to begin its side of the exchange, so it goes out only
        // after the capabilities were sent.
        if (rc == CHANNEL_RC_OK) {
            CLIPRDR_MONITOR_READY ready{};
            ready.common.msgType = CB_MONITOR_READY;
            rc = c.ctx->MonitorReady ? c.ctx->MonitorReady(c.ctx, &ready) : 1359;
        }
        std::printf("  clipboard channel opened (init seq rc=%u)\n", rc);
    }
    // Only when the channel's event is set: the library reports an error when there is
    // nothing to read.
    if (c.event && WaitForSingleObject(c.event, 0) == WAIT_OBJECT_0 && c.ctx->CheckEventHandle) {
        // The client callbacks run inside this call, on the session loop's thread, which is why
        // last_hash needs no lock.
        if (UINT rc = c.ctx->CheckEventHandle(c.ctx); rc != CHANNEL_RC_OK) {
            std::fprintf(stderr, "tanvo-remote: clipboard channel failed (%u)\n", rc);
            c.failed = true;
            return false;
        }
    }
    if (now >= c.next_poll) {
        // Counted from now rather than from the missed deadline, so a late pass is not followed by
        // a burst of reads: a poll at 10000 sets the next for 11500.
        c.next_poll = now + poll_ms;
        std::string text = desktop_text();
        // An empty read leaves last_hash alone, so a failed wl-paste followed by the same text
        // announces nothing.
        if (!text.empty() && text_hash(text) != c.last_hash) {
            c.last_hash = text_hash(text);
            CLIPRDR_FORMAT format{CF_UNICODETEXT, nullptr};
            CLIPRDR_FORMAT_LIST list{};
            list.common.msgType = CB_FORMAT_LIST;
            list.numFormats = 1;
            list.formats = &format;
            UINT rc = c.ctx->ServerFormatList(c.ctx, &list);
            std::printf("  clip: box clipboard changed \u2192 announced text to client (rc=%u)\n", rc);
        }
    }
    return true;
}

}  // namespace remote
