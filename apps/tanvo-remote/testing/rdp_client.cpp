// The tests' RDP client on libfreerdp, decoding through its software gdi:
//   tanvo-remote-test-client HOST PORT USER PASSWORD [--auth-only] [--frame FILE] [--key SCANCODE]...
//                            [--click X Y] [--hold] [--stay MS] [--clip TEXT] [--silent-after-sign-in]
//                            [--gfx | --gfx-no-avc | --gfx-unanswered | --dynamic-no-gfx | --gfx-plain]
// With --gfx the graphics pipeline is offered with AVC420 (printing "gfx CODEC W H" for every
// surface command); --gfx-no-avc offers it with AVC disabled; --gfx-unanswered offers it as
// --gfx does but takes the first picture of any kind (for a server that leaves it out);
// --dynamic-no-gfx offers dynamic channels (the display channel) without the pipeline;
// --gfx-plain offers the pipeline without AVC and no RemoteFX (as xfreerdp3 /gfx does).
// With --clip the clipboard channel is used: the desktop's text, once announced, is asked
// for and printed as "clip got N HEX"; then TEXT (its "\r" and "\n" escapes read) is offered.
// A --key above 255 is the extended key of its low byte (0x137: Print Screen). With
// --silent-after-sign-in it signs in, prints "signed in" and then says nothing more for
// --stay (holding back its first message after the sign-in, the MCS Connect-Initial).
// HOST may be a Unix socket's path. Prints "connected", "frame W H" for every picture drawn
// (saving the first after the key went as a PPM to FILE), and ends 0 when it signed in (and,
// with --frame, got a picture).
#include <freerdp/client.h>
#include <freerdp/client/channels.h>
#include <freerdp/client/cliprdr.h>
#include <freerdp/client/cmdline.h>
#include <freerdp/client/rdpgfx.h>
#include <freerdp/event.h>
#include <freerdp/freerdp.h>
#include <freerdp/gdi/gdi.h>
#include <freerdp/gdi/gfx.h>
#include <freerdp/settings.h>
#include <freerdp/transport_io.h>
#include <winpr/synch.h>
#include <winpr/user.h>
#include <winpr/wlog.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Run {
    std::string frame_file;
    std::vector<int> keys;
    int click_x = -1, click_y = -1;
    bool hold = false;
    int stay_ms = 0;
    std::string clip;
    bool clip_offered = false;
    int gfx = 0;  // 0 none, 1 with AVC420, 2 with AVC disabled, 3 with AVC420 and no answer awaited,
                  // 4 dynamic channels without the pipeline, 5 the pipeline without H.264 or RemoteFX
    bool gfx_confirmed = false;
    int gfx_commands = 0;
    int frames = 0, bits = 0;
    bool sent = false, saved = false;
    int frames_after_send = 0;
};
Run run;

bool save_ppm(rdpGdi* gdi, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%u %u\n255\n", gdi->width, gdi->height);
    for (UINT32 y = 0; y < gdi->height; ++y)
        for (UINT32 x = 0; x < gdi->width; ++x) {
            const BYTE* p = gdi->primary_buffer + y * gdi->stride + x * 4;  // BGRX
            unsigned char rgb[3] = {p[2], p[1], p[0]};
            std::fwrite(rgb, 1, 3, f);
        }
    return std::fclose(f) == 0;
}

BOOL end_paint(rdpContext* context) {
    rdpGdi* gdi = context->gdi;
    ++run.frames;
    std::printf("frame %u %u\n", gdi->width, gdi->height);
    std::fflush(stdout);
    if (run.sent) ++run.frames_after_send;
    return TRUE;
}

BOOL desktop_resize(rdpContext* context) {
    std::printf("resized %u %u\n", freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopWidth),
                freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopHeight));
    return gdi_resize(context->gdi, freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopWidth),
                      freerdp_settings_get_uint32(context->settings, FreeRDP_DesktopHeight));
}

pSurfaceBits gdi_surface_bits = nullptr;
// Pictures the server sent (not the client's own first paint).
BOOL surface_bits(rdpContext* context, const SURFACE_BITS_COMMAND* cmd) {
    ++run.bits;
    std::printf("bits %u %u\n", cmd->bmp.width, cmd->bmp.height);
    std::fflush(stdout);
    return gdi_surface_bits(context, cmd);
}

