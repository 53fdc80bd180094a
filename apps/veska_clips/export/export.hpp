// The export: a timeline span written as MP4, GIF, M4A or a PNG through ffmpeg. Its record
// is shared by the UI thread and two jobs — the worker mixes the sound and gathers each
// frame's layers from long-lived source readers, the UI thread composes and reads the frame
// back, the writer pipes the frames to the encoder — and the last job to end lets it go.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/veska_clips/compose/compose.hpp"
#include "apps/veska_clips/core/msg.hpp"
#include "apps/veska_clips/titles/titles.hpp"

namespace spawn { struct Child; }

namespace veska_clips {

inline constexpr int EXPORT_SLOTS = 4;  // frames in flight between the worker and the writer
inline constexpr std::string_view RENDER_NODE = "/dev/dri/renderD128";

struct Export_Job {
    std::int64_t id = 0;
    Export_As preset{};
    videocore::Project project;
    std::map<std::uint32_t, std::string> sounds;  // media id → cache folder
    std::array<int, 2> size{};    // output frame
    std::array<int, 2> canvas{};  // composing size, the shape fitted into `size`
    double fps = 30;
    std::int64_t frames = 0;
    Time length = 0, from = 0;
    bool loud = false;
    double gain_db = 0;
    std::string path, part_path;
    // The mixed sound, raw 48 kHz stereo little-endian floats (no header, so no size field
    // to overflow on a long export), and the encoder's log; both in the cache folder.
    std::string sound_path, log_path;
    bool cpu = false;
    std::string render_node{RENDER_NODE};  // the graphics card tried for encoding
    std::atomic<bool> cancel{false}, paused{false}, writer_ended{false}, hold{false};
    // The first media whose frames a clip didn't get (a file shorter or gone mid-export), set
    // by the worker before it posts the frame, and the frames that lacked a picture; the
    // writer then keeps nothing.
    std::atomic<std::uint32_t> lacking_media{0};
    std::atomic<std::int64_t> lacking_frames{0};
    std::counting_semaphore<> slots{0};
    std::mutex mu;
    std::condition_variable cv;
    std::map<std::int64_t, std::vector<std::uint8_t>> frames_ready;  // guarded by mu
    int sound_state = 0;                                               // guarded by mu: 0 not yet, 1 mixed, 2 failed
    // The UI thread's own: jobs still running, progress, the first trouble a stage met.
    int jobs_left = 0;
    Export_Phase phase = Export_Phase::Sound;
    std::int64_t done = 0;
    Trouble trouble = Trouble::Unknown;
    // The frames' GPU work (export/frames.cpp), made at the first frame and kept.
    Composer composer;
    veska::Canvas letterbox = 0;  // the output size, when the composing size differs
    std::vector<Sized_Canvas> layer_canvases, yuv_slots;  // by layer position
    Sized_Canvas i420_canvas;
    veska::Canvas rgba_canvas = 0;
    std::array<int, 2> rgba_px{};
    std::set<std::int64_t> rgba_reads;  // frames read back as RGBA, to be converted here
    Title_Cache title_cache;
};

// Sets a flag and wakes every waiter on the record.
void export_flag(Export_Job& e, std::atomic<bool>& flag, bool on);

// ---- start and control (export/start.cpp) ----
// Export_Start (`still` false) and Save_Still: a notice, nothing, or the two jobs.
Cmd export_start(State& s, bool still);
// The span to export: its length, with its start in `from`.
Time export_span(const State& s, Time& from);
// A GIF picked with clips selected exports only their span.
void gif_part(State& s);
// Why the export must wait ("" for not at all); `broken` when it never will be ready.
std::string export_waiting(const State& s, bool needs_sound, bool& broken);
void export_pause(State& s, bool paused);
void export_cancel(State& s);
// Run after every message: the export held while the timeline plays, and a waiting export
// started once its sound is ready (or dropped with the reason when it never will be).
Cmd export_follow(State& s);
// The sizes of a preset on a shape: the output frame, and the shape fitted into it.
std::array<int, 2> output_size(Export_As preset, videocore::Shape shape);
std::array<int, 2> canvas_size(std::array<int, 2> size, videocore::Shape shape);

// ---- the worker (export/worker.cpp) ----
void export_work(veska::Job& j);
// Frames a clip may lack at its end before the export counts its footage as missing: a
// source's last frame rounded away.
inline constexpr std::int64_t LACKING_FRAMES_ALLOWED = 2;
// Mixes the span's sound into `sound_path` and measures it when `loud`; false on failure
// or cancel.
bool export_sound(Export_Job& e, const videocore::Sound_Map& sounds);
// The gain that brings a measured integrated loudness to -14 LUFS, held to -30…+20 dB.
std::optional<double> loudness_gain(std::string_view ffmpeg_log);

// ---- source readers (export/readers.cpp) ----
// One clip's decoder for the export: an ffmpeg child streaming frames at the export's rate,
// a picture or held frame kept once read, or a reversed clip decoded in chunks backwards.
struct Export_Reader {
    std::uint32_t clip = 0;
    bool used = false;
    std::int64_t start_frame = 0;
    int pid = -1;
    int pipe = -1;
    bool alive = false;
    std::array<int, 2> size{};
    std::vector<std::uint8_t> still;
    bool reverse = false;
    Time rev_pos = 0;
    videocore::Media media;
    double fps = 30;
    float speed = 1;
};
using Readers = std::vector<Export_Reader>;
Export_Reader& reader_for(Readers& rs, std::uint32_t clip);
// The decode size of a clip: large enough for its largest zoom.
std::array<int, 2> reader_size(const videocore::Media& m, const videocore::Clip& c, std::array<int, 2> canvas);
std::vector<std::string> reader_argv(const videocore::Media& m, std::array<int, 2> size, Time src, double fps,
                                     float speed);
bool reader_open(Export_Reader& r, const videocore::Media& m, Time src, double fps, float speed);
// Seconds of output a backwards chunk spans.
double reverse_chunk(std::array<int, 2> size, double fps);
bool reverse_next(Export_Reader& r);
void reader_close(Export_Reader& r);
// The pixels of a media layer at this frame; empty when there are none.
std::vector<std::uint8_t> reader_fetch(Readers& rs, const videocore::Layer_Ref& ref, const videocore::Media& m,
                                       const videocore::Clip& c, std::array<int, 2> canvas, double fps);
// Opens the readers of clips that show within the next half second.
void readers_ahead(Readers& rs, const Export_Job& e, std::int64_t k);
// Closes the readers not used in frame k (but those opened ahead for a later frame).
void readers_sweep(Readers& rs, std::int64_t k);
void readers_close(Readers& rs);
// Time of frame k of the export.
Time frame_time(const Export_Job& e, std::int64_t k);

// ---- the encoder writer (export/writer.cpp) ----
void export_write(veska::Job& j);
struct Encoder_Argv {
    std::vector<std::string> argv;
    bool gpu = false;
};
// The encoder's command for the record with the graphics card or not, and the value of
// TQ_CLIPS_ENCODE.
Encoder_Argv encoder_argv(const Export_Job& e, bool gpu, std::string_view encode_env);
// Whether the graphics card's encoder is tried and works: a 0.2 s trial encode.
bool gpu_encoder_works(const Export_Job& e, std::string_view encode_env);
// The last 12 lines of an encoder log, trimmed, without carriage returns.
std::string log_detail(std::string_view log);
// What an encoder's log says went wrong.
Trouble trouble_of(std::string_view detail, bool gpu);

// ---- frames (export/frames.cpp) ----
Cmd export_frame(State& s, msg::Export_Frame& m);
void export_read(State& s, std::int64_t id, std::int64_t k, veska::Canvas_Read& r);
// The read tag of frame k of export id.
std::uint64_t read_tag(std::int64_t id, std::int64_t k);
// Destroys the frames' canvases, composer and title rasters; after a lost GPU (lost) only
// forgets them, to be made again at the next frame.
void export_frames_free(Export_Job& e, bool lost = false);

// ---- finishing (export/finish.cpp) ----
Cmd export_ended(State& s, msg::Export_Ended& m);
void export_job_done(State& s, std::int64_t id);
// The credits file's text for the sounds the project uses ("" when none need a credit).
std::string credits_text(const videocore::Project& p);
// The chapters of the markers in [from, from + length) ("" when none).
std::string chapters_text(const videocore::Project& p, Time from, Time length);
// "file://" and the path percent-encoded, asked of the desktop's file manager.
bool show_in_files(const std::string& path);

}  // namespace veska_clips
