// The Recording pane. What the Control Centre's Record records with: format, size, frame
// rate, codec, sound and folder, kept in recorder.conf (apps/recorder reads and writes it).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_settings/base.hpp"

namespace veska_settings {

// The video codecs this machine's graphics card encodes: H.264, HEVC and AV1.
struct Codecs {
    std::array<bool, 3> can{};
    friend bool operator==(const Codecs&, const Codecs&) = default;
};

// The pane's selectors; each carries its member as its tag.
enum class Rec_Field : std::uint8_t { Format, Size, Fps, Encode, Codec };

struct Rec_Format {
    std::string_view key, label, extension;
};
struct Rec_Encoder {
    std::string_view key, label;
};
struct Rec_Codec {
    std::string_view key, label, hardware;  // the encoder the probe tries
};
inline constexpr Rec_Format REC_FORMATS[] = {
    {"mp4", "MP4", "mp4"}, {"webm", "WebM", "webm"}, {"mkv", "Matroska (MKV)", "mkv"}};
inline constexpr Rec_Encoder REC_ENCODERS[] = {
    {"auto", "Automatically"}, {"gpu", "On the graphics card"}, {"cpu", "On the processor"}};
inline constexpr Rec_Codec REC_CODECS[] = {
    {"h264", "H.264", "h264_vaapi"}, {"hevc", "HEVC (H.265)", "hevc_vaapi"}, {"av1", "AV1", "av1_vaapi"}};
inline constexpr int REC_HEIGHTS[] = {2160, 1440, 1080, 720, 480};
inline constexpr int REC_RATES[] = {24, 30, 48, 60, 90, 120, 144, 165, 240};
inline constexpr std::string_view rec_render_node = "/dev/dri/renderD128";

struct Recording_Pane {
    int rec_format = 0;      // into REC_FORMATS
    int rec_height = 0;      // a height limit in pixels; 0: none
    double rec_scale = 1.0;  // from 0.999 up: full size
    int rec_fps = 30;
    int rec_encode = 0;  // into REC_ENCODERS
    int rec_codec = 0;   // into REC_CODECS
    bool rec_audio = false;
    std::string rec_folder;  // without a trailing "/"
    Codecs rec_codecs;       // all false until the probe answers
    std::string rec_refused;  // the last chosen folder recorder.conf couldn't hold; empty: none
};

struct Rec_Choice {
    Rec_Field field{};
    int index = 0;  // a position in the list the selector showed
};
struct Rec_Audio {
    bool on = false;
};
struct Rec_Pick {};
struct Rec_Picked {
    Carried path = 0;  // std::string
};

// The pane's messages and the procedure each goes to.
// clang-format off
#define VESKA_SETTINGS_RECORDING_MSGS(X) \
    X(Rec_Choice, recording_update) \
    X(Rec_Audio, recording_update) \
    X(Rec_Pick, recording_update) \
    X(Rec_Picked, recording_update)
// clang-format on

// The size choices for a screen: labels and, beside them, heights (0: full size).
struct Rec_Sizes {
    std::vector<std::string> labels;
    std::vector<int> heights;
};
Rec_Sizes rec_sizes(int w, int h);
// The position among `sizes` nearest to the target height: 0 (full size) unless a height is
// strictly nearer to it than the screen's height `h` (1048576 with no screen); the first of
// equals wins.
int rec_nearest_size(const Rec_Sizes& sizes, int h, int target);
// The position of the size choice the settings stand for on a screen `h` high.
int rec_size_index(const Recording_Pane& p, const Rec_Sizes& sizes, int h);

struct Rec_Rates {
    std::vector<std::string> labels;
    std::vector<int> rates;
};
// The rates a screen showing `fastest` hertz can show (every rate when 0).
Rec_Rates rec_rates(int fastest);
// The greatest refresh rate of the known screens in whole hertz; 0 with none.
int rec_fastest_rate();

struct Codec_Options {
    std::vector<std::string_view> labels, keys;
    int chosen = 0;  // the position of the current codec, 0 when it is not offered
};
Codec_Options codec_options(const Codecs& codecs, int current);

void recording_load(State& s);
void recording_save(State& s);
// Which codecs the graphics card at `node` encodes, tried one by one through ffmpeg.
Codecs codecs_of(std::string_view node);
// The job that finds the codecs of this machine's render node and posts `Codecs_Known`.
void codecs_probe(veska::Job& job);
Cmd recording_update(State& s, Msg& m);
void recording_view(State& s, veska::Ui& ui);
void recording_flush(State& s);

}  // namespace veska_settings
