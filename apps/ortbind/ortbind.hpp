// The ONNX Runtime binding of the model helpers (tanvo-subject, tanvo-camseg). The runtime
// is opened by file name when a helper starts, never linked, so a helper without it still
// runs and says so. One environment and one CPU memory description per process; tensors
// lie over the caller's own buffers; a failed call is one line on standard error.
#pragma once

#include <onnxruntime/onnxruntime_c_api.h>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/ortbind/version.hpp"

namespace ortbind {

// The file names tried, in order: `override_path` (TQ_ORT_LIB; skipped when null or
// empty), the installed SONAME, the older one, then the unversioned names.
std::vector<std::string> library_candidates(const char* override_path);

struct Library {
    void* handle = nullptr;  // never closed
    std::string name;        // the candidate that opened
};
// The first candidate that opens with every symbol bound.
std::optional<Library> open_first(std::span<const std::string> candidates);
// The function table of `version` from an opened library; null when the library has no
// OrtGetApiBase or does not offer that version.
const OrtApi* api_of(void* handle, std::uint32_t version);

struct Runtime {
    const OrtApi* api = nullptr;
    OrtEnv* env = nullptr;
    OrtMemoryInfo* cpu = nullptr;
    std::string program;  // "tanvo-subject": the log identifier and the prefix of diagnostics
    std::string library;  // the file that was opened
};

enum class Start_Error : std::uint8_t {
    Not_Installed,  // no candidate opened, or it is not the runtime at our API version
    Not_Started,    // the environment or the memory description could not be made
};
std::string_view name(Start_Error e);

// Opens the runtime (TQ_ORT_LIB first) and makes the environment and memory description.
std::expected<Runtime, Start_Error> start(std::string_view program);
// Releases the memory description and the environment.
void finish(Runtime& rt);

// False for an empty status; otherwise "PROGRAM: MESSAGE" on standard error, the status
// released, and true.
bool failed(const Runtime& rt, OrtStatus* status);

struct Session_Options {
    int intra_threads = 0;  // above 0: the threads one run may use
    int inter_threads = 0;  // above 0: the threads between the graph's nodes
};
// A session of the model file at `path`, or null after `failed` has said why. The
// runtime's own chatter while it reads the model goes to /dev/null.
OrtSession* load(const Runtime& rt, const std::string& path, const Session_Options& options = {});

// A float tensor over `data` (not copied: it must outlive the value); null after `failed`.
OrtValue* tensor_over(const Runtime& rt, float* data, std::size_t count, std::span<const std::int64_t> shape);
void release(const Runtime& rt, OrtValue* value);

// The dimensions of a float tensor the runtime gave; nullopt (said on standard error) when
// they can't be read or the tensor does not hold 32-bit floats.
struct Float_Tensor {
    const float* data = nullptr;
    std::size_t count = 0;
    std::array<std::int64_t, 8> dims{};
    std::size_t rank = 0;
};
std::optional<Float_Tensor> read_floats(const Runtime& rt, OrtValue* value);

// Values made for one run, released together when it ends (no allocation).
struct Run_Values {
    const Runtime* rt = nullptr;
    std::array<OrtValue*, 12> held{};
    std::size_t count = 0;

    explicit Run_Values(const Runtime& r) : rt(&r) {}
    ~Run_Values();
    Run_Values(const Run_Values&) = delete;
    Run_Values& operator=(const Run_Values&) = delete;
    // Takes `v` (null is kept as a failure); returns it.
    OrtValue* keep(OrtValue* v);
    // Gives up the value at `index` without releasing it (a kept output).
    OrtValue* let_go(std::size_t index);
};

}  // namespace ortbind
