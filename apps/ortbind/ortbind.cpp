/*
 * Finds ONNX Runtime with dlopen and wraps its C function table for the helpers. `start` fills a
 * Runtime that the later calls take by reference: `load` makes a session, `tensor_over` wraps a
 * buffer as a value and `read_floats` looks into a value. The OrtStatus results of the runtime
 * calls go through `failed`, which prints and frees them, so `api` has to be set before the first
 * such call. `finish` comes last, once sessions and values have been released through the same
 * table.
 */
#include "apps/ortbind/ortbind.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace ortbind {

std::vector<std::string> library_candidates(const char* override_path) {
    std::vector<std::string> names;
    // An override goes in front of the standard names without replacing them: five entries with
    // it, four without, so a path that doesn't open still leaves the usual search.
    if (override_path && *override_path) names.emplace_back(override_path);
    names.emplace_back(runtime_soname);
    names.emplace_back("libonnxruntime.so.1.21");
    names.emplace_back("libonnxruntime.so.1");
    names.emplace_back("libonnxruntime.so");
    return names;
}

std::optional<Library> open_first(std::span<const std::string> candidates) {
    for (const std::string& name : candidates) {
        // RTLD_NOW makes a library with unresolved symbols fail here, where the next name can
        // still be tried, instead of at some later call. The search ends at the first library that
        // opens, whether or not it turns out to be the runtime.
        if (void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) return Library{h, name};
    }
    return std::nullopt;
}

const OrtApi* api_of(void* handle, std::uint32_t version) {
    using Get_Base = const OrtApiBase* (*)();
    auto* get_base = reinterpret_cast<Get_Base>(dlsym(handle, "OrtGetApiBase"));
    // A library that opened but lacks the symbol is caught here, before the cast pointer is
    // called.
    if (!get_base) return nullptr;
    const OrtApiBase* base = get_base();
    return base && base->GetApi ? base->GetApi(version) : nullptr;
}

std::string_view name(Start_Error e) {
    switch (e) {
        case Start_Error::Not_Installed:
            return "not installed";
        case Start_Error::Not_Started:
            return "not started";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new one is added.
    return "?";
}

std::expected<Runtime, Start_Error> start(std::string_view program) {
    const auto candidates = library_candidates(std::getenv("TQ_ORT_LIB"));
    const auto lib = open_first(candidates);
    if (!lib) return std::unexpected(Start_Error::Not_Installed);
    Runtime rt;
    rt.program = std::string(program);
    rt.library = lib->name;
    rt.api = api_of(lib->handle, api_version);
    // The search isn't resumed here: a library that opened without a usable table counts as not
    // installed, even if a later candidate would have served.
    if (!rt.api) return std::unexpected(Start_Error::Not_Installed);
    if (failed(rt, rt.api->CreateEnv(ORT_LOGGING_LEVEL_ERROR, rt.program.c_str(), &rt.env)))
        return std::unexpected(Start_Error::Not_Started);
    if (failed(rt, rt.api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &rt.cpu))) {
        // Runtime has no destructor and `rt` is dropped on this path, so the environment made just
        // above must be released by hand.
        rt.api->ReleaseEnv(rt.env);
        return std::unexpected(Start_Error::Not_Started);
    }
    return rt;
}

// The cleared pointers let a second call on the same object find nothing to release. A copy of the
// Runtime keeps its own pointers, so only one copy may be finished.
void finish(Runtime& rt) {
    if (!rt.api) return;
    if (rt.cpu) rt.api->ReleaseMemoryInfo(rt.cpu);
    if (rt.env) rt.api->ReleaseEnv(rt.env);
    rt.cpu = nullptr;
    rt.env = nullptr;
}

bool failed(const Runtime& rt, OrtStatus* status) {
    if (!status) return false;
    // The message text belongs to the status, so it must be printed before the status is released.
    std::fprintf(stderr, "%s: %s\n", rt.program.c_str(), rt.api->GetErrorMessage(status));
    rt.api->ReleaseStatus(status);
    return true;
}