BOOL post_connect(freerdp* instance) {
    if (!gdi_init(instance, PIXEL_FORMAT_BGRX32)) return FALSE;
    instance->context->update->EndPaint = end_paint;
    instance->context->update->DesktopResize = desktop_resize;
    gdi_surface_bits = instance->context->update->SurfaceBits;
    instance->context->update->SurfaceBits = surface_bits;
    return TRUE;
}

DWORD accept_certificate(freerdp*, const char*, UINT16, const char*, const char*, const char*, const char*, DWORD) {
    return 2;  // this session only
}

// The clipboard channel's client side.
UINT clip_ok(CliprdrClientContext*, const void*) { return CHANNEL_RC_OK; }
UINT clip_monitor_ready(CliprdrClientContext* c, const CLIPRDR_MONITOR_READY*) {
    CLIPRDR_GENERAL_CAPABILITY_SET general{};
    general.capabilitySetType = CB_CAPSTYPE_GENERAL;
    general.capabilitySetLength = CB_CAPSTYPE_GENERAL_LEN;
    general.version = CB_CAPS_VERSION_2;
    general.generalFlags = CB_USE_LONG_FORMAT_NAMES;
    CLIPRDR_CAPABILITIES caps{};
    caps.cCapabilitiesSets = 1;
    caps.capabilitySets = reinterpret_cast<CLIPRDR_CAPABILITY_SET*>(&general);
    (void)c->ClientCapabilities(c, &caps);
    CLIPRDR_FORMAT_LIST none{};
    none.common.msgType = CB_FORMAT_LIST;
    return c->ClientFormatList(c, &none);
}
UINT clip_server_list(CliprdrClientContext* c, const CLIPRDR_FORMAT_LIST* list) {
    CLIPRDR_FORMAT_LIST_RESPONSE ok{};
    ok.common.msgType = CB_FORMAT_LIST_RESPONSE;
    ok.common.msgFlags = CB_RESPONSE_OK;
    (void)c->ClientFormatListResponse(c, &ok);
    for (UINT32 i = 0; i < list->numFormats; ++i)
        if (list->formats[i].formatId == CF_UNICODETEXT) {
            CLIPRDR_FORMAT_DATA_REQUEST req{};
            req.common.msgType = CB_FORMAT_DATA_REQUEST;
            req.requestedFormatId = CF_UNICODETEXT;
            return c->ClientFormatDataRequest(c, &req);
        }
    return CHANNEL_RC_OK;
}
UINT clip_server_data(CliprdrClientContext* c, const CLIPRDR_FORMAT_DATA_RESPONSE* resp) {
    std::string hex;
    for (UINT32 i = 0; i < resp->common.dataLen; ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", resp->requestedFormatData[i]);
        hex += b;
    }
    std::printf("clip got %u %s\n", resp->common.dataLen, hex.c_str());
    std::fflush(stdout);
    if (!run.clip_offered) {
        run.clip_offered = true;
        CLIPRDR_FORMAT text{CF_UNICODETEXT, nullptr};
        CLIPRDR_FORMAT_LIST list{};
        list.common.msgType = CB_FORMAT_LIST;
        list.numFormats = 1;
        list.formats = &text;
        return c->ClientFormatList(c, &list);
    }
    return CHANNEL_RC_OK;
}
UINT clip_server_request(CliprdrClientContext* c, const CLIPRDR_FORMAT_DATA_REQUEST*) {
    std::vector<BYTE> wide;
    for (unsigned char ch : run.clip) wide.insert(wide.end(), {ch, 0});
    wide.insert(wide.end(), {0, 0});
    CLIPRDR_FORMAT_DATA_RESPONSE resp{};
    resp.common.msgType = CB_FORMAT_DATA_RESPONSE;
    resp.common.msgFlags = CB_RESPONSE_OK;
    resp.common.dataLen = UINT32(wide.size());
    resp.requestedFormatData = wide.data();
    std::printf("clip sent %zu\n", wide.size());
    std::fflush(stdout);
    return c->ClientFormatDataResponse(c, &resp);
}

