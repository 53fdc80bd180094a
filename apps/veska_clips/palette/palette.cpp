// The command palette's table, its matching, its keys and the running of an entry; the
// dispatcher handles the entry's message in place of the palette's.
#include "apps/veska_clips/palette/palette.hpp"

#include <algorithm>
#include <cctype>

#include "apps/veska_clips/core/dispatch.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_clips {

namespace {
using namespace msg;
using F = Fx_Field;
using T = videocore::Title_Style;
}  // namespace

// Each entry pairs a name with a ready-made message, and typed words are looked up in the names
// first and then in names and search words together. A match is an index into this table, while
// the highlighted row is a position in the list of matches; the two must not be mixed up. The
// matches are worked out afresh whenever a key moves the highlight or Enter runs it, so both use
// the current text. Running an entry closes the palette, copies its message and sends it through
// update_msg. Table order decides the order within each group of matches, so moving an entry
// changes what Enter picks.
const std::vector<Palette_Entry> PALETTE = {
    {"Play or pause", "Space", Play_Toggle{}, ""},
    {"Split at the playhead", "S", Split_Here{}, ""},
    {"Delete", "Delete", Delete_Sel{false}, ""},
    {"Delete and close the gap", "Shift+Delete", Delete_Sel{true}, ""},
    {"Close the gap at the playhead", "", Close_Gap_Here{}, ""},
    {"Undo", "Ctrl+Z", Undo{}, ""},
    {"Redo", "Ctrl+Shift+Z", Redo{}, ""},
    {"Cut", "Ctrl+X", Copy_Sel{true}, ""},
    {"Copy", "Ctrl+C", Copy_Sel{false}, ""},
    {"Paste", "Ctrl+V", Paste_Here{}, ""},
    {"Duplicate", "Ctrl+D", Duplicate_Sel{}, ""},
    {"Play it backwards straight after (the selected part)", "Ctrl+Shift+D", Boomerang_Sel{}, "boomerang copy"},
    {"Paste and push the rest along", "Ctrl+Shift+V", Paste_Insert{}, "insert"},
    {"Select all", "Ctrl+A", Select_All{}, ""},
    {"Unlink picture and sound", "", Unlink_Sel{}, ""},
    {"Link", "", Link_Sel{}, ""},
    {"Add a title", "Ctrl+T", Add_Title{T::Plain}, ""},
    {"Add a speech bubble", "", Add_Title{T::Speech}, "comic talk say"},
    {"Add a thought bubble", "", Add_Title{T::Thought}, "comic think"},
    {"Add a comic bang", "", Add_Title{T::Bang}, "pow boom bam wham burst explosion"},
    {"Add a lower third (a name and what they do)", "", Add_Title{T::Lower_Third}, "name caption"},
    {"Add a subtitle", "", Add_Title{T::Subtitle}, "caption"},
    {"Add a sticker or emoji", "", Add_Title{T::Sticker}, "emoji smiley heart star"},
    {"Add media\u2026", "Ctrl+I", Add_Media{}, ""},
    {"Find a sound effect", "", Bin_Tab_Pick{1}, ""},
    {"Show the titles and stickers", "", Bin_Tab_Pick{2}, "text words emoji"},
    {"Show the media", "", Bin_Tab_Pick{0}, ""},
    {"Marker at the playhead (or take it away)", "M", Marker_Here{}, ""},
    {"Remove all markers", "", Markers_Clear{}, "delete clear markers"},
    {"Snapping on or off", "N", Snap_Toggle{}, ""},
    {"Add a video track", "", Add_Track{videocore::Track_Kind::Video}, ""},
    {"Add an audio track", "", Add_Track{videocore::Track_Kind::Audio}, ""},
    {"Zoom in", "+", Zoom_Step{1}, ""},
    {"Zoom out", "\u2212", Zoom_Step{-1}, ""},
    {"Fit the project in the timeline", "Shift+Z", Zoom_Fit{}, ""},
    {"To the start", "Home", Go_Start{}, ""},
    {"To the end", "End", Go_End{}, ""},
    {"Back to the cut before", "\u2191", Go_Cut{-1}, ""},
    {"On to the next cut", "\u2193", Go_Cut{1}, ""},
    {"Play backwards (the whole timeline)", "J", Shuttle{-1}, "rewind"},
    {"Play faster", "L", Shuttle{1}, ""},
    {"Export\u2026", "Ctrl+E", Export_Ask{}, ""},
    {"Pause the export", "", Export_Pause{true}, "wait"},
    {"Carry on exporting", "", Export_Pause{false}, "resume continue export"},
    {"Save", "Ctrl+S", Save{}, ""},
    {"Save as\u2026", "Ctrl+Shift+S", Save_As{}, ""},
    {"Open\u2026", "Ctrl+O", Open_Ask{}, ""},
    {"Clear the recent projects list", "", Recent_Clear{}, "recent history forget"},
    {"Previous versions of this project\u2026", "", Versions_Open{}, "earlier saves backup restore revert history"},
    {"New project", "Ctrl+N", New_Project{}, ""},
    {"Shape: wide, 16:9 (YouTube)", "", Set_Shape{videocore::Shape::Wide}, ""},
    {"Shape: tall, 9:16 (Shorts, Reels, TikTok)", "", Set_Shape{videocore::Shape::Tall}, ""},
    {"Shape: square, 1:1", "", Set_Shape{videocore::Shape::Square}, ""},
    {"Shape: portrait, 4:5 (Instagram)", "", Set_Shape{videocore::Shape::Portrait}, ""},
    {"Frame rate: 24", "", Set_Rate{24}, ""},
    {"Frame rate: 25", "", Set_Rate{25}, ""},
    {"Frame rate: 30", "", Set_Rate{30}, ""},
    {"Frame rate: 50", "", Set_Rate{50}, ""},
    {"Frame rate: 60", "", Set_Rate{60}, ""},
    {"Quit", "Ctrl+Q", Close_Ask{}, ""},
    {"Green screen on or off (the selected clip)", "", Fx_Toggle{F::Key}, "chroma key keying blue"},
    {"Black and white on or off", "", Fx_Toggle{F::Bw}, "grey gray monochrome"},
    {"Fill the frame, or fit it", "", Fx_Toggle{F::Fit}, "crop zoom"},
    {"Flip left to right", "", Flip_Sel{false}, "mirror flip horizontal sideways"},
    {"Flip upside down", "", Flip_Sel{true}, "mirror flip vertical"},
    {"Zoom and pan on or off", "", Fx_Toggle{F::Kb}, "ken burns"},
    {"Mute the selected clip, or not", "", Fx_Toggle{F::Mute}, ""},
    {"Play the selected clip backwards, or forwards", "", Fx_Toggle{F::Reverse}, "reverse rewind"},
    {"Crossfade into the selected clips", "", Fx_Set{F::Tr_Kind, 1, true}, ""},
    {"Dip to black into the selected clips", "", Fx_Set{F::Tr_Kind, 2, true}, ""},
    {"Normalise the selected clip's sound", "", Normalise{}, ""},
    {"Clean up hiss and hum on the selected sound, or not", "", Fx_Toggle{F::Clean},
     "noise denoise hiss hum background reduce"},
    {"Music quieter when people talk (the selected sound's track), or not", "", Fx_Toggle{F::Duck},
     "duck ducking speech voice under"},
    {"Put the selected clip's look back as it came", "", Fx_Reset{}, ""},
    {"Freeze this frame (hold it, then carry on)", "Shift+F", Freeze_Here{}, "still pause hold"},
    {"Save this frame as a picture", "Shift+E", Save_Still{}, "still screenshot thumbnail png image snapshot grab"},
    {"Export a GIF\u2026", "", msg::Export_As{videocore::Preset::GIF}, "animated gif discord chat loop"},
    {"Export at 720p\u2026", "", msg::Export_As{videocore::Preset::HD_720}, "720 hd smaller quicker"},
    {"Free up disk space\u2026", "", Space_Open{}, "cache clear disk space storage room proxies delete full"},
    {"Full screen (watch it big)", "F", Full_Toggle{}, "fullscreen big watch cinema"},
    {"Blur a patch (hide a name, a face, a number plate)", "", Add_Title{T::Blur},
     "hide censor name face plate privacy"},
    {"Pixelate a patch (hide a name, a face, a number plate)", "", Add_Title{T::Pixelate},
     "hide censor mosaic pixels name face privacy"},
    {"Draw an arrow (point at something)", "", Add_Title{T::Arrow}, "arrow point pointer shape annotate look here"},
    {"Draw a line", "", Add_Title{T::Line}, "line stroke shape annotate underline"},
    {"Draw a box round something", "", Add_Title{T::Box},
     "box rectangle square frame shape annotate outline highlight"},
    {"Draw a circle round something", "", Add_Title{T::Circle},
     "circle ring oval round ellipse shape annotate highlight"},
    {"Spotlight something (darken the rest)", "", Add_Title{T::Spotlight},
     "spotlight highlight focus dim darken attention shape"},
    {"Add a timer (counts up or down)", "", Add_Title{T::Timer},
     "timer clock stopwatch countdown count down up speedrun time"},
    {"Add a colour card (a background for words)", "", Add_Title{T::Colour},
     "colour color background solid gradient card intro outro end black"},
    {"Zoom in here (on part of the picture)\u2026", "", Zoom_Pick{},
     "zoom punch in magnify closer enlarge crop close up"},
    {"Trim the start to the playhead (and close the gap)", "Q", Trim_To{true},
     "trim cut ripple beginning head top tail"},
    {"Trim the end to the playhead (and close the gap)", "W", Trim_To{false}, "trim cut ripple ending tail"},
    {"Copy the selected clip's look", "Ctrl+Alt+C", Look_Copy{}, "colour color grade effects attributes style copy"},
    {"Paste the look onto the selected clips", "Ctrl+Alt+V", Look_Paste{},
     "colour color grade effects attributes style paste apply all same"},
    {"Replay it straight after (the selected part)", "", Replay_Sel{1, 1}, "instant replay again repeat loop"},
    {"Replay it twice", "", Replay_Sel{2, 1}, "instant replay again repeat loop three times"},
    {"Replay it in slow motion", "", Replay_Sel{1, 0.5f}, "instant replay again slow mo slowmo"},
    {"Go to the start of the selected clip", "", Go_Clip{-1}, "jump beginning"},
    {"Go to the end of the selected clip", "", Go_Clip{1}, "jump"},
    {"Record a voice-over (from the playhead)", "R", Voice_Toggle{},
     "microphone mic narrate narration voice talk record"},
    {"Knife: click clips to cut them", "C", Tool_Pick{Tool::Knife}, "blade razor cut split tool"},
    {"Slip: drag inside a clip to change which part it shows", "Y", Tool_Pick{Tool::Slip}, "slide tool"},
    {"Select: move and trim clips", "V", Tool_Pick{Tool::Select}, "arrow pointer tool"},
    {"Steady the selected video (take the shake out)", "", Steady_Start{},
     "stabilise stabilize shaky shake wobble handheld"},
    {"Add a keyframe at the playhead", "Shift+K", Key_Here{}, "animate move keyframe key"},
    {"Remove the keyframe at the playhead", "", Key_Remove{}, "keyframe key"},
    {"To the keyframe before", "", Key_Jump{-1}, "previous key"},
    {"To the keyframe after", "", Key_Jump{1}, "next key"},
    {"Clear the selected clip's keyframes", "", Keys_Clear{}, "remove all keys animation"},
    {"Follow something in the video (the selected title or picture)", "", Follow_Pick{},
     "track tracking motion attach stick"},
    {"Stop following", "", Follow_Stop{}, "track tracking"},
    {"Colour look: warm", "", Fx_Set{F::Colour_Look, 1, true}, "grade filter"},
    {"Colour look: cool", "", Fx_Set{F::Colour_Look, 2, true}, "grade filter"},
    {"Colour look: punchy", "", Fx_Set{F::Colour_Look, 3, true}, "grade filter vivid"},
    {"Colour look: faded", "", Fx_Set{F::Colour_Look, 4, true}, "grade filter"},
    {"Colour look: vintage", "", Fx_Set{F::Colour_Look, 5, true}, "grade filter retro old"},
    {"Colour look: film", "", Fx_Set{F::Colour_Look, 6, true}, "grade filter cinematic movie teal orange"},
    {"Colour look: black and white", "", Fx_Set{F::Colour_Look, 7, true}, "grade filter grey gray"},
    {"Colour look: old photo", "", Fx_Set{F::Colour_Look, 8, true}, "grade filter sepia"},
    {"Colour look: none (as it came)", "", Fx_Set{F::Colour_Look, 0, true}, "grade filter"},
    {"Title shakes, or not", "", Fx_Toggle{F::T_Shake}, "wobble"},
    {"Title types itself", "", Fx_Set{F::T_Anim, 4, true}, "typewriter typing"},
    {"Speed: normal", "", Fx_Set{F::Speed, 1, true}, ""},
    {"Speed: twice as fast", "", Fx_Set{F::Speed, 2, true}, ""},
    {"Speed: half as fast", "", Fx_Set{F::Speed, 0.5f, true}, ""},
};

