// Flatpak apps installed, removed and updated through libflatpak, loaded when first needed:
// one transaction at a time, its progress as one percentage that never goes back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veska_store {

enum class Fp_Kind : std::int32_t { Install = 0, Uninstall = 1, Update = 2, Update_All = 3 };
enum class Fp_Result : std::int64_t { Done = 0, Failed = 1, No_Flatpak = 2, Cancelled = 3 };
std::string_view fp_result_name(Fp_Result r);

// Progress: the percentage (0..100, never lower than before) and the ref in progress or "".
using Fp_Progress = void (*)(void* data, int percent, const char* text);

// The unit over the library. Returns 0 done, -1 failed (reason in `msg`), -2 without
// libflatpak (or with TANVO_STORE_NO_LIBFLATPAK set), -3 cancelled.
int zvo_flatpak_run(int kind, const char* remote, const char* ref, int user, Fp_Progress cb, void* data, char* msg,
                    int msg_size);
int zvo_flatpak_available();
// Cancels the transaction in flight, from any thread.
void zvo_flatpak_cancel();

struct Fp_Outcome {
    Fp_Result result = Fp_Result::Failed;
    std::string msg;
};
// One transaction on the remote "flathub".
Fp_Outcome flatpak_run(Fp_Kind kind, std::string_view ref, bool user, Fp_Progress cb, void* data);

}  // namespace veska_store