pcRdpgfxSurfaceCommand gdi_surface_command = nullptr;
pcRdpgfxCapsConfirm gdi_caps_confirm = nullptr;
UINT caps_confirm(RdpgfxClientContext* context, const RDPGFX_CAPS_CONFIRM_PDU* confirm) {
    run.gfx_confirmed = true;
    std::printf("gfx confirmed %08x %08x\n", confirm->capsSet->version, confirm->capsSet->flags);
    std::fflush(stdout);
    const UINT rc = gdi_caps_confirm ? gdi_caps_confirm(context, confirm) : CHANNEL_RC_OK;
    // The screen is wiped white, so that a picture saved later is one that came after the
    // confirmation, not a RemoteFX picture left from before it.
    if (rdpGdi* gdi = static_cast<rdpGdi*>(context->custom); (run.gfx == 1 || run.gfx == 5) && gdi && gdi->primary_buffer)
        std::memset(gdi->primary_buffer, 0xff, std::size_t(gdi->stride) * gdi->height);
    return rc;
}
UINT surface_command(RdpgfxClientContext* context, const RDPGFX_SURFACE_COMMAND* cmd) {
    ++run.gfx_commands;
    std::printf("gfx %u %u %u\n", cmd->codecId, cmd->width, cmd->height);
    const UINT rc = gdi_surface_command(context, cmd);
    if (rc != CHANNEL_RC_OK) std::printf("gfx decoding failed %u\n", rc);
    std::fflush(stdout);
    return rc;
}

void channel_connected(void* context, const ChannelConnectedEventArgs* e) {
    if (std::strcmp(e->name, RDPGFX_DVC_CHANNEL_NAME) == 0) {
        auto* gfx = static_cast<RdpgfxClientContext*>(e->pInterface);
        if (!gdi_graphics_pipeline_init(static_cast<rdpContext*>(context)->gdi, gfx)) return;
        gdi_surface_command = gfx->SurfaceCommand;
        gfx->SurfaceCommand = surface_command;
        gdi_caps_confirm = gfx->CapsConfirm;
        gfx->CapsConfirm = caps_confirm;
        return;
    }
    if (std::strcmp(e->name, CLIPRDR_SVC_CHANNEL_NAME) != 0) return;
    auto* c = static_cast<CliprdrClientContext*>(e->pInterface);
    c->MonitorReady = clip_monitor_ready;
    c->ServerCapabilities = reinterpret_cast<pcCliprdrServerCapabilities>(clip_ok);
    c->ServerFormatList = clip_server_list;
    c->ServerFormatListResponse = reinterpret_cast<pcCliprdrServerFormatListResponse>(clip_ok);
    c->ServerFormatDataResponse = clip_server_data;
    c->ServerFormatDataRequest = clip_server_request;
}

void channel_disconnected(void* context, const ChannelDisconnectedEventArgs* e) {
    if (std::strcmp(e->name, RDPGFX_DVC_CHANNEL_NAME) == 0)
        gdi_graphics_pipeline_uninit(static_cast<rdpContext*>(context)->gdi,
                                     static_cast<RdpgfxClientContext*>(e->pInterface));
}

void post_disconnect(freerdp* instance) { gdi_free(instance); }