// Blank text gives an empty list, which has_all accepts for every entry, so an empty palette shows
// the whole table. For example, "  ZoOm " gives just "zoom".
std::vector<std::string> query_words(std::string_view query) {
    // The table's texts are lowered with the same function in palette_matches; the plain substring
    // search relies on both sides being folded alike.
    const std::string lowered = ostel::ucd::lower_case(query);
    std::vector<std::string> out;
    std::size_t i = 0;
    // Each pass skips a run of white space and then takes a run of anything else. The casts to
    // unsigned char are needed because isspace is undefined for negative values, which UTF-8 bytes
    // have where char is signed. With "flip mirror" the first pass takes bytes 0 to 3 and the
    // second 5 to 10.
    while (i < lowered.size()) {
        while (i < lowered.size() && std::isspace(static_cast<unsigned char>(lowered[i]))) ++i;
        const std::size_t from = i;
        while (i < lowered.size() && !std::isspace(static_cast<unsigned char>(lowered[i]))) ++i;
        // After trailing white space the last pass ends with i equal to from. Without this test it
        // would add an empty word.
        if (i > from) out.emplace_back(lowered.substr(from, i - from));
    }
    return out;
}

// Words are found as substrings, in any order, so "port" matches "export" and "in zoom" matches
// "zoom in". The caller must lower the text first, as nothing is folded here.
bool has_all(std::string_view lowered, const std::vector<std::string>& words) {
    return std::ranges::all_of(words, [&](const std::string& w) { return lowered.find(w) != std::string_view::npos; });
}

