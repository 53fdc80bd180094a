// The Recording pane: recorder.conf's recording keys as indices into the pane's tables, the
// size, rate and codec choices of this machine, the encoder probe, and the pane's rows.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <format>

#include "apps/recorder/recorder.hpp"
#include "apps/veska_settings/settings.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/surface/surface.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_settings {

namespace {

// A key that isn't in the table gives 0, so the first row of each table is also the fallback for
// an unknown setting.
template <class Row, std::size_t N>
int index_of(const Row (&table)[N], std::string_view key) {
    for (std::size_t i = 0; i < N; ++i)
        if (table[i].key == key) return int(i);
    return 0;
}

// Clamps the index, so a stale or negative one gives the nearest row and never reads outside the
// table.
template <std::size_t N, class Row>
const Row& row_at(const Row (&table)[N], int i) {
    return table[std::size_t(std::clamp(i, 0, int(N) - 1))];
}

// Asks only whether the path exists, not whether it may be opened. The copy is there because
// access() needs a terminated string.
bool exists(std::string_view path) {
    return ::access(std::string(path).c_str(), F_OK) == 0;
}

}  // namespace

// Labels and heights run in parallel, and entry 0 is the full size, with height 0. With no screen
// known (h below 1), every standard height is offered, without widths.
Rec_Sizes rec_sizes(int w, int h) {
    Rec_Sizes out;
    out.labels.push_back(h < 1 ? std::string("Full size") : std::format("{} × {} (full size)", w, h));
    out.heights.push_back(0);
    for (int n : REC_HEIGHTS) {
        // Sizes only go down: a height equal to the screen's is already there as the full size,
        // and a larger one would enlarge the picture.
        if (h >= 1 && n >= h) continue;
        if (h < 1) {
            out.labels.push_back(std::format("{}p", n));
        } else {
            // The width follows the screen's shape, rounded to the nearest even number. For 480 on
            // 1920 × 1080 the exact width is 853.33; half of it rounds to 427, giving 854.
            int width = 2 * int(std::trunc(double(n) * w / h * 0.5 + 0.5));
            out.labels.push_back(std::format("{} × {} ({}p)", width, n, n));
        }
        out.heights.push_back(n);
    }
    return out;
}

int rec_nearest_size(const Rec_Sizes& sizes, int h, int target) {
    long long best = std::llabs(static_cast<long long>(target) - (h >= 1 ? h : 1048576));
    int chosen = 0;
    for (std::size_t i = 0; i < sizes.heights.size(); ++i) {
        if (sizes.heights[i] <= 0) continue;
        long long d = std::llabs(static_cast<long long>(target) - sizes.heights[i]);
        if (d < best) best = d, chosen = int(i);
    }
    return chosen;
}

// A stored height wins over a scale. A scale is turned into a height first: 0.5 of 1440 looks for
// the size nearest 720. Scales from 0.999 up count as full size, which allows for rounding.
int rec_size_index(const Recording_Pane& p, const Rec_Sizes& sizes, int h) {
    if (p.rec_height > 0) return rec_nearest_size(sizes, h, p.rec_height);
    if (p.rec_scale >= 0.999 || h < 1) return 0;
    int target = int(std::trunc(h * p.rec_scale + 0.5));
    return target > 0 ? rec_nearest_size(sizes, h, target) : 0;
}

// A `fastest` of 0 or less means the screens' rate isn't known, and then every rate is offered. If
// even the slowest rate is too fast, 24 is offered alone, so the list is never empty.
Rec_Rates rec_rates(int fastest) {
    Rec_Rates out;
    for (int r : REC_RATES)
        if (fastest <= 0 || r <= fastest) out.rates.push_back(r), out.labels.push_back(std::to_string(r));
    if (out.rates.empty()) out.rates = {24}, out.labels = {"24"};
    return out;
}

int rec_fastest_rate() {
    int best = 0;
    // The refresh rate is in thousandths of a hertz and is rounded to whole hertz: 59940 becomes
    // 60, where cutting it off would give 59 and hide the 60 choice. Without a screen the result
    // stays 0, which rec_rates takes as unknown.
    for (const veska::Screen& o : veska::known_outputs()) best = std::max(best, (o.refresh_mhz + 500) / 1000);
    return best;
}

// Keeps just the codecs the card can encode, so positions here differ from those in REC_CODECS.
// With the first and third usable and the third current, `chosen` is 1, not 2.
Codec_Options codec_options(const Codecs& codecs, int current) {
    Codec_Options out;
    for (std::size_t i = 0; i < std::size(REC_CODECS); ++i) {
        if (!codecs.can[i]) continue;
        if (int(i) == current) out.chosen = int(out.keys.size());
        out.labels.push_back(REC_CODECS[i].label);
        out.keys.push_back(REC_CODECS[i].key);
    }
    // At least one entry is needed, because the view reads labels[0].
    if (out.keys.empty()) out.labels = {REC_CODECS[0].label}, out.keys = {REC_CODECS[0].key};
    return out;
}