namespace {

// Standard error pointed at /dev/null while it lives, put back after; left as it is when
// either descriptor can't be had.
struct Quiet_Stderr {
    int saved = -1;
    Quiet_Stderr() {
        const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null_fd < 0) return;
        // Text already buffered belongs to the real standard error, so it is flushed before the
        // descriptor changes.
        std::fflush(stderr);
        // The copy takes the lowest free descriptor from 3 up, so it can't land on a standard
        // stream, and a program started meanwhile doesn't inherit it.
        saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (saved >= 0 && dup2(null_fd, STDERR_FILENO) < 0) {
            close(saved);
            // Back to -1, the mark that nothing was redirected, so the destructor doesn't restore
            // from a closed descriptor.
            saved = -1;
        }
        close(null_fd);
    }
    ~Quiet_Stderr() {
        if (saved < 0) return;
        // Anything still buffered was written during the quiet time and must drain into /dev/null
        // before the old descriptor returns.
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    Quiet_Stderr(const Quiet_Stderr&) = delete;
    Quiet_Stderr& operator=(const Quiet_Stderr&) = delete;
};

}  // namespace

OrtSession* load(const Runtime& rt, const std::string& path, const Session_Options& options) {
    OrtSessionOptions* opts = nullptr;
    OrtSession* session = nullptr;
    OrtStatus* status = nullptr;
    {
        // Descriptor 2 belongs to the whole process, so other threads' diagnostics vanish too
        // until this block ends. The status is carried out of the block so that `failed` prints it
        // on the restored standard error.
        Quiet_Stderr quiet;
        status = rt.api->CreateSessionOptions(&opts);
        // Each step runs only while the status is null, so the first failure is the one reported
        // and no later call overwrites it.
        if (!status) status = rt.api->SetSessionGraphOptimizationLevel(opts, ORT_ENABLE_ALL);
        if (!status && options.intra_threads > 0) status = rt.api->SetIntraOpNumThreads(opts, options.intra_threads);
        if (!status && options.inter_threads > 0) status = rt.api->SetInterOpNumThreads(opts, options.inter_threads);
        if (!status) status = rt.api->CreateSession(rt.env, path.c_str(), opts, &session);
    }
    if (opts) rt.api->ReleaseSessionOptions(opts);
    if (failed(rt, status)) return nullptr;
    return session;
}

OrtValue* tensor_over(const Runtime& rt, float* data, std::size_t count, std::span<const std::int64_t> shape) {
    OrtValue* value = nullptr;
    // `count` is in floats and the call wants bytes: 12 floats are passed as 48.
    if (failed(rt, rt.api->CreateTensorWithDataAsOrtValue(rt.cpu, data, count * sizeof(float), shape.data(),
                                                          shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &value)))
        return nullptr;
    return value;
}

void release(const Runtime& rt, OrtValue* value) {
    if (value) rt.api->ReleaseValue(value);
}

std::optional<Float_Tensor> read_floats(const Runtime& rt, OrtValue* value) {
    if (!value) return std::nullopt;
    OrtTensorTypeAndShapeInfo* info = nullptr;
    if (failed(rt, rt.api->GetTensorTypeAndShape(value, &info))) return std::nullopt;
    Float_Tensor t;
    ONNXTensorElementDataType type{};
    // The rank is checked against the eight slots of `dims` before GetDimensions writes that many
    // entries; a rank of 9 stops the chain there.
    bool ok = !failed(rt, rt.api->GetTensorElementType(info, &type)) &&
              !failed(rt, rt.api->GetDimensionsCount(info, &t.rank)) && t.rank <= t.dims.size() &&
              !failed(rt, rt.api->GetDimensions(info, t.dims.data(), t.rank)) &&
              !failed(rt, rt.api->GetTensorShapeElementCount(info, &t.count));
    // Released before the outcome is looked at, so the success and failure paths share this one
    // call.
    rt.api->ReleaseTensorTypeAndShapeInfo(info);
    if (ok && type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
        std::fprintf(stderr, "%s: a model's output is not 32-bit floats\n", rt.program.c_str());
        ok = false;
    }
    void* data = nullptr;
    if (!ok || failed(rt, rt.api->GetTensorMutableData(value, &data))) return std::nullopt;
    // The pointer leads into the value's own storage, so the result may be read only while `value`
    // lives.
    t.data = static_cast<const float*>(data);
    if (!t.data) t.count = 0;
    return t;
}

Run_Values::~Run_Values() {
    for (std::size_t i = 0; i < count; ++i) release(*rt, held[i]);
}

OrtValue* Run_Values::keep(OrtValue* v) {
    // A null takes no slot, so the indexes for `let_go` count only the values that were really
    // made.
    if (v && count < held.size()) held[count++] = v;
    return v;
}

OrtValue* Run_Values::let_go(std::size_t index) {
    OrtValue* v = held[index];
    // The emptied slot stays counted, so other indexes don't shift, and the destructor passes over
    // it because `release` ignores null.
    held[index] = nullptr;
    return v;
}

}  // namespace ortbind
