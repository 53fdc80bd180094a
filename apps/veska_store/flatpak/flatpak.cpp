/*
 * Runs Flatpak transactions through libflatpak, whose functions are looked up at run time, so the
 * program also starts where the library is absent. A run holds a lock from start to end, builds a
 * transaction for the user or system installation and connects handlers that share one context on
 * its stack. Those handlers turn the library's signals into weights and percentages for the
 * caller's callback. The outcome is a plain return code, which the last function maps to a result
 * and a message.
 */
#include "apps/veska_store/flatpak/flatpak.hpp"

#include <dlfcn.h>
#include <flatpak.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "apps/veska_store/flatpak/progress.hpp"

namespace veska_store {

namespace {

// Every libflatpak function called through `fp` has to be listed here. The list is expanded twice,
// once into typed pointer members and once into the symbol lookups, so the two cannot drift apart.
#define FP_FUNCS(X)                                          \
    X(flatpak_installation_new_user)                         \
    X(flatpak_installation_new_system)                       \
    X(flatpak_transaction_new_for_installation)              \
    X(flatpak_transaction_add_install)                       \
    X(flatpak_transaction_add_uninstall)                     \
    X(flatpak_transaction_add_update)                        \
    X(flatpak_transaction_run)                               \
    X(flatpak_transaction_set_no_interaction)                \
    X(flatpak_transaction_get_operations)                    \
    X(flatpak_transaction_operation_get_download_size)       \
    X(flatpak_transaction_operation_get_ref)                 \
    X(flatpak_transaction_progress_get_progress)             \
    X(flatpak_transaction_progress_set_update_frequency)     \
    X(flatpak_installation_list_installed_refs_for_update)   \
    X(flatpak_ref_format_ref)

// A non-null handle means that every pointer below it has been resolved.
struct Fp_Lib {
    void* handle = nullptr;
#define X(name) decltype(&::name) name = nullptr;
    FP_FUNCS(X)
#undef X
};

Fp_Lib fp;
// Guards the loading of `fp`. Once filled, the table is not changed again, so the calls through it
// take no lock.
std::mutex fp_lock;
// One transaction at a time in the process: `g_cancel` names the one in flight.
std::mutex run_lock;
std::atomic<GCancellable*> g_cancel{nullptr};

// Returns 1 once the library is usable. A failure is not remembered, so the next call tries again;
// the environment variable has no effect after a successful load.
int fp_open() {
    std::lock_guard hold(fp_lock);
    if (fp.handle) return 1;
    if (std::getenv("TANVO_STORE_NO_LIBFLATPAK")) return 0;
    void* h = ::dlopen("libflatpak.so.0", RTLD_NOW);
    if (!h) return 0;
    Fp_Lib lib;
    bool ok = true;
#define X(name)                                                               \
    lib.name = reinterpret_cast<decltype(&::name)>(::dlsym(h, #name));        \
    ok = ok && lib.name != nullptr;
    FP_FUNCS(X)
#undef X
    if (!ok) {
        ::dlclose(h);
        return 0;
    }
    lib.handle = h;
    // Copied over only when complete, so a library that lacks one symbol leaves `fp` empty instead
    // of half filled.
    fp = lib;
    return 1;
}

// State of one run, handed to the signal handlers as their data. `ops` and the weights share their
// index: operation i weighs w.sizes[i]. The pointers in `ops` are borrowed from the transaction.
struct Fp_Ctx {
    Fp_Progress cb = nullptr;
    void* data = nullptr;
    FlatpakTransactionOperation* ops[FP_MAX_OPS] = {};
    Fp_Weights w;
    char err[512] = {};
};

void call(Fp_Ctx* c, int percent, const char* text) {
    if (c->cb) c->cb(c->data, percent, text ? text : "");
}

// Gives -1 for an operation beyond the first FP_MAX_OPS; the progress code then counts finished
// weight only.
int index_of(Fp_Ctx* c, FlatpakTransactionOperation* op) {
    for (int i = 0; i < c->w.n_ops; ++i)
        if (c->ops[i] == op) return i;
    return -1;
}

void report(Fp_Ctx* c, int percent) {
    // `current` is -1 between operations, so it must be checked before it indexes `ops`.
    bool valid = c->w.current >= 0 && c->w.current < c->w.n_ops;
    int p = fp_report(c->w, percent);
    call(c, p, valid ? fp.flatpak_transaction_operation_get_ref(c->ops[c->w.current]) : "");
}

// Runs when the operations are known but not yet started, which is when they can be weighed.
// Returning TRUE lets the transaction go on.
gboolean on_ready(FlatpakTransaction* t, gpointer data) {
    auto* c = static_cast<Fp_Ctx*>(data);
    GList* list = fp.flatpak_transaction_get_operations(t);
    std::vector<std::uint64_t> sizes;
    bool locale[FP_MAX_OPS] = {};
    int n = 0;
    // Stops at FP_MAX_OPS so that `ops` and `locale` are not overrun.
    for (GList* l = list; l && n < FP_MAX_OPS; l = l->next, ++n) {
        auto* op = static_cast<FlatpakTransactionOperation*>(l->data);
        c->ops[n] = op;
        sizes.push_back(fp.flatpak_transaction_operation_get_download_size(op));
        const char* ref = fp.flatpak_transaction_operation_get_ref(op);
        // Matches refs such as "runtime/org.x.App.Locale/x86_64/stable", which are given no
        // download weight of their own.
        locale[n] = ref && std::strstr(ref, ".Locale/");
    }
    fp_weigh(c->w, sizes, std::span<const bool>(locale, static_cast<std::size_t>(n)));
    // The list holds references to the operations; the transaction keeps its own.
    g_list_free_full(list, g_object_unref);
    report(c, 0);
    return TRUE;
}

void on_progress_changed(FlatpakTransactionProgress* p, gpointer data) {
    report(static_cast<Fp_Ctx*>(data), fp.flatpak_transaction_progress_get_progress(p));
}

void on_new_operation(FlatpakTransaction*, FlatpakTransactionOperation* op, FlatpakTransactionProgress* p,
                      gpointer data) {
    auto* c = static_cast<Fp_Ctx*>(data);
    c->w.current = index_of(c, op);
    // Each operation brings its own progress object, so the handler is connected anew each time.
    g_signal_connect(p, "changed", G_CALLBACK(on_progress_changed), c);
    fp.flatpak_transaction_progress_set_update_frequency(p, 250);
    // Passes the new ref on at once, before its first progress change.
    report(c, 0);
}

void on_operation_done(FlatpakTransaction*, FlatpakTransactionOperation*, const char*, FlatpakTransactionResult,
                       gpointer data) {
    auto* c = static_cast<Fp_Ctx*>(data);
    call(c, fp_operation_done(c->w), "");
}

// A non-fatal error lets the transaction continue. A fatal one stops it, and is kept as "ref:
// message" because that says more than the error the run returns.
gboolean on_operation_error(FlatpakTransaction*, FlatpakTransactionOperation* op, GError* error,
                            FlatpakTransactionErrorDetails details, gpointer data) {
    auto* c = static_cast<Fp_Ctx*>(data);
    if (details & FLATPAK_TRANSACTION_ERROR_DETAILS_NON_FATAL) return TRUE;
    const char* ref = fp.flatpak_transaction_operation_get_ref(op);
    std::snprintf(c->err, sizeof c->err, "%s: %s", ref ? ref : "", error ? error->message : "failed");
    return FALSE;
}

// Picks the index of "flathub", or the first remote when it is not offered: {"other", "flathub"}
// gives 1, {"other"} gives 0. An empty list is declined with -1.
int on_choose_remote(FlatpakTransaction*, const char*, const char*, const char* const* remotes, gpointer) {
    if (!remotes || !remotes[0]) return -1;
    for (int i = 0; remotes[i]; ++i)
        if (std::strcmp(remotes[i], "flathub") == 0) return i;
    return 0;
}

// Declines, so a transaction does not add remotes by itself.
gboolean on_add_new_remote(FlatpakTransaction*, FlatpakTransactionRemoteReason, const char*, const char*, const char*,
                           gpointer) {
    return FALSE;
}

// Declines to swap an end-of-life ref for its suggested successor.
gboolean on_rebase(FlatpakTransaction*, const char*, const char*, const char*, const char*, const char**, gpointer) {
    return FALSE;
}

}  // namespace

int zvo_flatpak_available() { return fp_open(); }

// Does nothing when no transaction is in flight. A run still waiting for the lock has no
// cancellable yet and is not affected.
void zvo_flatpak_cancel() {
    if (GCancellable* c = g_cancel.load()) g_cancellable_cancel(c);
}

int zvo_flatpak_run(int kind, const char* remote, const char* ref, int user, Fp_Progress cb, void* data, char* msg,
                    int msg_size) {
    // Emptied first, so that the outcomes without a reason leave an empty string.
    if (msg && msg_size > 0) msg[0] = '\0';
    if (!fp_open()) return -2;
    std::lock_guard one(run_lock);
    Fp_Ctx ctx;
    ctx.cb = cb;
    ctx.data = data;
    GCancellable* cancel = g_cancellable_new();
    g_cancel.store(cancel);
    GError* error = nullptr;
    FlatpakInstallation* inst = nullptr;
    FlatpakTransaction* t = nullptr;
    int rc = -1;
    bool ok = false;
    inst = user ? fp.flatpak_installation_new_user(cancel, &error) : fp.flatpak_installation_new_system(cancel, &error);
    if (inst) t = fp.flatpak_transaction_new_for_installation(inst, cancel, &error);
    if (t) {
        fp.flatpak_transaction_set_no_interaction(t, TRUE);
        g_signal_connect(t, "ready", G_CALLBACK(on_ready), &ctx);
        g_signal_connect(t, "new-operation", G_CALLBACK(on_new_operation), &ctx);
        g_signal_connect(t, "operation-done", G_CALLBACK(on_operation_done), &ctx);
        g_signal_connect(t, "operation-error", G_CALLBACK(on_operation_error), &ctx);
        g_signal_connect(t, "choose-remote-for-ref", G_CALLBACK(on_choose_remote), &ctx);
        g_signal_connect(t, "add-new-remote", G_CALLBACK(on_add_new_remote), &ctx);
        g_signal_connect(t, "end-of-lifed-with-rebase", G_CALLBACK(on_rebase), &ctx);
        bool added = false, nothing = false;
        // The numbers are the values of Fp_Kind and must stay in step with it. `remote` matters
        // for an install only; an unknown kind adds nothing and ends as failed.
        switch (kind) {
        case 0: added = fp.flatpak_transaction_add_install(t, remote, ref, nullptr, &error); break;
        case 1: added = fp.flatpak_transaction_add_uninstall(t, ref, &error); break;
        case 2: added = fp.flatpak_transaction_add_update(t, ref, nullptr, nullptr, &error); break;
        case 3: {
            GPtrArray* refs = fp.flatpak_installation_list_installed_refs_for_update(inst, cancel, &error);
            if (refs) {
                added = true;
                // Nothing to update counts as success, and the transaction is then not run.
                nothing = refs->len == 0;
                for (guint i = 0; i < refs->len && added; ++i) {
                    char* r = fp.flatpak_ref_format_ref(static_cast<FlatpakRef*>(g_ptr_array_index(refs, i)));
                    added = fp.flatpak_transaction_add_update(t, r, nullptr, nullptr, &error);
                    g_free(r);
                }
                g_ptr_array_unref(refs);
            }
            break;
        }
        default: break;
        }
        if (added && nothing) {
            call(&ctx, 100, "");
            rc = 0;
            ok = true;
        } else if (added && fp.flatpak_transaction_run(t, cancel, &error)) {
            call(&ctx, 100, "");
            rc = 0;
            ok = true;
        }
    }
    if (!ok) {
        // Tested before the error, because a cancelled call reports an error too and would
        // otherwise pass for a failure.
        if (g_cancellable_is_cancelled(cancel)) {
            rc = -3;
        } else {
            // The handler's text wins, then the library's error, then an empty reason.
            const char* why = ctx.err[0] ? ctx.err : error ? error->message : "";
            if (msg && msg_size > 0) std::snprintf(msg, static_cast<std::size_t>(msg_size), "%s", why);
            rc = -1;
        }
    }
    if (error) g_error_free(error);
    if (t) g_object_unref(t);
    if (inst) g_object_unref(inst);
    // Cleared before the reference is dropped, so that a later cancel finds null.
    g_cancel.store(nullptr);
    g_object_unref(cancel);
    return rc;
}

std::string_view fp_result_name(Fp_Result r) {
    switch (r) {
    case Fp_Result::Done: return "Done";
    case Fp_Result::Failed: return "Failed";
    case Fp_Result::No_Flatpak: return "No_Flatpak";
    case Fp_Result::Cancelled: return "Cancelled";
    }
    return "Failed";
}

Fp_Outcome flatpak_run(Fp_Kind kind, std::string_view ref, bool user, Fp_Progress cb, void* data) {
    // A string_view need not end in a zero byte, which the C interface relies on.
    std::string r(ref);
    char msg[512];
    int rc = zvo_flatpak_run(static_cast<int>(kind), "flathub", r.c_str(), user ? 1 : 0, cb, data, msg, sizeof msg);
    switch (rc) {
    case -3: return {Fp_Result::Cancelled, {}};
    case -2: return {Fp_Result::No_Flatpak, "Flatpak isn't installed here."};
    case 0: return {Fp_Result::Done, {}};
    default: return {Fp_Result::Failed, msg};
    }
}

}  // namespace veska_store
