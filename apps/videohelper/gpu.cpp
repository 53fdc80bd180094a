/*
 * Draws libmpv's pictures with OpenGL into buffers shared with the player, and keeps track of
 * which of them the player may still be showing. gpu_start opens the card and builds GBM, EGL, the
 * context and the renderer, each step resting on the one before; teardown releases them, both for
 * gpu_stop and for a start that failed halfway. For each picture gpu_draw takes a buffer from the
 * table, renders, and sends its id with a fence. That buffer stays busy until gpu_done is called
 * with the id, from another thread, which is why the table has a mutex.
 */
#include "apps/videohelper/gpu.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
// after gl3.h, whose types it uses
#include <GLES2/gl2ext.h>
#include <fcntl.h>
#include <gbm.h>
#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "apps/videohelper/videohelper.hpp"

namespace videohelper {

// ---- Buffer bookkeeping ----

Buf* buf_choose(Buf_Table& t, int w, int h, const Buf_Ops& ops) {
    // One pass finds a free buffer of the right size, counts all of that size, busy ones included,
    // and clears out free buffers of other sizes. After a resize, old buffers still busy survive
    // this pass and go in a later one.
    Buf* pick = nullptr;
    int same = 0;
    for (Buf& b : t.bufs) {
        if (!b.used) continue;
        if (b.w == w && b.h == h) {
            ++same;
            if (!pick && !b.busy) pick = &b;
        } else if (!b.busy) {
            // The player is told to forget the id before the handles go. Resetting the entry then
            // opens it for a new buffer, even in this same call.
            ops.forget(b.id, ops.ctx);
            ops.release(b, ops.ctx);
            b = Buf{};
        }
    }
    // With three buffers of the size all busy, a fourth is made; with four busy, pick stays null.
    // It also stays null when the table has no unused entry.
    if (!pick && same < bufs_per_size) {
        for (Buf& b : t.bufs) {
            if (b.used) continue;
            // Built in a local, so a failed make leaves the table entry unused and takes no id.
            Buf made;
            if (!ops.make(made, w, h, ops.ctx)) break;
            made.used = true;
            made.busy = false;
            made.id = t.next_id++;
            made.w = w;
            made.h = h;
            b = made;
            // Announced here, before the caller can draw, so the player knows the buffer before a
            // "gpu-frame" names it.
            ops.tell(b, ops.ctx);
            pick = &b;
            break;
        }
    }
    if (pick) pick->busy = true;
    return pick;
}

// An id that matches no entry is ignored. Since ids are not reused, a late "done" for a forgotten
// buffer can't free a newer one in the same entry.
void buf_release(Buf_Table& t, int id) {
    for (Buf& b : t.bufs)
        if (b.used && b.id == id) b.busy = false;
}

void buf_free_all(Buf_Table& t, const Buf_Ops& ops) {
    for (Buf& b : t.bufs)
        if (b.used) {
            ops.release(b, ops.ctx);
            b = Buf{};
        }
}

// A plain substring search isn't enough: "EGL_EXT_image_dma_buf_import" also begins
// "EGL_EXT_image_dma_buf_import_modifiers". There the character after the match is "_", so the
// match is refused and the search goes on behind it. A null list or an empty word gives false.
bool has_word(const char* list, const char* word) {
    if (!list || !word || !*word) return false;
    std::size_t n = std::strlen(word);
    for (const char* p = list; (p = std::strstr(p, word)); p += n) {
        bool start = p == list || p[-1] == ' ';
        bool end = p[n] == 0 || p[n] == ' ';
        if (start && end) return true;
    }
    return false;
}

namespace {

// ---- GPU state (render thread; the table under its mutex) ----

int g_card = -1, g_va_card = -1;
gbm_device* g_gbm = nullptr;
EGLDisplay g_dpy = EGL_NO_DISPLAY;
EGLContext g_ctx = EGL_NO_CONTEXT;
std::uint32_t g_fourcc = 0;
// The layouts new buffers may have: those the player takes that EGL can also import as render
// targets, in the player's order. Set by gpu_start before the first buf_make.
std::vector<std::uint64_t> g_mods;
std::mutex g_bufs_mu;
Buf_Table g_bufs;

struct Target {
    GLuint tex = 0, fbo = 0;
    int w = 0, h = 0;
};
// Textures private to the helper: the scratch one takes pictures when no shared buffer is free,
// the other holds the scaled-down still until it is read back.
Target g_scratch_target, g_thumb_target;

// Extension entry points, filled by gpu_start. They are called without a null check, so gpu_start
// fails when one of them is missing.
PFNEGLCREATEIMAGEKHRPROC create_image;
PFNEGLDESTROYIMAGEKHRPROC destroy_image;
PFNGLEGLIMAGETARGETTEXTURE2DOESPROC image_texture;
PFNEGLCREATESYNCKHRPROC create_sync;
PFNEGLDESTROYSYNCKHRPROC destroy_sync;
PFNEGLDUPNATIVEFENCEFDANDROIDPROC dup_fence;
PFNEGLQUERYDMABUFMODIFIERSEXTPROC query_modifiers;

void* gpa(void*, const char* name) {
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

// Makes a GBM buffer, imports it into EGL as a DMA-BUF and wraps it in a texture and framebuffer.
// Needs the context current and g_fourcc and g_mods set. On failure it undoes the steps already
// taken and leaves `b` untouched.
bool buf_make(Buf& b, int w, int h, void*) {
    gbm_bo* bo = gbm_bo_create_with_modifiers2(g_gbm, std::uint32_t(w), std::uint32_t(h), g_fourcc, g_mods.data(),
                                               unsigned(g_mods.size()), GBM_BO_USE_RENDERING);
    if (!bo) return false;
    // The import attributes and the "buffer" message describe one plane only, so a layout with
    // more planes can't be used.
    if (gbm_bo_get_plane_count(bo) != 1) {
        gbm_bo_destroy(bo);
        return false;
    }
    int fd = gbm_bo_get_fd(bo);
    if (fd < 0) {
        gbm_bo_destroy(bo);
        return false;
    }
    std::uint64_t mod = gbm_bo_get_modifier(bo);
    // EGLint has 32 bits, so the 64-bit modifier is passed as a low and a high half.
    EGLint attrs[] = {EGL_WIDTH,
                      w,
                      EGL_HEIGHT,
                      h,
                      EGL_LINUX_DRM_FOURCC_EXT,
                      EGLint(g_fourcc),
                      EGL_DMA_BUF_PLANE0_FD_EXT,
                      fd,
                      EGL_DMA_BUF_PLANE0_OFFSET_EXT,
                      EGLint(gbm_bo_get_offset(bo, 0)),
                      EGL_DMA_BUF_PLANE0_PITCH_EXT,
                      EGLint(gbm_bo_get_stride_for_plane(bo, 0)),
                      EGL_DMA_BUF_PLANE0_MODIFIER_LO_EXT,
                      EGLint(mod & 0xffffffffu),
                      EGL_DMA_BUF_PLANE0_MODIFIER_HI_EXT,
                      EGLint(mod >> 32),
                      EGL_NONE};
    // The import doesn't take over the descriptor, so it is closed whether or not the import
    // worked; buf_tell gets a fresh one for the player.
    EGLImageKHR img = create_image(g_dpy, EGL_NO_CONTEXT, EGL_LINUX_DMA_BUF_EXT, nullptr, attrs);
    ::close(fd);
    if (img == EGL_NO_IMAGE_KHR) {
        gbm_bo_destroy(bo);
        return false;
    }
    GLuint tex = 0, fbo = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    image_texture(GL_TEXTURE_2D, img);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) {
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &tex);
        destroy_image(g_dpy, img);
        gbm_bo_destroy(bo);
        return false;
    }
    b.bo = bo;
    b.img = img;
    b.tex = tex;
    b.fbo = fbo;
    return true;
}

void buf_free(Buf& b, void*) {
    if (b.fbo) glDeleteFramebuffers(1, &b.fbo);
    if (b.tex) glDeleteTextures(1, &b.tex);
    if (b.img) destroy_image(g_dpy, b.img);
    if (b.bo) gbm_bo_destroy(static_cast<gbm_bo*>(b.bo));
}

void buf_tell(const Buf& b, void*) {
    auto* bo = static_cast<gbm_bo*>(b.bo);
    int fd = gbm_bo_get_fd(bo);
    char mod[32];
    std::snprintf(mod, sizeof mod, "0x%llx", static_cast<unsigned long long>(gbm_bo_get_modifier(bo)));
    say_fd(fd, {"buffer", num(b.id), num(b.w), num(b.h), num(g_fourcc), mod, num(gbm_bo_get_offset(bo, 0)),
                num(gbm_bo_get_stride_for_plane(bo, 0))});
}

void buf_forget(int id, void*) {
    say({"forget", num(id)});
}

constexpr Buf_Ops gpu_ops{buf_make, buf_free, buf_tell, buf_forget, nullptr};

// Gives the target storage of w × h. The same size returns at once; another size keeps the texture
// and framebuffer names and replaces only the storage. Framebuffer 0 is bound on return after a
// change.
void target(Target& t, int w, int h) {
    if (t.tex && t.w == w && t.h == h) return;
    if (!t.tex) {
        glGenTextures(1, &t.tex);
        glGenFramebuffers(1, &t.fbo);
    }
    glBindTexture(GL_TEXTURE_2D, t.tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.tex, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    t.w = w;
    t.h = h;
}

void target_free(Target& t) {
    if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
    if (t.tex) glDeleteTextures(1, &t.tex);
    t = Target{};
}

// Scales the picture to at most 640 wide and reads it into the slot as tightly packed RGBA. A 1920
// × 1080 picture becomes 640 × 360 and needs 921,600 bytes; when that is more than the slot holds,
// nothing is written or sent.
void thumb(const Buf& b, std::uint8_t* slot0, std::size_t slot_bytes) {
    int tw = b.w < 640 ? b.w : 640;
    // The product is taken in 64 bits and divided last to keep precision; a very flat picture
    // would round to 0 rows, so at least one is kept.
    int th = int(std::int64_t(b.h) * tw / b.w);
    if (th < 1) th = 1;
    if (std::uint64_t(tw) * std::uint64_t(th) * 4 > slot_bytes) return;
    target(g_thumb_target, tw, th);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, b.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_thumb_target.fbo);
    glBlitFramebuffer(0, 0, b.w, b.h, 0, 0, tw, th, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, g_thumb_target.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, tw, th, GL_RGBA, GL_UNSIGNED_BYTE, slot0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    say({"thumb", "0", num(tw), num(th), num(std::int64_t(tw) * 4)});
}

// Works from any stage of gpu_start, as each handle is checked first, and resets what it frees so
// that a second call finds nothing to do. The order matters: OpenGL objects go while the context
// is still current, then the context, the display, the GBM device under it, and the card last.
void teardown() {
    if (g_dpy != EGL_NO_DISPLAY && g_ctx != EGL_NO_CONTEXT) {
        std::lock_guard lock(g_bufs_mu);
        buf_free_all(g_bufs, gpu_ops);
        target_free(g_scratch_target);
        target_free(g_thumb_target);
        eglMakeCurrent(g_dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(g_dpy, g_ctx);
    }
    g_ctx = EGL_NO_CONTEXT;
    if (g_dpy != EGL_NO_DISPLAY) eglTerminate(g_dpy);
    g_dpy = EGL_NO_DISPLAY;
    if (g_gbm) gbm_device_destroy(g_gbm);
    g_gbm = nullptr;
    if (g_card >= 0) ::close(g_card);
    if (g_va_card >= 0) ::close(g_va_card);
    g_card = g_va_card = -1;
}

std::unexpected<std::string> fail(std::string reason) {
    teardown();
    return std::unexpected(std::move(reason));
}

template <class F>
bool look_up(F& f, const char* name) {
    f = reinterpret_cast<F>(eglGetProcAddress(name));
    return f != nullptr;
}

}  // namespace

// Every failure goes through fail, which undoes what was opened so far. The context is made
// current on the calling thread, so drawing and stopping must happen on that thread too.
std::expected<mpv_render_context*, std::string> gpu_start(mpv_handle* mpv, const Gpu_Params& p) {
    const char* node = p.node.c_str();
    g_card = ::open(node, O_RDWR | O_CLOEXEC);
    if (g_card < 0) return fail(std::string("the card ") + node + " can't be opened: " + std::strerror(errno));
    g_gbm = gbm_create_device(g_card);
    if (!g_gbm) return fail(std::string("no GBM on ") + node);
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_display) return fail("EGL can't be asked for a display on a card");
    g_dpy = get_display(EGL_PLATFORM_GBM_KHR, g_gbm, nullptr);
    if (g_dpy == EGL_NO_DISPLAY || !eglInitialize(g_dpy, nullptr, nullptr)) {
        // Cleared so that teardown doesn't terminate a display that never started.
        g_dpy = EGL_NO_DISPLAY;
        return fail(std::string("EGL won't start on ") + node);
    }
    const char* exts = eglQueryString(g_dpy, EGL_EXTENSIONS);
    for (const char* need :
         {"EGL_EXT_image_dma_buf_import", "EGL_EXT_image_dma_buf_import_modifiers", "EGL_KHR_surfaceless_context",
          "EGL_KHR_no_config_context", "EGL_ANDROID_native_fence_sync"})
        if (!has_word(exts, need)) return fail(std::string("EGL has no ") + need);
    if (!look_up(create_image, "eglCreateImageKHR") || !look_up(destroy_image, "eglDestroyImageKHR") ||
        !look_up(image_texture, "glEGLImageTargetTexture2DOES") || !look_up(create_sync, "eglCreateSyncKHR") ||
        !look_up(destroy_sync, "eglDestroySyncKHR") || !look_up(dup_fence, "eglDupNativeFenceFDANDROID") ||
        !look_up(query_modifiers, "eglQueryDmaBufModifiersEXT"))
        return fail("EGL is missing an entry point it says it has");
    EGLuint64KHR listed[128];
    EGLBoolean external[128];
    EGLint count = 0;
    if (!query_modifiers(g_dpy, EGLint(p.fourcc), 128, listed, external, &count)) count = 0;
    g_mods.clear();
    for (std::uint64_t m : p.mods) {
        // A layout marked external-only can be sampled but not drawn into as a GL_TEXTURE_2D, so
        // it is left out. If the query fails, count is 0 and no layout passes.
        for (EGLint i = 0; i < count; ++i)
            if (listed[i] == m && !external[i]) {
                g_mods.push_back(m);
                break;
            }
        if (g_mods.size() == 64) break;
    }
    if (g_mods.empty()) return fail("no buffer layout both OpenGL and the app take");
    g_fourcc = p.fourcc;
    eglBindAPI(EGL_OPENGL_ES_API);
    EGLint ctx_attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    g_ctx = eglCreateContext(g_dpy, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, ctx_attrs);
    if (g_ctx == EGL_NO_CONTEXT || !eglMakeCurrent(g_dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, g_ctx))
        return fail("no OpenGL ES 3 context");
    // A small trial buffer shows that the chosen format and layouts work from allocation to a
    // complete framebuffer, so the failure is reported now and not at the first picture.
    Buf trial;
    if (!buf_make(trial, 64, 36, nullptr)) return fail("a buffer to draw into can't be made");
    buf_free(trial, nullptr);
    // A second, separate opening of the same node, given to libmpv as its render descriptor. It
    // must stay open as long as the render context lives; gpu_stop frees that context before
    // teardown closes it.
    g_va_card = ::open(node, O_RDWR | O_CLOEXEC);
    if (g_va_card < 0)
        return fail(std::string("the card ") + node + " can't be opened again for decoding: " + std::strerror(errno));
    mpv_opengl_init_params gl{gpa, nullptr};
    mpv_opengl_drm_params_v2 drm{-1, -1, -1, nullptr, g_va_card};
    char api[] = "opengl";
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, api},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                 {MPV_RENDER_PARAM_DRM_DISPLAY_V2, &drm},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context* rc = nullptr;
    if (mpv_render_context_create(&rc, mpv, params) < 0) return fail("mpv's OpenGL renderer won't start");
    return rc;
}

