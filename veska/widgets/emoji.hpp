// The emoji picker: a search field, category tabs, skin-tone buttons and a grid of emoji
// that sends the chosen one, with the tone applied, as text.
#pragma once

#include <array>
#include <cstdint>
#include <memory_resource>
#include <source_location>
#include <span>
#include <string_view>

#include "veska/edit/text_edit.hpp"
#include "veska/input/input.hpp"
#include "veska/text/text_engine.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska {

// One emoji of the built-in table: its text, its name, its category and whether it takes
// a skin tone.
struct Emoji_Entry {
    std::string_view text, name;
    std::uint8_t category = 0;
    bool tone = false;
};
inline constexpr std::array<std::string_view, 9> emoji_categories{
    "Smileys & Emotion", "People & Body", "Animals & Nature", "Food & Drink", "Travel & Places",
    "Activities",        "Objects",       "Symbols",          "Flags"};
std::span<const Emoji_Entry> emoji_table();

struct Emoji_Section {
    std::string_view name;
    std::int64_t first = 0, count = 0;  // the section's cells in `results`
};
struct Emoji_Picker_State {
    Text query;
    std::pmr::vector<const Emoji_Entry*> results;
    std::pmr::vector<Emoji_Section> sections;
    std::int64_t cursor = -1, columns = 8;
    Skin_Tone tone = Skin_Tone::None;
    Node grid{}, field{};
    std::int64_t jump = 0;  // k + 1: bring section k into view
    bool reveal = false;    // bring the cursor's cell into view
    std::array<char, 64> sent{};
    std::int64_t sent_len = 0;
    std::pmr::string filtered_for;  // the query `results` were made for
    bool filtered = false;
    using allocator_type = std::pmr::polymorphic_allocator<>;
    explicit Emoji_Picker_State(const allocator_type& a)
        : query(a.resource()), results(a), sections(a), filtered_for(a) {}
};
struct Emoji_Cell_Ref {
    Node picker{};
    std::int64_t index = 0;
};
struct Emoji_Jump_Ref {
    Node picker{};
    std::uint8_t category = 0;
};
struct Emoji_Tone_Ref {
    Handler<Skin_Tone> on_tone;
    Skin_Tone tone = Skin_Tone::None;
};
struct Emoji_Pickers {
    Node_Map<Emoji_Picker_State> states;
    Node_Map<Emoji_Cell_Ref> cells;
    Node_Map<Node> grids, fields;
    Node_Map<Emoji_Jump_Ref> tabs;
    Node_Map<Emoji_Tone_Ref> tones;
    Node_Map<Handler<std::string_view>> picks;  // by grid node
    explicit Emoji_Pickers(Tree& t)
        : states(t),
          cells(t, Map_Phase::Forget),
          grids(t, Map_Phase::Forget),
          fields(t, Map_Phase::Forget),
          tabs(t, Map_Phase::Forget),
          tones(t, Map_Phase::Forget),
          picks(t, Map_Phase::Forget) {}
};
Emoji_Picker_State* emoji_state(Tree& t, Node picker);

struct Emoji_Picker_Options {
    std::int64_t columns = 8;
    std::uint64_t key = 0;
};
// `tone` is the application's; the tone buttons send a new one through `on_tone`.
Node emoji_picker(Ui& ui, Skin_Tone tone, const Handler<std::string_view>& on_pick, const Handler<Skin_Tone>& on_tone,
                  const Emoji_Picker_Options& o = {}, std::source_location loc = std::source_location::current());
bool emoji_click(Ui& ui, Node n);
bool emoji_key(Ui& ui, Key key, Mods mods);
void emoji_send(Ui& ui, Node picker, Emoji_Picker_State& st);
// `s` cut to at most `max` bytes at a grapheme-cluster boundary.
std::string_view emoji_cut(std::string_view s, std::size_t max);

}  // namespace veska
