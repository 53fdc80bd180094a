// The sound system as the panel sees it through wpctl and pactl (no sound library is
// linked): the default output's and input's volume and mute, the outputs, inputs and cards
// with their profiles, and the commands that change them. Reads run each tool by its argv
// with a deadline, so a hung sound server costs the loop at most a second per read; changes
// start the tool detached. Now playing follows the media players through playerctl on a
// worker thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morrin_panel {

struct Audio_Device {
    std::string name;         // the sound server's node name, used in commands
    std::string description;  // shown in the pop-up
};
struct Card_Profile {
    std::string name, description;
    std::string product;  // a device on a port of this profile (the screen of an HDMI output), else empty
    bool available = false;
};
struct Audio_Card {
    std::string name, active;
    std::vector<Card_Profile> profiles;
};

struct Sound_State {
    float vol = 0;  // the default output's level, 0..1
    bool muted = false;
    std::vector<Audio_Device> sinks;
    std::string default_sink;
    float src_vol = 0;
    bool src_muted = false;
    std::vector<Audio_Device> sources;  // monitors left out
    std::string default_source;
    bool mic_active = false;
    std::vector<Audio_Card> cards;
    std::int64_t last_ms = 0;  // the loop's last reread of the output volume
};

// ---- reading ----

// A tool's whole standard output (standard error dropped), run with LC_ALL=C so its labels
// are the ones the readers look for; empty when it is missing, fails to start or passes the
// deadline (it is killed then).
std::string audio_capture(std::vector<std::string> argv,
                          std::chrono::milliseconds deadline = std::chrono::milliseconds(1000));

struct Volume_Reading {
    bool muted = false;          // "MUTED" anywhere
    std::optional<float> level;  // the token after "Volume:", clamped to 0..1
};
Volume_Reading parse_volume(std::string_view wpctl_get_volume);
// "pactl list sinks": Name then Description in each block (an empty description is kept).
std::vector<Audio_Device> parse_sinks(std::string_view pactl_list);
// "pactl list sources": monitors of outputs and inputs without a description left out.
std::vector<Audio_Device> parse_sources(std::string_view pactl_list);
// "pactl list cards": each card's name, active profile and profiles, with the product of
// the first port that lists a profile and names one.
std::vector<Audio_Card> parse_cards(std::string_view pactl_list);

void audio_refresh_basic(Sound_State& s);
void audio_refresh_source(Sound_State& s);
void audio_refresh_sinks(Sound_State& s);
void audio_refresh_sources(Sound_State& s);
void audio_refresh_cards(Sound_State& s);
// What opening the pop-up rereads: output volume, outputs, cards, input volume, inputs.
void audio_refresh_all(Sound_State& s);

// ---- changing ----

// The command each change starts (a name is one argv word, whatever it holds).
std::vector<std::string> set_volume_argv(bool source, float level);  // "%.2f"
std::vector<std::string> toggle_mute_argv(bool source);
std::vector<std::string> nudge_argv(int direction);  // 5 % up or down, at most 100 %
std::vector<std::string> set_default_argv(bool source, std::string_view name);
std::vector<std::string> set_profile_argv(std::string_view card, std::string_view profile);

void audio_set_volume(Sound_State& s, float level);
void audio_set_source_volume(Sound_State& s, float level);
void audio_toggle_mute(Sound_State& s);
void audio_toggle_source_mute(Sound_State& s);
void audio_nudge_volume(Sound_State& s, int direction);
void audio_set_sink(Sound_State& s, std::string_view name);
void audio_set_source(Sound_State& s, std::string_view name);
// Rereads cards, outputs and the output volume after it (without waiting for pactl).
void audio_set_profile(Sound_State& s, std::string_view card, std::string_view profile);

// ---- now playing ----

struct Now_Playing {
    std::string player;  // as `playerctl -l` lists it; empty: none
    std::string status;  // "Playing" or "Paused"; empty without a player
    std::string title;   // "artist - title", trimmed
    std::int64_t last_ms = 0;
    bool show_in_bar = false;  // panel.conf now_playing
};

struct Player_Status {
    std::string name, status;
};
bool is_browser(std::string_view player);
// The player to show: a playing non-browser, else a paused non-browser, else a playing and
// then a paused browser; the first listed among equals; never one that is stopped. nullopt
// when none plays or is paused.
std::optional<std::size_t> choose_player(const std::vector<Player_Status>& players);
// One cycle of the worker: lists the players, asks each for its status (a second each at
// most) and the chosen one for its title.
Now_Playing read_now_playing();

// Starts the worker on first use, asks it for news and copies out a result newer than the
// last one copied (a call shows what an earlier request found).
void audio_refresh_mpris(Now_Playing& np);

enum class Media_Key : std::uint8_t { Previous, Play_Pause, Next };
std::vector<std::string> media_argv(Media_Key key, std::string_view player);
// Starts the command and sets last_ms to 0 so the loop asks again on its next pass.
void media_key(Now_Playing& np, Media_Key key);

// The text cut to n code points with "…" after it when it was longer.
std::string mp_trunc(std::string_view text, int n);

}  // namespace morrin_panel