void gpu_draw(mpv_render_context* rc, int w, int h, bool want_thumb, std::uint8_t* slot0, std::size_t slot_bytes) {
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) {
        w = 64;
        h = 36;
        want_thumb = false;
    }
    Buf* b;
    // A copy of the entry, so the handles can be read after the lock is let go. The busy mark
    // keeps the buffer from being freed or chosen again meanwhile.
    Buf drawn;
    {
        std::lock_guard lock(g_bufs_mu);
        b = buf_choose(g_bufs, w, h, gpu_ops);
        if (b) drawn = *b;
    }
    GLuint fbo;
    if (b) {
        fbo = drawn.fbo;
    } else {
        target(g_scratch_target, w, h);
        fbo = g_scratch_target.fbo;
    }
    mpv_opengl_fbo target_fbo{int(fbo), w, h, 0};
    // Unflipped, the top row of the picture is row 0 of the texture, so the still read back from
    // row 0 comes out top row first.
    int flip = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target_fbo},
                                 {MPV_RENDER_PARAM_FLIP_Y, &flip},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    int r = mpv_render_context_render(rc, params);
    // The picture was still rendered, into the scratch target, so libmpv moves on; the player gets
    // no message for it.
    if (!b) return;
    if (r < 0) {
        std::lock_guard lock(g_bufs_mu);
        // The player won't hear of this buffer's picture and so can't answer "done"; without this
        // it would stay busy.
        buf_release(g_bufs, drawn.id);
        return;
    }
    if (want_thumb) thumb(drawn, slot0, slot_bytes);
    int fence = -1;
    EGLSyncKHR sync = create_sync(g_dpy, EGL_SYNC_NATIVE_FENCE_ANDROID, nullptr);
    if (sync != EGL_NO_SYNC_KHR) {
        // The native fence gets a descriptor only once its command has been flushed, so the flush
        // must come between creating the sync and duplicating it.
        glFlush();
        fence = dup_fence(g_dpy, sync);
        destroy_sync(g_dpy, sync);
    }
    if (fence < 0) {
        fence = -1;
        // Without a fence the player has nothing to wait on, so the drawing is finished here
        // before the frame is announced with -1.
        glFinish();
    }
    say_fd(fence, {"gpu-frame", num(drawn.id)});
}

void gpu_done(int id) {
    std::lock_guard lock(g_bufs_mu);
    buf_release(g_bufs, id);
}

void gpu_stop(mpv_render_context* rc) {
    if (rc) mpv_render_context_free(rc);
    teardown();
}

}  // namespace videohelper