// Turns the stored keys into table indices. A word the tables don't know becomes their first row,
// and the next save writes that row's key.
void recording_load(State& s) {
    Recording_Pane& p = s.recording;
    recorder::Choices c = recorder::read_choices(s.recorder_conf, home_dir());
    p.rec_format = index_of(REC_FORMATS, c.format);
    p.rec_height = int(c.height);
    p.rec_scale = c.scale;
    p.rec_fps = int(c.fps);
    p.rec_encode = index_of(REC_ENCODERS, c.encode);
    p.rec_codec = index_of(REC_CODECS, c.codec);
    p.rec_audio = c.audio;
    set_heap_string(p.rec_folder, c.folder);
}

// The size goes to write_choices as a line of its own, because it is stored as either a height or
// a scale. An empty line stands for the full size.
void recording_save(State& s) {
    const Recording_Pane& p = s.recording;
    std::string size_line;
    if (p.rec_height > 0) {
        size_line = std::format("height = {}\n", p.rec_height);
    } else if (p.rec_scale < 0.999) {
        auto [w, h] = screen_px();
        // Without a screen there is nothing to measure the scale against, so it is kept as a
        // scale: 0.5 is written as "scale = 0.50".
        if (h < 1) {
            char line[48];
            std::snprintf(line, sizeof line, "scale = %.2f\n", p.rec_scale);
            size_line = line;
        } else {
            // A scale becomes the standard height nearest to it once a screen is known.
            Rec_Sizes sizes = rec_sizes(w, h);
            // With a 1440 screen, 0.5 gives a target of 720. Just the file gets the height; the
            // pane keeps its scale.
            int target = int(std::trunc(h * p.rec_scale + 0.5));
            int i = target > 0 ? rec_nearest_size(sizes, h, target) : 0;
            // Entry 0 is the full size with height 0, and writes no line.
            if (sizes.heights[std::size_t(i)] > 0) size_line = std::format("height = {}\n", sizes.heights[std::size_t(i)]);
        }
    }
    recorder::Choices c{.format = std::string(row_at(REC_FORMATS, p.rec_format).key),
                        .fps = p.rec_fps,
                        .encode = std::string(row_at(REC_ENCODERS, p.rec_encode).key),
                        .codec = std::string(row_at(REC_CODECS, p.rec_codec).key),
                        .audio = p.rec_audio,
                        .folder = p.rec_folder};
    (void)recorder::write_choices(s.recorder_conf, c, size_line);
}

// Tries each codec for real instead of trusting a list. If the device node doesn't exist, no
// program is started.
Codecs codecs_of(std::string_view node) {
    Codecs c;
    if (!exists(node)) return c;
    for (std::size_t i = 0; i < std::size(REC_CODECS); ++i) {
        // Encodes a moment of black on the card and throws the result away. "yes" is printed only
        // when ffmpeg succeeds, because of the `&&`. The node is quoted since the line goes
        // through a shell.
        std::string line = "ffmpeg -hide_banner -loglevel error -init_hw_device vaapi=va:" + sh_quote(node) +
                           " -filter_hw_device va -f lavfi -i color=black:s=320x240:d=0.04 -vf format=nv12,hwupload "
                           "-c:v " +
                           std::string(REC_CODECS[i].hardware) + " -f null - && echo yes";
        c.can[i] = capture(line).find("yes") != std::string::npos;
    }
    // A card that answers none of them still encodes H.264, as every one does.
    if (std::ranges::none_of(c.can, [](bool b) { return b; })) c.can[0] = true;
    return c;
}

// Runs as a job because codecs_of starts ffmpeg once for each codec, which would hold up the
// window.
void codecs_probe(veska::Job& job) {
    veska::job_post(job, Msg{Codecs_Known{codecs_of(rec_render_node)}});
}

