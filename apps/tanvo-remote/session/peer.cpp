#include <arpa/inet.h>
#include <freerdp/channels/drdynvc.h>
#include <freerdp/channels/wtsvc.h>
#include <freerdp/codec/h264.h>
#include <freerdp/codec/planar.h>
#include <freerdp/codec/rfx.h>
#include <freerdp/crypto/certificate.h>
#include <freerdp/crypto/privatekey.h>
#include <freerdp/freerdp.h>
#include <freerdp/listener.h>
#include <freerdp/peer.h>
#include <freerdp/server/rdpgfx.h>
#include <freerdp/settings.h>
#include <freerdp/update.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <winpr/ntlm.h>
#include <winpr/stream.h>
#include <winpr/synch.h>
#include <csignal>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <thread>

#include "apps/tanvo-remote/consent/consent.hpp"
#include "apps/tanvo-remote/frames/frames.hpp"
#include "apps/tanvo-remote/session/clipboard.hpp"
#include "apps/tanvo-remote/session/server.hpp"
#include "sys/files/ini.hpp"
#include "sys/files/small_file.hpp"

namespace remote {

namespace {

// A connection's sign-in place, from its first byte until its session starts or it ends;
// given up before its socket closes.
struct Place_Held {
    Server& server;
    std::uint64_t id = 0;
    Place_Held(Server& s, int fd, Origin origin, const std::string& key, std::uint64_t deadline_ms)
        : server(s), id(take_place(s, fd, origin, key, deadline_ms)) {}
    void release() {
        leave_place(server, id);
        id = 0;
    }
    ~Place_Held() { release(); }
    Place_Held(const Place_Held&) = delete;
    Place_Held& operator=(const Place_Held&) = delete;
};

Origin origin_of(Connection kind) {
    return kind == Connection::Fleet ? Origin::Relay : Origin::Outside;
}

// What one connection holds beside the library's context (which is allocated with calloc:
// the C++ members live in `Session`).
struct Session {
    Server* server = nullptr;
    Connection kind = Connection::Direct;
    Fleet_Request fleet;  // the fleet's mode and technician for this session, read at its start
    std::string host;     // the peer's address text
    std::string who;      // as the session file, the notifications and the log name the client
    std::string key;      // as the sign-in guard and the log lines of its places name it
    int fd = -1;          // its socket (the library's peer no longer names it once set up)
    bool activated = false, authed = false, session_open = false;
    // The server's one session slot, taken as the session starts (the client activated):
    // until then the connection touches neither the desktop nor another connection's
    // session, and one that signed in and went no further holds nothing. A client that signs
    // in while another's session runs is refused.
    bool holds_slot = false, refused_second = false;
    std::uint64_t stall_watch = 0;             // the session's watch for a client that takes nothing
    std::atomic<std::uint64_t> pass_since{0};  // the tick its loop's pass began, 0 while it waits
    bool consent_started = false;
    std::atomic<int> consent{0};       // 0 undecided, 1 allowed, 2 denied
    std::atomic<bool> leaving{false};  // the client went: the question is taken back
    HANDLE consent_decided = nullptr;  // set by the question's thread with its answer
    Place_Held* place = nullptr;       // let go as the session starts
    std::uint64_t sign_in_deadline_ms = 0;
    std::thread consent_thread;
    RFX_CONTEXT* rfx = nullptr;
    wStream* stream = nullptr;
    HANDLE vcm = nullptr;
    std::uint32_t frame_id = 0;
    std::vector<std::uint8_t> scaled, previous;
    // The graphics pipeline: H.264 frames once the client confirmed capabilities with AVC420.
    RdpgfxServerContext* gfx = nullptr;
    H264_CONTEXT* h264 = nullptr;
    // Planar bitmaps on the graphics surface, for a client whose pipeline takes neither
    // H.264 nor RemoteFX.
    BITMAP_PLANAR_CONTEXT* planar = nullptr;
    HANDLE gfx_evt = nullptr;
    bool gfx_opened = false, gfx_ready = false;
    BYTE gfx_dvc = 0xFF;
    std::uint16_t gfx_sid = 1;
    std::uint32_t gfx_fid = 0;
    Clipboard_Ptr clipboard;
    bool guess_made = false;  // a user name was presented for NLA
};

struct Peer_Context {
    rdpContext base;
    Session* session;
};

Session* session_of(rdpContext* c) {
    return c ? reinterpret_cast<Peer_Context*>(c)->session : nullptr;
}

thread_local Session* t_session = nullptr;

bool gfx_surface(Session* s, UINT32 w, UINT32 h);

BOOL context_new(freerdp_peer* peer, rdpContext* context) {
    auto* pc = reinterpret_cast<Peer_Context*>(context);
    pc->session = t_session;
    Session* s = pc->session;
    rdpSettings* settings = context->settings;
    s->rfx = rfx_context_new_ex(TRUE, freerdp_settings_get_uint32(settings, FreeRDP_ThreadingFlags));
    if (!s->rfx) return FALSE;
    if (!rfx_context_reset(s->rfx, static_cast<UINT32>(s->server->encoded.w),
                           static_cast<UINT32>(s->server->encoded.h)))
        return FALSE;
    (void)rfx_context_set_mode(s->rfx,
                               static_cast<RLGR_MODE>(freerdp_settings_get_uint32(settings, FreeRDP_RemoteFxRlgrMode)));
    s->stream = Stream_New(nullptr, 65536);
    if (!s->stream) return FALSE;
    s->vcm = WTSOpenServerA(reinterpret_cast<LPSTR>(peer->context));
    return s->vcm && s->vcm != INVALID_HANDLE_VALUE;
}

void context_free(freerdp_peer*, rdpContext* context) {
    Session* s = session_of(context);
    if (!s) return;
    if (s->gfx) {
        if (s->gfx_opened) (void)s->gfx->Close(s->gfx);
        rdpgfx_server_context_free(s->gfx);
    }
    if (s->h264) h264_context_free(s->h264);
    if (s->planar) freerdp_bitmap_planar_context_free(s->planar);
    s->gfx = nullptr, s->h264 = nullptr, s->planar = nullptr, s->gfx_opened = false, s->gfx_ready = false;
    if (s->vcm) WTSCloseServer(s->vcm);
    if (s->stream) Stream_Free(s->stream, TRUE);
    if (s->rfx) rfx_context_free(s->rfx);
    s->vcm = nullptr, s->stream = nullptr, s->rfx = nullptr;
}

void resize_client(freerdp_peer* peer, Session* s) {
    rdpSettings* settings = peer->context->settings;
    Size e = s->server->encoded;
    if (freerdp_settings_get_uint32(settings, FreeRDP_DesktopWidth) != UINT32(e.w) ||
        freerdp_settings_get_uint32(settings, FreeRDP_DesktopHeight) != UINT32(e.h)) {
        (void)freerdp_settings_set_uint32(settings, FreeRDP_DesktopWidth, UINT32(e.w));
        (void)freerdp_settings_set_uint32(settings, FreeRDP_DesktopHeight, UINT32(e.h));
        (void)peer->context->update->DesktopResize(peer->context);
    }
}

// The hub this machine enrolled with, as the enrolment wrote it (empty when unknown).
std::string enrolled_hub(const Paths& paths) {
    const std::string text = files::read_small_file(paths.remote + "/fleet-enrolled", 4096);
    std::string_view line = std::string_view(text).substr(0, text.find('\n'));
    return std::string(files::trim_ascii(line));
}

// False, and the client refused, while another's session holds the slot.
bool refuse_second(Session* s, bool busy) {
    if (busy && !s->refused_second) std::printf("  refusing a 2nd concurrent session (one at a time)\n");
    s->refused_second = s->refused_second || busy;
    return !s->refused_second;
}

// The session slot for the client whose session starts: its sign-in place let go, its socket
// watched for a client that takes nothing. False while another holds the slot.
bool take_slot(Session* s) {
    if (s->holds_slot) return true;
    if (s->refused_second || !refuse_second(s, s->server->busy.exchange(true))) return false;
    s->holds_slot = true;
    if (s->place) s->place->release();
    s->stall_watch = watch_session(*s->server, s->fd, s->key, &s->pass_since);
    return true;
}

void ask_consent(Session* s) {
    Server& srv = *s->server;
    Settings settings = read_settings(srv.paths.conf);
    // A fleet session's question names the hub this machine enrolled with and the technician
    // its request names: not "localhost", which any program here could be.
    const std::string question = s->kind == Connection::Fleet
                                     ? fleet_question_text(enrolled_hub(srv.paths), s->fleet.technician)
                                     : question_text(s->host);
    bool allowed = skips_question(s->kind, settings, s->fleet.mode) || ask(question, srv.consent_ms, &s->leaving);
    if (!allowed && !s->leaving.load()) std::printf("  \u2717 connection from %s denied by host\n", s->who.c_str());
    s->consent.exchange(allowed ? 1 : 2);
    if (s->consent_decided) SetEvent(s->consent_decided);
}

BOOL post_connect(freerdp_peer* peer) {
    Session* s = session_of(peer->context);
    if (!take_slot(s)) return FALSE;
    resize_client(peer, s);
    if (!rfx_context_reset(s->rfx, UINT32(s->server->encoded.w), UINT32(s->server->encoded.h))) return FALSE;
    s->activated = true;
    if (!s->consent_started) {
        s->consent_started = true;
        try {
            s->consent_thread = std::thread(ask_consent, s);
        } catch (...) {
            s->consent = 2;
        }
    }
    rdpSettings* settings = peer->context->settings;
    std::printf("  client activated: %ux%u (awaiting consent)\n",
                freerdp_settings_get_uint32(settings, FreeRDP_DesktopWidth),
                freerdp_settings_get_uint32(settings, FreeRDP_DesktopHeight));
    return TRUE;
}

BOOL activate(freerdp_peer* peer) {
    session_of(peer->context)->activated = true;
    return TRUE;
}

BOOL logon(freerdp_peer* peer, const SEC_WINNT_AUTH_IDENTITY*, BOOL) {
    Session* s = session_of(peer->context);
    s->authed = true;
    // A session that ends frees the slot within moments: a client that signs in meanwhile
    // waits for it (at most 2 s), else is refused while the other's session runs. The slot
    // itself is taken as this one's session starts.
    for (const std::uint64_t until = tick_ms() + 2000; s->server->busy.load() && tick_ms() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return refuse_second(s, s->server->busy.load());
}

SECURITY_STATUS ntlm_hash(void* client, const SEC_WINNT_AUTH_IDENTITY* identity, const SecBuffer*, const BYTE*,
                          const BYTE*, const SecBuffer*, BYTE* hash) {
    auto* peer = static_cast<freerdp_peer*>(client);
    Session* s = peer && peer->context ? session_of(peer->context) : t_session;
    if (!s) return SEC_E_LOGON_DENIED;
    s->guess_made = true;
    const Server& srv = *s->server;
    if (!srv.auth.hash || !identity || !identity->User || identity->UserLength == 0) return SEC_E_LOGON_DENIED;
    char* user =
        ConvertWCharNToUtf8Alloc(reinterpret_cast<const WCHAR*>(identity->User), identity->UserLength, nullptr);
    bool match = user && strcasecmp(user, srv.auth.user.c_str()) == 0;
    if (srv.verbose)
        std::fprintf(stderr, "tanvo-remote: NLA user '%s' (len %u) -> %s\n", user ? user : "?", identity->UserLength,
                     match ? "username ok" : "REJECT (wrong user)");
    else if (!match)
        std::fprintf(stderr, "tanvo-remote: auth rejected (wrong username)\n");
    std::free(user);
    if (!match) return SEC_E_LOGON_DENIED;
    static const WCHAR empty[1] = {0};
    const WCHAR* domain = identity->Domain ? reinterpret_cast<const WCHAR*>(identity->Domain) : empty;
    if (!NTOWFv2FromHashW(srv.auth.hash->data(), reinterpret_cast<const WCHAR*>(identity->User),
                          identity->UserLength * 2, domain, identity->Domain ? identity->DomainLength * 2 : 0, hash))
        return SEC_E_LOGON_DENIED;
    return SEC_E_OK;
}

// Input, passed on only once the person at the screen has allowed the session.
BOOL on_key(rdpInput* input, UINT16 flags, UINT8 code) {
    Session* s = session_of(input->context);
    if (!s || s->consent.load() != 1) return TRUE;
    Desktop& d = *s->server->desktop;
    auto events = key_input(input_state(d), flags, code, has_keyboard(d));
    if (events.size() == 1 && std::holds_alternative<Switch_Output>(events[0])) {
        if (switch_output(d, std::get<Switch_Output>(events[0]).direction)) {
            Server& srv = *s->server;
            Size screen = screen_size(d);
            srv.encoded = encoded_size(screen, resolve_maxh(process_env, read_settings(srv.paths.conf)));
            freerdp_peer* peer = input->context->peer;
            (void)rfx_context_reset(s->rfx, UINT32(srv.encoded.w), UINT32(srv.encoded.h));
            resize_client(peer, s);
            if (s->h264 && !h264_context_reset(s->h264, UINT32(srv.encoded.w), UINT32(srv.encoded.h)))
                s->gfx_ready = false;
            if (s->planar &&
                !freerdp_bitmap_planar_context_reset(s->planar, UINT32(srv.encoded.w), UINT32(srv.encoded.h)))
                s->gfx_ready = false;
            if (s->gfx_ready && !gfx_surface(s, UINT32(srv.encoded.w), UINT32(srv.encoded.h))) s->gfx_ready = false;
            s->previous.clear();
            const Output_Slot* c = captured(d);
            std::printf("  switched capture to %s (%dx%d, encoding %dx%d)\n",
                        c && !c->name.empty() ? c->name.c_str() : "?", screen.w, screen.h, srv.encoded.w,
                        srv.encoded.h);
        }
        return TRUE;
    }
    send_input(d, events);
    return TRUE;
}
BOOL on_unicode(rdpInput*, UINT16, UINT16) {
    return TRUE;
}
BOOL on_sync(rdpInput*, UINT32) {
    return TRUE;
}
BOOL on_mouse(rdpInput* input, UINT16 flags, UINT16 x, UINT16 y) {
    Session* s = session_of(input->context);
    if (!s || s->consent.load() != 1) return TRUE;
    Desktop& d = *s->server->desktop;
    send_input(d, pointer_input(input_state(d), pointer_geometry(d, s->server->encoded), flags, x, y));
    return TRUE;
}

// The graphics pipeline (H.264 AVC420). Until it is ready every frame goes as RemoteFX
// surface bits; without an encoder, a channel or AVC420 at the client it never is.
UINT gfx_ack(RdpgfxServerContext*, const RDPGFX_FRAME_ACKNOWLEDGE_PDU*) {
    return CHANNEL_RC_OK;
}

// Graphics reset to the encoded size with one monitor, surface `gfx_sid` made and mapped.
bool gfx_surface(Session* s, UINT32 w, UINT32 h) {
    RdpgfxServerContext* g = s->gfx;
    MONITOR_DEF monitor{0, 0, INT32(w), INT32(h), MONITOR_PRIMARY};
    RDPGFX_RESET_GRAPHICS_PDU reset{w, h, 1, &monitor};
    RDPGFX_CREATE_SURFACE_PDU create{s->gfx_sid, UINT16(w), UINT16(h), GFX_PIXEL_FORMAT_XRGB_8888};
    RDPGFX_MAP_SURFACE_TO_OUTPUT_PDU map{s->gfx_sid, 0, 0, 0};
    return g->ResetGraphics(g, &reset) == CHANNEL_RC_OK && g->CreateSurface(g, &create) == CHANNEL_RC_OK &&
           g->MapSurfaceToOutput(g, &map) == CHANNEL_RC_OK;
}

UINT gfx_caps(RdpgfxServerContext* g, const RDPGFX_CAPS_ADVERTISE_PDU* advertised) {
    auto* s = static_cast<Session*>(g->custom);
    std::vector<Gfx_Caps> offered;
    for (UINT16 i = 0; i < advertised->capsSetCount; ++i)
        offered.push_back({advertised->capsSets[i].version, advertised->capsSets[i].flags});
    int chosen = choose_caps(offered);
    if (chosen < 0) return CHANNEL_RC_OK;
    RDPGFX_CAPSET set = advertised->capsSets[chosen];
    RDPGFX_CAPS_CONFIRM_PDU confirm{&set};
    if (g->CapsConfirm(g, &confirm) != CHANNEL_RC_OK) return CHANNEL_RC_OK;
    rdpSettings* settings = g->rdpcontext->settings;
    UINT32 w = freerdp_settings_get_uint32(settings, FreeRDP_DesktopWidth);
    UINT32 h = freerdp_settings_get_uint32(settings, FreeRDP_DesktopHeight);
    if (set.flags & gfx_caps_avc_disabled) {
        // Without H.264 the pictures go as RemoteFX surface bits where the client takes
        // them; one that takes neither gets planar bitmaps on the graphics surface.
        if (freerdp_settings_get_bool(settings, FreeRDP_RemoteFxCodec)) {
            std::fprintf(stderr, "tanvo-remote: GFX client has no AVC420 \u2014 H.264 unavailable\n");
            return CHANNEL_RC_OK;
        }
        s->planar = freerdp_bitmap_planar_context_new(PLANAR_FORMAT_HEADER_RLE, w, h);
        if (!s->planar) return CHANNEL_RC_OK;
        // The graphics surface is top-down; the encoder's default is the bottom-up order of
        // the older bitmap updates, which shows the picture upside down.
        freerdp_planar_topdown_image(s->planar, TRUE);
        if (!gfx_surface(s, w, h)) return CHANNEL_RC_OK;
        s->gfx_ready = true;
        s->previous.clear();  // the new surface gets the whole picture first
        std::fprintf(stderr, "tanvo-remote: GFX client has neither H.264 nor RemoteFX \u2014 planar bitmaps (%ux%u)\n",
                     w, h);
        return CHANNEL_RC_OK;
    }
    if (!gfx_surface(s, w, h)) return CHANNEL_RC_OK;
    s->gfx_ready = true;
    std::fprintf(stderr, "tanvo-remote: GFX/H.264 AVC420 negotiated (%ux%u)\n", w, h);
    return CHANNEL_RC_OK;
}

void gfx_create(freerdp_peer* peer, Session* s) {
    s->gfx_sid = 1;
    s->gfx_dvc = 0xFF;
    s->gfx = rdpgfx_server_context_new(s->vcm);
    if (!s->gfx) {
        std::fprintf(stderr, "tanvo-remote: rdpgfx_server_context_new failed\n");
        return;
    }
    s->gfx->custom = s;
    s->gfx->rdpcontext = peer->context;
    s->gfx->CapsAdvertise = gfx_caps;
    s->gfx->FrameAcknowledge = gfx_ack;
    bool ok = s->gfx->Initialize(s->gfx, TRUE);
    s->h264 = ok ? h264_context_new(TRUE) : nullptr;
    Size e = s->server->encoded;
    ok = s->h264 && h264_context_reset(s->h264, UINT32(e.w), UINT32(e.h)) &&
         h264_context_set_option(s->h264, H264_CONTEXT_OPTION_RATECONTROL, H264_RATECONTROL_VBR) &&
         h264_context_set_option(s->h264, H264_CONTEXT_OPTION_BITRATE, 8'000'000) &&
         h264_context_set_option(s->h264, H264_CONTEXT_OPTION_FRAMERATE, 30);
    if (!ok) {
        std::fprintf(stderr, "tanvo-remote: h264 encoder unavailable \u2014 GFX will fall back to RemoteFX\n");
        if (s->h264) h264_context_free(s->h264);
        rdpgfx_server_context_free(s->gfx);
        s->h264 = nullptr, s->gfx = nullptr;
    }
}

void gfx_report(Session* s, BYTE state) {
    if (state == s->gfx_dvc) return;
    s->gfx_dvc = state;
    std::printf("  gfx: drdynvc state=%u (0xEE=not joined, 2=ready)\n", unsigned(state));
}

// One pass of the session loop: the channel opened once the dynamic-channel carrier is
// ready, then its messages (the capability exchange among them) handled.
void gfx_step(Session* s) {
    if (!s->gfx) return;
    if (!s->gfx_opened) {
        if (!s->activated) return;
        if (WTSVirtualChannelManagerIsChannelJoined(s->vcm, DRDYNVC_SVC_CHANNEL_NAME)) {
            (void)WTSVirtualChannelManagerOpen(s->vcm);
            gfx_report(s, WTSVirtualChannelManagerGetDrdynvcState(s->vcm));
            if (s->gfx_dvc == DRDYNVC_STATE_READY) {
                if (s->gfx->Open(s->gfx)) {
                    s->gfx_opened = true;
                    s->gfx_evt = rdpgfx_server_get_event_handle(s->gfx);
                    std::printf("  GFX channel opened \u2014 awaiting client caps\n");
                } else {
                    std::fprintf(stderr, "tanvo-remote: GFX open failed \u2014 using RemoteFX\n");
                    rdpgfx_server_context_free(s->gfx);
                    s->gfx = nullptr;
                    return;
                }
            }
        } else {
            gfx_report(s, 0xEE);
        }
    }
    if (!s->gfx_opened) return;
    // A client that has no graphics channel refuses it: the channel is asked about once,
    // and the session goes on with RemoteFX.
    UINT rc = rdpgfx_server_handle_messages(s->gfx);
    if (rc == CHANNEL_RC_OK || rc == ERROR_NO_DATA) return;
    std::printf("  gfx: the client has no graphics channel \u2014 using RemoteFX\n");
    (void)s->gfx->Close(s->gfx);
    rdpgfx_server_context_free(s->gfx);
    if (s->h264) h264_context_free(s->h264);
    if (s->planar) freerdp_bitmap_planar_context_free(s->planar);
    s->gfx = nullptr, s->h264 = nullptr, s->planar = nullptr, s->gfx_evt = nullptr;
    s->gfx_opened = false, s->gfx_ready = false;
}

UINT32 encoder_format(std::uint32_t shm) {
    switch (shm) {
        case 0:
            return PIXEL_FORMAT_BGRA32;
        case 0x34324241:
            return PIXEL_FORMAT_RGBA32;  // AB24
        case 0x34324258:
            return PIXEL_FORMAT_RGBX32;  // XB24
        default:
            return PIXEL_FORMAT_BGRX32;
    }
}

// The picture as sent: the capture itself, or scaled to the encoded size when its width
// differs (nullopt when the scaled buffer cannot be had: the frame is dropped).
std::optional<Picture_View> source_picture(Session* s, const Capture& c) {
    Size e = s->server->encoded;
    Picture_View pic{c.data, c.width, c.height, c.stride};
    if (e.w <= 0 || e.w == c.width) return pic;
    std::size_t need = static_cast<std::size_t>(e.w) * 4 * e.h;
    try {
        if (s->scaled.size() != need) s->scaled.assign(need, 0);
    } catch (const std::bad_alloc&) {
        s->scaled.clear();
        return std::nullopt;
    }
    downscale_4bpp(pic, s->scaled.data(), e.w, e.h);
    return Picture_View{s->scaled.data(), e.w, e.h, e.w * 4};
}

// Every frame as one H.264 picture on the graphics surface. False: end the connection.
bool send_h264(Session* s, Picture_View pic, UINT32 format) {
    RECTANGLE_16 whole{0, 0, UINT16(pic.width), UINT16(pic.height)};
    BYTE* bits = nullptr;
    UINT32 length = 0;
    RDPGFX_H264_METABLOCK meta{};
    INT32 rc = avc420_compress(s->h264, pic.data, format, UINT32(pic.stride), UINT32(pic.width), UINT32(pic.height),
                               &whole, &bits, &length, &meta);
    if (rc <= 0 || !bits || length == 0) {
        free_h264_metablock(&meta);
        return true;
    }
    RDPGFX_SURFACE_COMMAND cmd{};
    cmd.surfaceId = s->gfx_sid;
    cmd.codecId = RDPGFX_CODECID_AVC420;
    cmd.format = PIXEL_FORMAT_BGRX32;
    cmd.left = 0, cmd.top = 0, cmd.right = UINT32(pic.width), cmd.bottom = UINT32(pic.height);
    cmd.width = UINT32(pic.width), cmd.height = UINT32(pic.height);
    cmd.length = length;
    cmd.data = bits;
    // The channel writes an AVC420 command from its bitmap stream: the metablock followed by
    // the bitstream (given the metablock alone, it would send what lies after it in memory).
    RDPGFX_AVC420_BITMAP_STREAM stream{meta, length, bits};
    cmd.extra = &stream;
    RDPGFX_START_FRAME_PDU start{UINT32(tick_ms()), s->gfx_fid};
    RDPGFX_END_FRAME_PDU end{s->gfx_fid};
    UINT sent = s->gfx->SurfaceFrameCommand(s->gfx, &cmd, &start, &end);
    ++s->gfx_fid;
    free_h264_metablock(&meta);
    return sent == CHANNEL_RC_OK;
}

// The band of rows that changed as one planar bitmap on the graphics surface; nothing when
// none did. False: end the connection.
bool send_planar(Session* s, Picture_View pic, UINT32 format) {
    auto rows = changed_rows(pic, s->previous);
    if (!rows) return true;
    const UINT32 width = UINT32(pic.width), height = UINT32(rows->last - rows->first);
    const BYTE* top = pic.data + std::size_t(rows->first) * std::size_t(pic.stride);
    UINT32 length = 0;
    BYTE* bits =
        freerdp_bitmap_compress_planar(s->planar, top, format, width, height, UINT32(pic.stride), nullptr, &length);
    if (!bits || length == 0) {
        std::free(bits);
        return true;
    }
    RDPGFX_SURFACE_COMMAND cmd{};
    cmd.surfaceId = s->gfx_sid;
    cmd.codecId = RDPGFX_CODECID_PLANAR;
    cmd.format = PIXEL_FORMAT_BGRX32;
    cmd.left = 0, cmd.top = UINT32(rows->first), cmd.right = width, cmd.bottom = UINT32(rows->last);
    cmd.width = width, cmd.height = height;
    cmd.length = length;
    cmd.data = bits;
    RDPGFX_START_FRAME_PDU start{UINT32(tick_ms()), s->gfx_fid};
    RDPGFX_END_FRAME_PDU end{s->gfx_fid};
    UINT sent = s->gfx->SurfaceFrameCommand(s->gfx, &cmd, &start, &end);
    ++s->gfx_fid;
    std::free(bits);
    return sent == CHANNEL_RC_OK;
}

// The band of rows that changed as RemoteFX surface bits; nothing when none did.
bool send_remotefx(freerdp_peer* peer, Session* s, Picture_View pic, UINT32 format) {
    auto rows = changed_rows(pic, s->previous);
    if (!rows) return true;
    rdpUpdate* update = peer->context->update;
    SURFACE_FRAME_MARKER marker{};
    marker.frameAction = SURFACECMD_FRAMEACTION_BEGIN;
    marker.frameId = s->frame_id;
    (void)update->SurfaceFrameMarker(peer->context, &marker);
    Stream_SetPosition(s->stream, 0);
    rfx_context_set_pixel_format(s->rfx, format);
    RFX_RECT rect{0, UINT16(rows->first), UINT16(pic.width), UINT16(rows->last - rows->first)};
    if (!rfx_compose_message(s->rfx, s->stream, &rect, 1, pic.data, UINT32(pic.width), UINT32(pic.height),
                             UINT32(pic.stride)))
        return false;
    SURFACE_BITS_COMMAND cmd{};
    cmd.cmdType = CMDTYPE_STREAM_SURFACE_BITS;
    cmd.destLeft = 0, cmd.destTop = 0, cmd.destRight = UINT16(pic.width), cmd.destBottom = UINT16(pic.height);
    cmd.bmp.bpp = 32;
    cmd.bmp.codecID = freerdp_settings_get_uint32(peer->context->settings, FreeRDP_RemoteFxCodecId);
    cmd.bmp.width = UINT16(pic.width), cmd.bmp.height = UINT16(pic.height);
    cmd.bmp.bitmapDataLength = UINT32(Stream_GetPosition(s->stream));
    cmd.bmp.bitmapData = Stream_Buffer(s->stream);
    (void)update->SurfaceBits(peer->context, &cmd);
    marker.frameAction = SURFACECMD_FRAMEACTION_END;
    (void)update->SurfaceFrameMarker(peer->context, &marker);
    ++s->frame_id;
    return true;
}

// Sends the ready capture: H.264 or planar bitmaps once the graphics pipeline is ready, else
// RemoteFX. A client that takes no RemoteFX gets nothing until its pipeline is ready: it
// would read RemoteFX surface bits as raw pixels.
bool send_frame(freerdp_peer* peer, Session* s) {
    const Capture& c = capture(*s->server->desktop);
    auto pic = source_picture(s, c);
    if (!pic) return true;
    const UINT32 format = encoder_format(c.format);
    if (s->gfx_ready && s->planar) return send_planar(s, *pic, format);
    if (s->gfx_ready && s->h264) return send_h264(s, *pic, format);
    if (!freerdp_settings_get_bool(peer->context->settings, FreeRDP_RemoteFxCodec)) return true;
    return send_remotefx(peer, s, *pic, format);
}

// A machine without a screen gets a virtual output while a client is there.
void ensure_capturable(Server& srv, bool activated) {
    Desktop& d = *srv.desktop;
    std::uint64_t now = tick_ms();
    std::lock_guard lock(srv.effects_mutex);
    bool may = srv.virtual_output_ms == 0 || now - srv.virtual_output_ms > 1500;
    if (!may) return;
    if (has_physical_output(d) && has_virtual_output(d)) {
        comp_command("virtual-output off");
        srv.virtual_output_ms = now;
    } else if (!has_physical_output(d) && activated && !has_virtual_output(d)) {
        Size sc = screen_size(d);
        comp_command("virtual-output " + std::to_string(sc.w > 0 ? sc.w : 1920) + "x" +
                     std::to_string(sc.h > 0 ? sc.h : 1080));
        srv.virtual_output_ms = now;
    }
}

void session_loop(freerdp_peer* peer, Session* s, const std::string& key) {
    Server& srv = *s->server;
    Desktop& d = *srv.desktop;
    std::uint64_t next_capture = tick_ms() + 33, last_request = 0;
    const unsigned kicks = srv.kicks.load();
    HANDLE wayland_event = CreateFileDescriptorEventA(nullptr, FALSE, FALSE, display_fd(d), WINPR_FD_READ);
    for (;;) {
        // The deadline's thread shuts a connection down whose session has not started by
        // then; without that thread it is dropped here at the same time.
        if (!s->holds_slot && tick_ms() > s->sign_in_deadline_ms) {
            std::printf("  dropping %s: no sign-in within %lld s\n", key.c_str(), (long long)(srv.sign_in_ms / 1000));
            break;
        }
        HANDLE handles[32];
        DWORD count = peer->GetEventHandles(peer, handles, 16);
        if (count == 0) {
            std::fprintf(stderr, "tanvo-remote: GetEventHandles failed\n");
            break;
        }
        handles[count++] = WTSVirtualChannelManagerGetEventHandle(s->vcm);
        if (s->clipboard && clipboard_event(*s->clipboard)) handles[count++] = clipboard_event(*s->clipboard);
        // The desktop is this connection's only once it holds the session slot.
        if (wayland_event && s->holds_slot) handles[count++] = wayland_event;
        if (s->gfx && s->gfx_evt) handles[count++] = s->gfx_evt;
        if (s->consent_decided) handles[count++] = s->consent_decided;
        // Until the person at the screen has answered, the loop sleeps until something
        // comes: the client, a channel, the answer, or the next second's checks.
        DWORD timeout = 1000;
        if (s->activated && s->consent.load() == 1) {
            std::uint64_t now = tick_ms();
            timeout = frame_outstanding(d) ? 8 : next_capture > now ? DWORD(next_capture - now) : 0;
        }
        s->pass_since = 0;
        if (WaitForMultipleObjects(count, handles, FALSE, timeout) == WAIT_FAILED) break;
        s->pass_since = tick_ms();
        if (srv.kicks.load() != kicks || srv.stopping.load()) {
            std::printf("  client disconnected by host\n");
            break;
        }
        if (!peer->CheckFileDescriptor(peer)) break;
        if (s->refused_second) break;
        // The dynamic-channel carrier is opened by the graphics step once the client is
        // active: opened during the connection sequence it never becomes ready.
        if (!WTSVirtualChannelManagerCheckFileDescriptorEx(s->vcm, FALSE)) break;
        gfx_step(s);
        if (!s->holds_slot) continue;
        if (!pump(d)) break;
        if (outputs_changed(d)) reselect_output(d);
        ensure_capturable(srv, s->activated);
        if (!s->activated) continue;
        int consent = s->consent.load();
        if (consent == 2) {
            std::printf("  connection denied \u2014 closing\n");
            break;
        }
        if (consent == 0) continue;
        if (!s->session_open) {
            s->session_open = true;
            session_begin(srv, s->who);
        }
        // The clipboard opens only once the person at the screen has allowed the session.
        if (s->clipboard && !clipboard_step(*s->clipboard, tick_ms())) s->clipboard.reset();
        std::uint64_t now = tick_ms();
        if (frame_outstanding(d) && frame_state(d) == Capture_State::Pending && now - last_request > 500) {
            abandon_frame(d, now - last_request);
        } else if (frame_outstanding(d)) {
            Capture_State st = frame_state(d);
            if (st == Capture_State::Pending) continue;
            drop_frame(d, false);
            if (st == Capture_State::Ready && capture(d).data && !send_frame(peer, s)) break;
            continue;
        }
        if (now >= next_capture) {
            (void)request_frame(d);
            last_request = now;
            next_capture = now + 33;
        }
    }
    if (wayland_event) CloseHandle(wayland_event);
    std::printf("  client disconnected\n");
}

std::string peer_key(const Session& s) {
    return safe_host(s.kind == Connection::Fleet ? "local" : s.host, 63);
}

// Only a sign-in that carried credentials counts: a connection that stops or goes before
// them (at any stage, for any reason) is no failed sign-in.
void account(Server& srv, Session& s, bool authed, const std::string& key) {
    const Origin origin = origin_of(s.kind);
    if (authed) {
        std::lock_guard lock(srv.guard.mutex);
        guard_ok(srv.guard.guard, origin, key);
        return;
    }
    if (!s.guess_made) return;
    std::uint64_t refusal = 0;
    {
        std::lock_guard lock(srv.guard.mutex);
        refusal = guard_fail(srv.guard.guard, origin, key, tick_ms());
    }
    std::printf("  sign-in failed: %s\n", key.c_str());
    if (refusal > 0) {
        std::string who = s.kind == Connection::Fleet ? "this computer (the fleet's connection)" : key;
        std::string text = "Too many failed sign-ins from " + who + ". Refusing it for " +
                           std::to_string(refusal / 1000) + " seconds.";
        std::printf("  %s\n", text.c_str());
        notify("Remote Desktop", text);
    }
}

void peer_thread(Server* srv, freerdp_peer* peer, Connection kind) {
    Session session;
    session.server = srv;
    session.kind = kind;
    session.host = peer->hostname;
    // The fleet's mode file is read once and removed as the relay's connection comes, whether
    // or not it goes on to sign in.
    if (kind == Connection::Fleet) session.fleet = take_fleet_request(srv->paths.fleet);
    session.who = kind == Connection::Fleet ? fleet_who(enrolled_hub(srv->paths), session.fleet.technician)
                                            : safe_host(session.host, 127);
    const std::string key = peer_key(session);
    session.key = key;
    {
        std::lock_guard lock(srv->guard.mutex);
        std::uint64_t until = guard_until(srv->guard.guard, origin_of(kind), key), now = tick_ms();
        if (now < until) {
            std::printf("  refusing %s: too many failed sign-ins (another %llu s)\n", key.c_str(),
                        static_cast<unsigned long long>((until - now + 999) / 1000));
            freerdp_peer_free(peer);
            return;
        }
    }
    // Nothing is made for a connection before it speaks; from its first byte it has the
    // sign-in time to sign in, and the session slot waits for a sign-in.
    if (!first_bytes(*srv, peer->sockfd, origin_of(kind), key)) {
        freerdp_peer_free(peer);
        return;
    }
    session.sign_in_deadline_ms = tick_ms() + std::uint64_t(srv->sign_in_ms);
    session.fd = peer->sockfd;
    Place_Held place(*srv, session.fd, origin_of(kind), key, session.sign_in_deadline_ms);
    session.place = &place;
    session.consent_decided = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    t_session = &session;
    peer->ContextSize = sizeof(Peer_Context);
    peer->ContextNew = context_new;
    peer->ContextFree = context_free;
    if (!freerdp_peer_context_new(peer)) {
        place.release();
        freerdp_peer_free(peer);
        if (session.consent_decided) CloseHandle(session.consent_decided);
        return;
    }
    bool ready = false;
    rdpSettings* settings = peer->context->settings;
    rdpPrivateKey* rsa = freerdp_key_new_from_file((srv->paths.remote + "/key.pem").c_str());
    rdpCertificate* cert = freerdp_certificate_new_from_file((srv->paths.remote + "/cert.pem").c_str());
    if (!rsa || !cert) {
        std::fprintf(stderr, "tanvo-remote: cert/key load failed\n");
        if (rsa) freerdp_key_free(rsa);
        if (cert) freerdp_certificate_free(cert);
    } else {
        (void)freerdp_settings_set_pointer_len(settings, FreeRDP_RdpServerRsaKey, rsa, 1);
        (void)freerdp_settings_set_pointer_len(settings, FreeRDP_RdpServerCertificate, cert, 1);
        (void)freerdp_settings_set_bool(settings, FreeRDP_RdpSecurity, FALSE);
        (void)freerdp_settings_set_bool(settings, FreeRDP_TlsSecurity, FALSE);
        (void)freerdp_settings_set_bool(settings, FreeRDP_NlaSecurity, TRUE);
        (void)freerdp_settings_set_string(settings, FreeRDP_AuthenticationPackageList, "ntlm");
        (void)freerdp_settings_set_uint32(settings, FreeRDP_EncryptionLevel, ENCRYPTION_LEVEL_CLIENT_COMPATIBLE);
        (void)freerdp_settings_set_bool(settings, FreeRDP_RemoteFxCodec, TRUE);
        (void)freerdp_settings_set_bool(settings, FreeRDP_NSCodec, TRUE);
        (void)freerdp_settings_set_uint32(settings, FreeRDP_ColorDepth, 32);
        (void)freerdp_settings_set_uint32(settings, FreeRDP_DesktopWidth, UINT32(srv->encoded.w));
        (void)freerdp_settings_set_uint32(settings, FreeRDP_DesktopHeight, UINT32(srv->encoded.h));
        (void)freerdp_settings_set_uint32(settings, FreeRDP_MultifragMaxRequestSize, 0xFFFFFF);
        (void)freerdp_settings_set_bool(settings, FreeRDP_RefreshRect, TRUE);
        (void)freerdp_settings_set_bool(settings, FreeRDP_SurfaceCommandsEnabled, TRUE);
        (void)freerdp_settings_set_bool(settings, FreeRDP_FrameMarkerCommandEnabled, TRUE);
        (void)freerdp_settings_set_bool(settings, FreeRDP_SurfaceFrameMarkerEnabled, TRUE);
        (void)freerdp_settings_set_bool(settings, FreeRDP_SupportGraphicsPipeline, srv->graphics);
        peer->SspiNtlmHashCallback = ntlm_hash;
        peer->PostConnect = post_connect;
        peer->Activate = activate;
        peer->Logon = logon;
        peer->context->input->SynchronizeEvent = on_sync;
        peer->context->input->KeyboardEvent = on_key;
        peer->context->input->UnicodeKeyboardEvent = on_unicode;
        peer->context->input->MouseEvent = on_mouse;
        if (!peer->Initialize(peer))
            std::fprintf(stderr, "tanvo-remote: peer Initialize failed\n");
        else
            ready = true;
    }
    if (ready) {
        std::printf("  client connected: %s\n", kind == Connection::Fleet ? "(local)" : session.host.c_str());
        if (srv->graphics) gfx_create(peer, &session);
        if (srv->clipboard) session.clipboard = make_clipboard(session.vcm, peer->context);
        session_loop(peer, &session, key);
    }
    account(*srv, session, session.authed || peer->authenticated, key);
    place.release();
    unwatch_session(*srv, session.stall_watch);

    // A question still open is taken back: the client that it was about has gone.
    session.leaving = true;
    if (session.holds_slot) {
        Desktop& d = *srv->desktop;
        auto released = release_held(input_state(d));
        if (!released.empty()) {
            send_input(d, released);
            std::printf("  let go of what the client was still holding down\n");
        }
        {
            std::lock_guard lock(srv->effects_mutex);
            if (has_virtual_output(d)) comp_command("virtual-output off");
            srv->virtual_output_ms = 0;
        }
        drop_frame(d, true);
    }
    if (session.session_open) {
        session.session_open = false;
        session_end(*srv);
    }
    // The slot is free once the desktop and the session's effects are let go: the next
    // client does not wait for the rest of this connection's teardown.
    if (session.holds_slot) srv->busy = false;
    if (session.consent_thread.joinable()) session.consent_thread.join();
    session.clipboard.reset();
    peer->Close(peer);
    freerdp_peer_context_free(peer);
    freerdp_peer_free(peer);
    t_session = nullptr;
    if (session.consent_decided) CloseHandle(session.consent_decided);
}

struct Listener_Tag {
    Server* server;
    Connection kind;
};

BOOL peer_accepted(freerdp_listener* listener, freerdp_peer* peer) {
    auto* tag = static_cast<Listener_Tag*>(listener->info);
    if (tag->kind == Connection::Fleet) {
        // Only this user's relay agent may speak for the fleet.
        ucred cred{};
        socklen_t len = sizeof cred;
        if (getsockopt(peer->sockfd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != geteuid()) {
            std::printf("  refusing a local connection of another user (uid %u)\n", unsigned(cred.uid));
            freerdp_peer_free(peer);
            return TRUE;
        }
    }
    try {
        std::thread(peer_thread, tag->server, peer, tag->kind).detach();
    } catch (...) {
        return FALSE;
    }
    return TRUE;
}

// SIGUSR1 kicks the session; SIGTERM and SIGINT end the process. False: stop serving.
bool take_signals(Server& s, int fd) {
    signalfd_siginfo info{};
    while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGUSR1) {
            s.kicks.fetch_add(1);
        } else {
            s.stopping = true;
            return false;
        }
    }
    return true;
}

}  // namespace

int run_listener(Server& s, int signals) {
    freerdp_listener* tcp = freerdp_listener_new();
    freerdp_listener* local = freerdp_listener_new();
    if (!tcp || !local) {
        std::fprintf(stderr, "tanvo-remote: listener_new failed\n");
        return 4;
    }
    Listener_Tag tcp_tag{&s, Connection::Direct}, local_tag{&s, Connection::Fleet};
    tcp->info = &tcp_tag;
    tcp->PeerAccepted = peer_accepted;
    local->info = &local_tag;
    local->PeerAccepted = peer_accepted;
    const bool everywhere = read_settings(s.paths.conf).enabled;
    const char* address = everywhere ? nullptr : "127.0.0.1";
    if (!tcp->Open(tcp, address, UINT16(s.options.port))) {
        std::fprintf(stderr, "tanvo-remote: stopped serving: cannot listen on :%d\n", s.options.port);
        freerdp_listener_free(tcp);
        freerdp_listener_free(local);
        return 7;
    }
    bool local_open = false;
    if (!s.paths.socket.empty()) {
        ::unlink(s.paths.socket.c_str());
        mode_t old = ::umask(077);
        local_open = local->OpenLocal(local, s.paths.socket.c_str());
        ::umask(old);
        if (local_open)
            ::chmod(s.paths.socket.c_str(), 0600);
        else
            std::fprintf(stderr,
                         "tanvo-remote: cannot make the relay socket %s \u2014 the relay agent's sessions cannot "
                         "come; serving direct clients only\n",
                         s.paths.socket.c_str());
    }
    std::printf("  listening on %s:%d (peer API, GFX/H.264 or RemoteFX SurfaceBits, %s) \u2014 connect an RDP client\n",
                everywhere ? "0.0.0.0" : "127.0.0.1", s.options.port, "NLA+TLS");
    if (local_open) std::printf("  relay socket %s\n", s.paths.socket.c_str());
    HANDLE signal_event = CreateFileDescriptorEventA(nullptr, FALSE, FALSE, signals, WINPR_FD_READ);
    // Why serving stopped; empty at SIGTERM or SIGINT.
    std::string failure;
    // A connection that could not be taken for want of descriptors or memory, or that went
    // before it was taken, leaves the listener as it was: it is said once for each run of
    // such failures, and the loop pauses a moment so as not to spin on what waits.
    bool short_of = false;
    auto check = [&](freerdp_listener* l, const char* which) {
        errno = 0;
        if (l->CheckFileDescriptor(l)) {
            short_of = false;
            return true;
        }
        const int e = errno;
        if (e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM || e == ECONNABORTED || e == EPROTO ||
            e == EINTR || e == EPERM) {
            if (!short_of)
                std::fprintf(stderr, "tanvo-remote: cannot take a connection on the %s (%s) \u2014 still listening\n",
                             which, std::strerror(e));
            short_of = true;
            ::usleep(100'000);
            return true;
        }
        failure = std::string("taking a connection on the ") + which + " failed" +
                  (e ? std::string(" (") + std::strerror(e) + ")" : std::string());
        return false;
    };
    for (;;) {
        HANDLE handles[65];
        DWORD count = tcp->GetEventHandles(tcp, handles, 32);
        if (count == 0) {
            failure = "the listener has no events to wait on";
            break;
        }
        if (local_open) count += local->GetEventHandles(local, handles + count, 32);
        handles[count++] = signal_event;
        if (WaitForMultipleObjects(count, handles, FALSE, INFINITE) == WAIT_FAILED) {
            failure = "waiting for connections failed";
            break;
        }
        if (!take_signals(s, signals)) break;
        if (!check(tcp, "TCP port")) break;
        if (local_open && !check(local, "relay socket")) break;
    }
    CloseHandle(signal_event);
    tcp->Close(tcp);
    if (local_open) {
        local->Close(local);
        ::unlink(s.paths.socket.c_str());
    }
    freerdp_listener_free(tcp);
    freerdp_listener_free(local);
    end_effects(s);
    if (failure.empty()) return 0;
    std::fprintf(stderr, "tanvo-remote: stopped serving: %s\n", failure.c_str());
    return 7;
}

int run_hub(Server& s, int signals) {
    std::printf("  --hub %s: reverse-connect mode (%s) \u2014 dialling OUT, no inbound port\n", s.options.hub.c_str(),
                "NLA+TLS");
    std::thread dialler([&s] {
        Hub_Address a = split_hub(s.options.hub);
        while (!s.stopping.load()) {
            addrinfo hints{};
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            int rc = getaddrinfo(a.host.c_str(), a.service.c_str(), &hints, &found);
            if (rc != 0) {
                std::fprintf(stderr, "tanvo-remote: --hub resolve %s:%s: %s\n", a.host.c_str(), a.service.c_str(),
                             gai_strerror(rc));
                std::this_thread::sleep_for(std::chrono::seconds(2));
                continue;
            }
            int fd = -1;
            for (addrinfo* p = found; p && fd < 0; p = p->ai_next) {
                fd = ::socket(p->ai_family, p->ai_socktype | SOCK_CLOEXEC, p->ai_protocol);
                if (fd >= 0 && ::connect(fd, p->ai_addr, p->ai_addrlen) != 0) {
                    ::close(fd);
                    fd = -1;
                }
            }
            freeaddrinfo(found);
            if (fd < 0) {
                std::fprintf(stderr, "tanvo-remote: --hub connect to %s:%s failed\n", a.host.c_str(),
                             a.service.c_str());
                std::this_thread::sleep_for(std::chrono::seconds(2));
                continue;
            }
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::printf("  connected to hub %s \u2014 serving an RDP peer over the relay\n", s.options.hub.c_str());
            freerdp_peer* peer = freerdp_peer_new(fd);
            if (!peer) {
                ::close(fd);
                std::this_thread::sleep_for(std::chrono::seconds(2));
                continue;
            }
            peer_thread(&s, peer, Connection::Direct);
            std::printf("  hub session ended \u2014 redialling\n");
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    });
    dialler.detach();
    for (;;) {
        pollfd p{signals, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) {
            std::fprintf(stderr, "tanvo-remote: stopped serving: waiting for signals failed (%s)\n",
                         std::strerror(errno));
            end_effects(s);
            return 7;
        }
        if (!take_signals(s, signals)) break;
    }
    end_effects(s);
    return 0;
}

}  // namespace remote