bool silent_after_sign_in = false;
pTransportRWFkt library_write = nullptr;
// The library's writes; the MCS Connect-Initial (TPKT, X.224 data, BER tag 0x7F65), the first
// message after the sign-in, is held back when the client is to say nothing more.
int write_pdu(rdpTransport* transport, wStream* s) {
    static constexpr BYTE connect_initial[] = {0x03, 0x00, 0, 0, 0x02, 0xF0, 0x80, 0x7F, 0x65};
    const BYTE* bytes = Stream_Buffer(s);
    bool is_connect_initial = Stream_GetPosition(s) >= sizeof connect_initial;
    for (std::size_t i = 0; is_connect_initial && i < sizeof connect_initial; ++i)
        is_connect_initial = i == 2 || i == 3 || bytes[i] == connect_initial[i];
    if (is_connect_initial && silent_after_sign_in) {
        std::printf("signed in\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(run.stay_ms));
        return -1;
    }
    return library_write(transport, s);
}

BOOL pre_connect(freerdp* instance) {
    if (silent_after_sign_in) {
        rdpTransportIo io = *freerdp_get_io_callbacks(instance->context);
        library_write = io.WritePdu;
        io.WritePdu = write_pdu;
        if (!freerdp_set_io_callbacks(instance->context, &io)) return FALSE;
    }
    if (run.clip.empty() && run.gfx == 0) return TRUE;
    // The library loads the channels' addins itself once this returns.
    return PubSub_SubscribeChannelConnected(instance->context->pubSub, channel_connected) >= 0 &&
           PubSub_SubscribeChannelDisconnected(instance->context->pubSub, channel_disconnected) >= 0;
}

BOOL client_new(freerdp* instance, rdpContext*) {
    instance->PreConnect = pre_connect;
    instance->PostConnect = post_connect;
    instance->PostDisconnect = post_disconnect;
    instance->VerifyCertificateEx = accept_certificate;
    return TRUE;
}

std::uint64_t now_ms() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s HOST PORT USER PASSWORD [options]\n", argv[0]);
        return 2;
    }
    bool auth_only = false;
    for (int i = 5; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--auth-only") auth_only = true;
        else if (a == "--silent-after-sign-in") silent_after_sign_in = true;
        else if (a == "--frame" && i + 1 < argc) run.frame_file = argv[++i];
        else if (a == "--key" && i + 1 < argc) run.keys.push_back(static_cast<int>(std::strtol(argv[++i], nullptr, 0)));
        else if (a == "--click" && i + 2 < argc) run.click_x = std::atoi(argv[++i]), run.click_y = std::atoi(argv[++i]);
        else if (a == "--hold") run.hold = true;
        else if (a == "--gfx") run.gfx = 1;
        else if (a == "--gfx-no-avc") run.gfx = 2;
        else if (a == "--gfx-unanswered") run.gfx = 3;
        else if (a == "--dynamic-no-gfx") run.gfx = 4;
        else if (a == "--gfx-plain") run.gfx = 5;
        else if (a == "--stay" && i + 1 < argc) run.stay_ms = std::atoi(argv[++i]);
        else if (a == "--clip" && i + 1 < argc) {
            std::string t = argv[++i];
            for (std::size_t k = 0; k < t.size(); ++k) {
                if (t[k] == '\\' && k + 1 < t.size() && (t[k + 1] == 'r' || t[k + 1] == 'n')) {
                    run.clip += t[++k] == 'r' ? '\r' : '\n';
                } else {
                    run.clip += t[k];
                }
            }
        }
    }
    if (!std::getenv("TEST_CLIENT_VERBOSE")) WLog_SetLogLevel(WLog_GetRoot(), WLOG_FATAL);
    RDP_CLIENT_ENTRY_POINTS ep{};
    ep.Size = sizeof ep;
    ep.Version = RDP_CLIENT_INTERFACE_VERSION;
    ep.ContextSize = sizeof(rdpClientContext);
    ep.ClientNew = client_new;
    rdpContext* context = freerdp_client_context_new(&ep);
    if (!context) return 3;
    rdpSettings* s = context->settings;
    (void)freerdp_settings_set_string(s, FreeRDP_ServerHostname, argv[1]);
    (void)freerdp_settings_set_uint32(s, FreeRDP_ServerPort, static_cast<UINT32>(std::atoi(argv[2])));
    (void)freerdp_settings_set_string(s, FreeRDP_Username, argv[3]);
    (void)freerdp_settings_set_string(s, FreeRDP_Password, argv[4]);
    (void)freerdp_settings_set_string(s, FreeRDP_Domain, "");
    (void)freerdp_settings_set_bool(s, FreeRDP_NlaSecurity, TRUE);
    (void)freerdp_settings_set_bool(s, FreeRDP_TlsSecurity, FALSE);
    (void)freerdp_settings_set_bool(s, FreeRDP_RdpSecurity, FALSE);
    (void)freerdp_settings_set_bool(s, FreeRDP_IgnoreCertificate, TRUE);
    (void)freerdp_settings_set_bool(s, FreeRDP_AuthenticationOnly, auth_only);
    (void)freerdp_settings_set_bool(s, FreeRDP_RemoteFxCodec, run.gfx != 5);
    (void)freerdp_settings_set_bool(s, FreeRDP_SurfaceCommandsEnabled, TRUE);
    (void)freerdp_settings_set_bool(s, FreeRDP_SupportGraphicsPipeline, run.gfx != 0 && run.gfx != 4);
    (void)freerdp_settings_set_bool(s, FreeRDP_GfxH264, run.gfx == 1 || run.gfx == 3);
    // Dynamic channels (the display channel) without the graphics pipeline.
    (void)freerdp_settings_set_bool(s, FreeRDP_SupportDynamicChannels, run.gfx == 4);
    (void)freerdp_settings_set_bool(s, FreeRDP_SupportDisplayControl, run.gfx == 4);
    (void)freerdp_settings_set_bool(s, FreeRDP_GfxAVC444, FALSE);
    (void)freerdp_settings_set_bool(s, FreeRDP_GfxAVC444v2, FALSE);
    (void)freerdp_settings_set_bool(s, FreeRDP_SoftwareGdi, TRUE);
    (void)freerdp_settings_set_bool(s, FreeRDP_RedirectClipboard, !run.clip.empty());
    (void)freerdp_settings_set_uint32(s, FreeRDP_ColorDepth, 32);
    (void)freerdp_settings_set_uint32(s, FreeRDP_DesktopWidth, 1024);
    (void)freerdp_settings_set_uint32(s, FreeRDP_DesktopHeight, 768);
    freerdp* instance = context->instance;
    // Signing in alone ends the connection after NLA: the library reports no error then.
    if (!freerdp_connect(instance) && !(auth_only && freerdp_get_last_error(context) == FREERDP_ERROR_SUCCESS)) {
        std::printf("connect failed 0x%08x\n", freerdp_get_last_error(context));
        freerdp_client_context_free(context);
        return 1;
    }
    std::printf("connected\n");
    std::fflush(stdout);
    if (auth_only) {
        freerdp_disconnect(instance);
        freerdp_client_context_free(context);
        return 0;
    }
    const std::uint64_t start = now_ms();
    std::uint64_t sent_at = 0;
    const std::uint64_t limit = run.stay_ms > 0 ? static_cast<std::uint64_t>(run.stay_ms) : 60'000;
    int status = 1;
    while (!freerdp_shall_disconnect_context(context)) {
        HANDLE handles[64];
        DWORD n = freerdp_get_event_handles(context, handles, 64);
        if (n == 0) break;
        WaitForMultipleObjects(n, handles, FALSE, 100);
        if (!freerdp_check_event_handles(context)) break;
        // With the graphics pipeline offered, input goes once the server answered it: after
        // an H.264 picture when AVC420 was offered, after any picture otherwise.
        const bool pictured = run.gfx == 0 || run.gfx == 3 || run.gfx == 4 ? run.bits > 0 || run.gfx_commands > 0
                              : run.gfx == 1 || run.gfx == 5 ? run.gfx_commands > 0
                                                            : run.gfx_confirmed && run.bits > 0;
        if (pictured && !run.sent) {
            rdpInput* input = context->input;
            if (run.click_x >= 0) {
                (void)freerdp_input_send_mouse_event(input, PTR_FLAGS_MOVE, UINT16(run.click_x), UINT16(run.click_y));
                (void)freerdp_input_send_mouse_event(input, PTR_FLAGS_BUTTON1 | PTR_FLAGS_DOWN, UINT16(run.click_x),
                                                     UINT16(run.click_y));
                if (!run.hold)
                    (void)freerdp_input_send_mouse_event(input, PTR_FLAGS_BUTTON1, UINT16(run.click_x),
                                                         UINT16(run.click_y));
            }
            for (int key : run.keys) {
                const UINT16 ext = key > 0xFF ? KBD_FLAGS_EXTENDED : 0;
                (void)freerdp_input_send_keyboard_event(input, ext, UINT8(key));
                if (!run.hold) (void)freerdp_input_send_keyboard_event(input, ext | KBD_FLAGS_RELEASE, UINT8(key));
            }
            std::printf("input sent\n");
            std::fflush(stdout);
            run.sent = true;
            sent_at = now_ms();
        }
        // The picture saved is one drawn a while after the input went, so that what it did shows.
        if (run.sent && !run.saved && !run.frame_file.empty() && now_ms() - sent_at > 300) {
            run.saved = save_ppm(context->gdi, run.frame_file);
            std::printf("saved %d\n", run.saved ? 1 : 0);
            std::fflush(stdout);
            status = 0;
            if (run.stay_ms == 0) break;
        }
        if (run.frame_file.empty() && run.sent && run.stay_ms == 0) {
            status = 0;
            break;
        }
        if (now_ms() - start > limit) {
            if (run.stay_ms > 0) status = run.frames > 0 ? 0 : 1;
            break;
        }
    }
    std::printf("frames %d\n", run.frames);
    freerdp_disconnect(instance);
    freerdp_client_context_free(context);
    return status;
}