namespace {

Msg on_picked(const veska::Ev<veska::Files>& ev) {
    // Tested before the next line, which would treat a chooser that never appeared as one the user
    // closed.
    if (ev.value.why == platform::Files_Why::Not_Shown) return No_Chooser{};
    if (!ev.value.ok || ev.value.paths.empty()) return no_change;
    return Msg{Rec_Picked{carry(ev.value.paths.front())}};
}

// The index is a position in the list as the view showed it. For size, rate and codec that list
// depends on the machine, so it is built again here with the functions the view uses.
void choose(State& s, const Rec_Choice& m) {
    Recording_Pane& p = s.recording;
    switch (m.field) {
        case Rec_Field::Format:
            p.rec_format = std::clamp(m.index, 0, int(std::size(REC_FORMATS)) - 1);
            break;
        case Rec_Field::Size: {
            auto [w, h] = screen_px();
            Rec_Sizes sizes = rec_sizes(w, h);
            // The scale is reset along with the height. Otherwise choosing the full size, height
            // 0, would leave an old scale in force.
            if (m.index >= 0 && std::size_t(m.index) < sizes.heights.size())
                p.rec_height = sizes.heights[std::size_t(m.index)], p.rec_scale = 1.0;
            break;
        }
        case Rec_Field::Fps: {
            Rec_Rates rates = rec_rates(rec_fastest_rate());
            if (m.index >= 0 && std::size_t(m.index) < rates.rates.size()) p.rec_fps = rates.rates[std::size_t(m.index)];
            break;
        }
        case Rec_Field::Encode:
            p.rec_encode = std::clamp(m.index, 0, int(std::size(REC_ENCODERS)) - 1);
            break;
        case Rec_Field::Codec: {
            // The position is in the shortened list, so it goes through the key back to
            // REC_CODECS: with the first and third codecs usable, position 1 becomes index 2.
            Codec_Options o = codec_options(p.rec_codecs, p.rec_codec);
            if (m.index >= 0 && std::size_t(m.index) < o.keys.size())
                p.rec_codec = index_of(REC_CODECS, o.keys[std::size_t(m.index)]);
            break;
        }
    }
    // Written even for a position outside the list.
    recording_save(s);
}

}  // namespace

Cmd recording_update(State& s, Msg& m) {
    Recording_Pane& p = s.recording;
    switch (m.kind()) {
        case Msg_Kind::Rec_Choice:
            choose(s, std::get<Rec_Choice>(m));
            return {};
        case Msg_Kind::Rec_Audio:
            p.rec_audio = std::get<Rec_Audio>(m).on;
            recording_save(s);
            return {};
        case Msg_Kind::Rec_Pick:
            // The answer comes later, as a message: on_picked turns a chosen folder into
            // Rec_Picked, handled below.
            return veska::open_files<Msg>(veska::handler_fn(on_picked), "Where recordings go", false, true, {},
                                          p.rec_folder, "Use this folder");
        case Msg_Kind::Rec_Picked: {
            auto path = take_carried<std::string>(std::get<Rec_Picked>(m).path);
            if (!path) return {};
            while (!path->empty() && path->back() == '/') path->pop_back();
            // recorder.conf is line by line, with "#" starting a comment: such a name would
            // come back cut short, or set keys of its own.
            if (!recorder::folder_storable(*path)) {
                // The refused name is kept just for the view's explanation. The folder in use
                // stays as it was and nothing is written.
                p.rec_refused = std::move(*path);
                return {};
            }
            p.rec_refused.clear();
            p.rec_folder = std::move(*path);
            recording_save(s);
            return {};
        }
        default:
            return {};
    }
}

void recording_flush(State&) {}

// ---- the view ----

namespace {

using veska::Text_Role;
using veska::Ui;

// One handler serves all the selects: the tag that `selector` attached says which field the
// position belongs to.
Msg rec_choice(const veska::Ev<std::int64_t>& ev) {
    return Msg{Rec_Choice{Rec_Field(ev.tag), int(ev.value)}};
}
Msg on_audio(const veska::Ev<bool>& ev) {
    return Msg{Rec_Audio{ev.value}};
}

void selector(Ui& ui, std::span<const std::string_view> labels, int chosen, std::string_view label, float width,
              Rec_Field f, bool disabled = false) {
    veska::select(ui, chosen, labels, veska::handler_fn(rec_choice),
                  {.width = width, .disabled = disabled, .label = label, .tag = std::uint64_t(f)});
}

// The rate nearest to the stored one; the lower of two as near.
int rate_index(const Rec_Rates& r, int fps) {
    // With 30 and 60 offered and 45 stored, both are 15 away; the strict comparison keeps the
    // first.
    int chosen = 0;
    for (std::size_t i = 1; i < r.rates.size(); ++i)
        if (std::abs(r.rates[i] - fps) < std::abs(r.rates[std::size_t(chosen)] - fps)) chosen = int(i);
    return chosen;
}

}  // namespace

