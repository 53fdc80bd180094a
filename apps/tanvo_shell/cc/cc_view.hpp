// The Control Centre's chip and popover: the chip with its spoken summary, the main page's
// tile grid, Appearance card, sections and footer, and the widgets its pages share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/tanvo_shell/core/state.hpp"
#include "veska/paint/icon.hpp"
#include "veska/run/handler.hpp"
#include "veska/tree/tree.hpp"

namespace tanvo_shell {

// A bar's Control Centre applet: a button chip (`chip_size` 0) or a square end cap as
// thick as the bar (`chip_size` its thickness), and while open on this bar the popover.
// The services daemon answers (its part of the snapshot is there).
bool shelld_up(const Services_Snapshot* snap);
// A Control Centre message of this kind (about the index-th device or mode).
Msg cc_msg(Cc_Kind kind, std::int64_t index = 0);

void cc_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, float chip_size, std::uint64_t key);

// What the chip says to a screen reader; empty while the daemon is not there.
std::string cc_summary(const State& s);

// The tile grid as it is drawn: which tile, wide or square, and a wide tile's height.
enum class Cc_Tile_Kind : std::uint8_t { Wifi, Wired, Bluetooth, Vpn, Dnd, Night_Light, Airplane, Record };
struct Cc_Tile {
    Cc_Tile_Kind kind{};
    bool wide = false;
    float height = 90;
    friend bool operator==(const Cc_Tile&, const Cc_Tile&) = default;
};
std::vector<Cc_Tile> cc_tiles(const State& s);
// The shown status and on state of a tile in its wide form.
struct Cc_Tile_Look {
    bool on = false, disabled = false;
    std::string status;
};
Cc_Tile_Look cc_tile_look(const State& s, Cc_Tile_Kind kind);

// The tiles and rows the pages share.
void cc_wide(veska::Ui& ui, veska::Icon icon, std::string_view label, bool on, const veska::Handler<bool>& on_change,
             float height, std::string_view status, bool disabled, std::optional<Msg> more, std::string_view more_label,
             std::uint64_t key);
void cc_square(veska::Ui& ui, veska::Icon icon, std::string_view label, bool on, const veska::Handler<bool>& on_change,
               bool disabled, std::uint64_t key);
// Opens the card of the main page's sections (a column; `end` closes it).
void cc_card(veska::Ui& ui, float width, std::uint64_t key);
void cc_page_header(veska::Ui& ui, std::string_view title, std::uint64_t key);
void cc_detail_row(veska::Ui& ui, std::string_view label, std::string_view value, std::uint64_t key);
// The Record tile: on opens the Record page, off stops the recording.
Msg cc_record(const veska::Ev<bool>& ev);

// The theme the popover is built with, once per process while the shell is asked to say.
void cc_debug_theme(State& s, const veska::Theme& ui_theme);

// "12 min", "1 h", "1 h 30 min": the seconds to the nearest minute.
std::string cc_duration(std::int64_t seconds);
// An audio device's description without its profile's ending (" Analog Stereo"), or with
// a shorter one (" (HDMI)").
std::string cc_short_device(std::string_view description);

// The sound card's output modes: runs of one card's modes, those of more than one.
struct Cc_Mode_Group {
    std::size_t begin = 0, end = 0;  // into output_modes
    friend bool operator==(const Cc_Mode_Group&, const Cc_Mode_Group&) = default;
};
std::vector<Cc_Mode_Group> cc_mode_groups(const std::vector<Audio_Mode>& modes);
// "Headphones — Monitor": the mode's description without " Output", and its monitor.
std::string cc_mode_label(const Audio_Mode& m);
veska::Icon cc_volume_icon(float value, bool muted);
// The media card's two lines: the title (or the player) and the artist with the player.
std::pair<std::string, std::string> cc_media_lines(const Services_Snapshot& snap);

// Pages the Control Centre draws from the other files of its own.
// The inhibitors the power question names: those that block a shutdown.
std::vector<const Inhibitor*> cc_blocking(const std::vector<Inhibitor>& list);
void cc_power_page(State& s, veska::Ui& ui, std::uint64_t key, bool header);
void power_section(veska::Ui& ui, const Services_Snapshot* snap, std::uint64_t key, float width);
void brightness_section(State& s, veska::Ui& ui, std::uint64_t key, float width);
// The bar's power and battery applets.
void power_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key);
void battery_view(State& s, veska::Ui& ui, const panelconf::Bar& bar, std::uint64_t key, bool icon_only);
// The battery's icon for a level and whether it charges.
veska::Icon battery_icon(const Services_Snapshot& snap);

}  // namespace tanvo_shell
