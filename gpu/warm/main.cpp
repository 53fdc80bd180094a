// tanvo-gpu-warm: draws, for the programs that come after, what they draw, so the driver's
// shader cache holds it (see gpu/warm.cpp). The first toolkit program of a device and driver
// starts it detached once its first frame is shown, handing it the lock beside the pipeline
// cache file (--locked: at descriptor 3); run by hand it takes that lock itself. It exits
// with 0 when the warm-up is done (or was done before, or another is under way), else 1.
#include <cstdio>
#include <string_view>

#include "gpu/internal.hpp"

int main(int argc, char** argv) {
    bool locked = argc == 2 && std::string_view(argv[1]) == "--locked";
    if (argc > 2 || (argc == 2 && !locked)) {
        std::fprintf(stderr, "usage: tanvo-gpu-warm [--locked]\n");
        return 2;
    }
    gpu::Renderer r;
    if (auto ok = gpu::init(r, {}); !ok) {
        std::fprintf(stderr, "tanvo-gpu-warm: %s\n", ok.error().c_str());
        return 1;
    }
    gpu::Warm_Result w = gpu::warm_run(r, locked);
    if (w == gpu::Warm_Result::Failed) std::fprintf(stderr, "tanvo-gpu-warm: failed: %s\n", r.last_error.c_str());
    gpu::destroy(r);
    if (w != gpu::Warm_Result::Done && w != gpu::Warm_Result::Failed)
        std::fprintf(stderr, "tanvo-gpu-warm: %s\n", gpu::name(w));
    return w == gpu::Warm_Result::Failed || r.validation_errors > 0 ? 1 : 0;
}