// Goes through the table once, filling two lists that are joined at the end. For "zoom" the first
// list gets the four names that contain it, and the second gets "Fill the frame, or fit it", which
// has it only among its search words.
std::vector<std::int64_t> palette_matches(const State& s) {
    const std::vector<std::string> words = query_words(veska::text_view(s.palette_text));
    // Two lists give the ranking without a sort: the loop runs in table order, so each is already
    // in the right order.
    std::vector<std::int64_t> by_name, by_words;
    for (std::size_t i = 0; i < PALETTE.size(); ++i) {
        std::string text = ostel::ucd::lower_case(PALETTE[i].name);
        // An empty word list passes here, so with no query every entry lands in by_name and
        // by_words stays empty.
        if (has_all(text, words)) {
            by_name.push_back(std::int64_t(i));
            // Skipping the second test keeps an entry whose name matched from being listed twice.
            continue;
        }
        // The space stops a match from running across the join of name and search words. A query
        // word never contains a space, so it can't span this one.
        text += ' ';
        text += ostel::ucd::lower_case(PALETTE[i].words);
        // The words may be spread over both texts: "title typewriter" finds "Title types itself"
        // although neither its name nor its search words hold both.
        if (has_all(text, words)) by_words.push_back(std::int64_t(i));
    }
    by_name.insert(by_name.end(), by_words.begin(), by_words.end());
    return by_name;
}