// The lists and chosen positions are worked out once at the top, so the rows and the sentence that
// sums them up show the same values.
void recording_view(State& s, Ui& ui) {
    const Recording_Pane& p = s.recording;
    const bool node = exists(rec_render_node);
    auto [w, h] = screen_px();
    const Rec_Sizes sizes = rec_sizes(w, h);
    const int size_i = rec_size_index(p, sizes, h);
    const int fastest = rec_fastest_rate();
    const Rec_Rates rates = rec_rates(fastest);
    const Rec_Format& format = row_at(REC_FORMATS, p.rec_format);

    section_open(ui, "Quality", 1);
    row_open(s, ui, 101, "Recording format", "MP4 plays everywhere; Matroska survives a recording that's cut short.");
    std::string_view format_labels[std::size(REC_FORMATS)];
    for (std::size_t i = 0; i < std::size(REC_FORMATS); ++i) format_labels[i] = REC_FORMATS[i].label;
    selector(ui, format_labels, std::clamp(p.rec_format, 0, 2), "Recording format", 200, Rec_Field::Format);
    veska::end(ui);

    row_open(s, ui, 102, "Recording size", "Smaller than the screen makes smaller files, and less work for the machine.");
    selector(ui, string_views(sizes.labels), size_i, "Recording size", 220, Rec_Field::Size);
    veska::end(ui);

    constexpr std::string_view rate_text = "60 for games and anything moving quickly; 30 for everything else.";
    row_open(s, ui, 103, "Frames a second",
             fastest > 0 ? std::format("{} Your fastest screen shows {}.", rate_text, fastest) : std::string(rate_text));
    selector(ui, string_views(rates.labels), rate_index(rates, p.rec_fps), "Frames a second", 200, Rec_Field::Fps);
    veska::end(ui);

    row_open(s, ui, 104, "Encode recordings",
             node ? "The graphics card does it without slowing a game down."
                  : "This machine has no graphics-card encoder, so recordings are encoded on the processor.");
    std::string_view encoder_labels[std::size(REC_ENCODERS)];
    for (std::size_t i = 0; i < std::size(REC_ENCODERS); ++i) encoder_labels[i] = REC_ENCODERS[i].label;
    selector(ui, encoder_labels, std::clamp(p.rec_encode, 0, 2), "Encode recordings", 200, Rec_Field::Encode, !node);
    veska::end(ui);

    // Encoder 2 is the processor, and this row's codecs are the card's, so it is hidden then and
    // when there is no card.
    if (node && p.rec_encode != 2) {
        Codec_Options o = codec_options(p.rec_codecs, p.rec_codec);
        row_open(s, ui, 107, "Video codec",
                 o.labels.size() < 2 ? std::format("This machine's graphics card encodes {}, and nothing else.", o.labels[0])
                                     : std::string("HEVC and AV1 make smaller files; H.264 plays everywhere."));
        selector(ui, o.labels, o.chosen, "Video codec", 200, Rec_Field::Codec, o.labels.size() < 2);
        veska::end(ui);
    }

    row_open(s, ui, 105, "Record sound", "What's playing on the machine goes into the recording.");
    veska::toggle(ui, p.rec_audio, "Record sound", veska::handler_fn(on_audio), {.hide_label = true});
    veska::end(ui);

    // Encoder 1 is the graphics card, and 0 follows the machine: the card when its node exists,
    // the processor otherwise.
    const bool gpu = p.rec_encode == 1 || (p.rec_encode == 0 && node);
    std::string encoded =
        gpu ? std::format("on the graphics card as {}", row_at(REC_CODECS, p.rec_codec).label) : "on the processor";
    // Names the stored rate, which can differ from the select above when that had to show the
    // nearest one on offer.
    veska::text(ui,
                std::format("A recording started now: {}, {}, {} frames a second, encoded {}, {}.", format.label,
                            ostel::ucd::lower_case(sizes.labels[std::size_t(size_i)]), p.rec_fps, encoded,
                            p.rec_audio ? "with sound" : "without sound"),
                {.role = Text_Role::Caption, .muted = true, .key = 9});
    veska::end(ui);
    veska::end(ui);

    section_open(ui, "Where recordings go", 2);
    row_open(s, ui, 106, "Recordings folder",
             p.rec_refused.empty()
                 ? std::format("Named Recording-<date>.{}, one file each.", format.extension)
                 : std::string("That folder's name holds a line break or a \"#\", which the recording settings "
                               "can't keep. Choose another."));
    // Still the folder in use, even while the text beside it explains why another was refused.
    veska::text(ui, short_path(p.rec_folder), {.role = Text_Role::Label, .key = 1});
    veska::button(ui, "Choose…", veska::box_msg(Msg{Rec_Pick{}}),
                  {.variant = veska::Button_Variant::Secondary, .key = 2});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
    veska::text(ui,
                "Record is in the Control Centre: turn it on and it asks whether to record a screen, a window, or an "
                "area you draw.",
                {.role = Text_Role::Caption, .muted = true, .key = 3});
}

}  // namespace veska_settings