// Moves the highlight one row and stops at either end without wrapping round. With five matches
// the rows are 0 to 4, so Down on 4 stays there. Other keys leave the row alone.
void palette_key(State& s, const veska::Key_Press& k) {
    // The count is made signed because Down uses count - 1: with no matches that must be −1, where
    // an unsigned 0 would wrap to a huge number. The row can therefore be −1 after Down on an
    // empty list, and palette_run has to cope with that.
    const auto count = std::int64_t(palette_matches(s).size());
    if (k.key == veska::Key::Up)
        s.palette_row = std::max<std::int64_t>(s.palette_row - 1, 0);
    else if (k.key == veska::Key::Down)
        s.palette_row = std::min(s.palette_row + 1, count - 1);
}

// Finds which entry is meant and copies its message to out, leaving the dispatch to the caller.
// When it returns false, out has not been touched.
bool palette_run(State& s, std::int64_t entry, Msg& out) {
    // Closing comes first so that the palette shuts even when nothing is run, and is already
    // closed when the command's own handler starts.
    s.palette_open = false;
    // Only −1 goes through the matches. Any other value is taken as a table index, whatever the
    // text and the highlight say.
    if (entry == -1) {
        const std::vector<std::int64_t> found = palette_matches(s);
        // Must come before the clamp below, whose upper bound would be −1 for an empty list;
        // std::clamp is undefined when the upper bound is less than the lower.
        if (found.empty()) return false;
        // The stored row may lie outside the present matches: with five of them, a row of 7
        // becomes 4 and a row of −1 becomes 0. The result is then turned from a list position into
        // a table index.
        entry = found[std::size_t(std::clamp<std::int64_t>(s.palette_row, 0, std::int64_t(found.size()) - 1))];
    }
    // Refuses negative values other than −1 and indexes past the end of the table. An index taken
    // from the matches passes.
    if (entry < 0 || entry >= std::int64_t(PALETTE.size())) return false;
    // A copy, because the table is const and shared by later runs, while handlers take their
    // message by non-const reference.
    out = PALETTE[std::size_t(entry)].msg;
    return true;
}

namespace handle {

// Only the highlight moves, so the empty command is returned and no further work is asked for.
Cmd on(State& s, msg::Palette_Key& m) {
    palette_key(s, m.k);
    return {};
}
Cmd on(State& s, msg::Palette_Run& m) {
    // Starts as a default message and is dispatched only if palette_run has filled it in.
    Msg run;
    if (!palette_run(s, m.entry, run)) return {};
    // The chosen message goes through the same dispatch as any other, and the command it gives is
    // passed back. Dropping that result would lose any work the entry starts, such as a dialog or
    // a background task.
    return update_msg(s, run);
}

}  // namespace handle

}  // namespace veska_clips
