// The Dictation pane: whether dictation is on (compositor.conf), the model and microphone
// (dictation.conf), the model's download, the words it should know, and the pane's rows
// and words dialog.
#include <unistd.h>

#include <algorithm>
#include <format>

#include "apps/conf/conf.hpp"
#include "apps/veska_settings/settings.hpp"
#include "ostel/ucd/ucd.hpp"
#include "veska/tree/containers.hpp"
#include "veska/widgets/controls.hpp"
#include "veska/widgets/feedback.hpp"
#include "veska/widgets/overlays.hpp"
#include "veska/widgets/widget_text_input.hpp"
#include "veska/widgets/widgets.hpp"

namespace veska_settings {

namespace {

// A value that conf::boolean can't read counts as off, the same as a plain "false".
bool on_value(std::string_view v) {
    return conf::boolean(v).value_or(false);
}

// The field's text, trimmed.
std::string trimmed(const veska::Text& t) {
    return std::string(ostel::ucd::trim_white_space(veska::text_view(t)));
}

}  // namespace

// Fills the pane from the files in one go. The list of inputs isn't read here: it comes later,
// from the job in dictation_start, so dict_mic may name a device the pane hasn't listed yet.
void dictation_load(State& s) {
    Dictation_Pane& p = s.dictation;
    auto on = conf::get(s.compositor_conf, "dictation", conf::compositor_files);
    // Testing `on` first makes a missing key mean off, which is how dictation_update stores it
    // when the switch is turned off.
    p.dict_on = on && on_value(*on);
    conf::Settings d = conf::read_all(speechcore::config_path("dictation.conf"));
    // Gives an empty string for a missing key, so below a key that is absent and one left blank
    // are treated alike.
    auto value = [&](std::string_view key) {
        auto it = d.find(key);
        return it == d.end() ? std::string() : it->second;
    };
    std::string model = value("model");
    // recorder.conf is asked only while dictation.conf names no model. The first dictation_save
    // writes a model there, and from then on that one wins.
    if (model.empty()) model = conf::get(s.recorder_conf, "speech_model").value_or("");
    // The middle model stands when the name matches none in the table. The next save then writes
    // that model's name over the unknown one.
    p.dict_model = 1;
    auto table = speechcore::models();
    for (int i = 0; i < speechcore::model_count; ++i)
        if (table->models[std::size_t(i)].name == model) p.dict_model = i;
    // The name is kept as it is, without asking whether the device is present. The view marks one
    // it can't find as not connected.
    set_heap_string(p.dict_mic, value("microphone"));
    p.dict_words = speechcore::dictation_words();
}

// Writes both keys together, as one block. The microphone line is left out when dict_mic is empty,
// and dictation_load reads its absence as the default microphone.
void dictation_save(State& s) {
    const Dictation_Pane& p = s.dictation;
    auto table = speechcore::models();
    // The model line has to come first: the second try below keeps just the text up to the first
    // line break, so "model = a\nmicrophone = b\n" becomes "model = a\n". The clamp keeps the
    // index inside the table.
    std::string block = "model = " + table->models[std::size_t(std::clamp(p.dict_model, 0, 2))].name + "\n";
    if (!p.dict_mic.empty()) block += "microphone = " + p.dict_mic + "\n";
    // A device name that would break its line is not stored: the default microphone is.
    if (!conf::replace_keys(speechcore::config_path("dictation.conf"), {"model", "microphone"}, block))
        (void)conf::replace_keys(speechcore::config_path("dictation.conf"), {"model", "microphone"},
                                 block.substr(0, block.find('\n') + 1));
}

// A job gets no State, so it hands its result over as a message, and dictation_update puts it in
// the pane.
void dictation_start(veska::Job& job) {
    audioipc::Sound snap = audioipc::read();
    std::vector<Dict_Input> list;
    for (audioipc::Device& d : snap.inputs) list.push_back({std::move(d.name), std::move(d.description)});
    // The vector travels as a Carried value. The Dict_Inputs case turns it back into a vector with
    // take_carried, naming the same type, so the two have to change together.
    veska::job_post(job, Msg{Dict_Inputs{carry(std::move(list))}});
}

// The flag set here is what keeps a second download from starting, and it is cleared when
// Dict_Fetched reaches dictation_update. The job must therefore end by posting that message,
// whether it worked, failed or was stopped.
Cmd dict_fetch(State& s) {
    Dictation_Pane& p = s.dictation;
    if (p.dict_fetching) return {};
    p.dict_fetching = true;
    // Zeroed so the bar doesn't begin with the last download's figures. The view copes with a
    // total of 0 until the first Dict_Progress arrives.
    p.dict_got = p.dict_total = 0;
    p.dict_error.clear();
    return veska::job<Msg>(dict_fetch_job, gen_data(std::clamp(p.dict_model, 0, 2)), {}, dict_fetch_tag);
}

// The job's data is the model's index, already clamped by dict_fetch, so it can index the table
// directly. Another choice made in the pane can't change what is being fetched.
void dict_fetch_job(veska::Job& job) {
    const speechcore::Speech_Model& model = speechcore::models()->models[std::size_t(job_gen(job))];
    // The order of the two tests matters: loading the model is tried only once its files are known
    // to be in place. With a missing file the job goes straight to the download.
    if (speechcore::model_ready(model) && speechcore::model_check(model) == speechcore::Model_Check::Damaged)
        ::unlink(speechcore::model_path(model).c_str());
    // The hooks capture nothing and get the job back through `ctx`. One lets the download notice
    // that it was cancelled, the other turns its byte counts into messages for the pane.
    speechcore::Fetch_Hooks hooks{
        .ctx = &job,
        .stopped = [](void* j) { return veska::job_stopped(*static_cast<veska::Job*>(j)); },
        .progress =
            [](void* j, std::int64_t got, std::int64_t total) {
                veska::job_post(*static_cast<veska::Job*>(j), Msg{Dict_Progress{got, total}});
            },
    };
    // An empty string means the download worked; otherwise it is the reason, which is
    // speechcore::fetch_cancelled when the user stopped it.
    std::string why = speechcore::fetch(job_gen(job), hooks);
    // Worked out before the next line moves `why` away, after which its contents can't be relied
    // on.
    bool ok = why.empty();
    veska::job_post(job, Msg{Dict_Fetched{carry(std::move(why)), ok}});
}

// The index is fixed when the check starts and comes back in Dict_Checked. An answer that arrives
// after another model was chosen is still booked to the model it is about.
Cmd dict_check(State& s) {
    const Dictation_Pane& p = s.dictation;
    const int index = std::clamp(p.dict_model, 0, 2);
    if (p.dict_fetching || !speechcore::speech_ready(index)) return {};
    return veska::job<Msg>(dict_check_job, gen_data(index), {}, dict_check_tag);
}

void dict_check_job(veska::Job& job) {
    const int index = job_gen(job);
    const auto check = speechcore::model_check(speechcore::models()->models[std::size_t(index)]);
    // Damaged is the one outcome reported as damage. Any other result is sent as false, and so
    // lifts an earlier mark from that model.
    veska::job_post(job, Msg{Dict_Checked{index, check == speechcore::Model_Check::Damaged}});
}

std::string dict_chord(State& s, std::string_view action) {
    std::string_view chord = shortcut_chord(s, action);
    return chord.empty() ? std::string("Not set") : sc_shown(chord);
}

// An entry with an empty `say` is a word to listen for; one with a `say` is a replacement. A
// single entry with `say` "brb" gives plain 0 and swaps 1, hence "1 thing it writes for you."
std::string dict_words_summary(const std::vector<speechcore::Dictation_Word>& words) {
    auto plain = std::ranges::count_if(words, [](const auto& w) { return w.say.empty(); });
    auto swaps = std::ptrdiff_t(words.size()) - plain;
    if (words.empty()) return "Names and words it might not know, and what to write when it hears something. None yet.";
    std::string w = plain == 1 ? "1 word" : std::format("{} words", plain);
    std::string r = swaps == 1 ? "1 thing it writes for you" : std::format("{} things it writes for you", swaps);
    // The empty list has already returned, so at least one of the two counts is above zero here,
    // and each of these lines can leave out the half that is zero.
    if (swaps == 0) return w + " it listens for.";
    if (plain == 0) return r + ".";
    return w + " it listens for, and " + r + ".";
}

namespace {

// Checks the limits itself, because Enter in the field gets here even while the Add button is
// disabled. A refused word stays in the field to be corrected. One already known is not added
// again, but the field is cleared as if it had been.
void word_add(Dictation_Pane& p) {
    std::string word = trimmed(p.dict_word);
    if (word.empty() || word.size() > speechcore::word_max || p.dict_words.size() >= speechcore::words_max) return;
    if (speechcore::dictation_word_index(p.dict_words, word) < 0) {
        // The empty first part is what marks the entry as a plain word for the summary and the two
        // lists.
        p.dict_words.push_back({"", word});
        (void)speechcore::dictation_words_save(p.dict_words);
    }
    veska::text_set(p.dict_word, "");
}

// Both parts are needed, and the spoken part may not contain " = ". When anything is refused, both
// fields keep their text. The limit is tested before an old entry is removed, so a full list takes
// no replacement either.
void swap_add(Dictation_Pane& p) {
    std::string say = trimmed(p.dict_say), write = trimmed(p.dict_write);
    if (say.empty() || say.size() > speechcore::say_max || write.empty() || write.size() > speechcore::write_max ||
        say.find(" = ") != std::string::npos || p.dict_words.size() >= speechcore::words_max)
        return;
    // Saying the same thing again replaces the earlier entry: the old one goes and the new one is
    // added at the end, so one phrase doesn't end up with two answers.
    if (int i = speechcore::dictation_word_index(p.dict_words, say); i >= 0)
        p.dict_words.erase(p.dict_words.begin() + i);
    p.dict_words.push_back({say, write});
    (void)speechcore::dictation_words_save(p.dict_words);
    veska::text_set(p.dict_say, "");
    veska::text_set(p.dict_write, "");
}

}  // namespace

// Both the view's controls and the jobs report here, and this is where their messages change the
// pane's state. Each case saves what it changed before it returns.
Cmd dictation_update(State& s, Msg& m) {
    Dictation_Pane& p = s.dictation;
    switch (m.kind()) {
        case Msg_Kind::Dict_On: {
            // Off is stored by replacing the key with nothing, not by writing "false".
            p.dict_on = std::get<Dict_On>(m).on;
            (void)conf::replace_keys(s.compositor_conf, {"dictation"}, p.dict_on ? "dictation = true\n" : "",
                                     conf::compositor_files);
            // Writes the model and microphone as well, so dictation.conf names them even if the
            // user never touched either. Both files are written before the reload command is
            // returned, so the compositor reads the new values.
            dictation_save(s);
            Cmd reload = compositor_reload();
            // Turning dictation on without its model also starts the download. If one is already
            // running, dict_fetch returns an empty command and just the reload is left.
            if (p.dict_on && !speechcore::speech_ready(p.dict_model)) return veska::batch(std::move(reload), dict_fetch(s));
            return reload;
        }
        case Msg_Kind::Dict_Model:
            // The progress, the error and the status line have no index of their own and are shown
            // for the chosen model, so the choice must not move while a download runs.
            if (p.dict_fetching) return {};
            p.dict_model = std::clamp(std::get<Dict_Model>(m).index, 0, 2);
            // The error belonged to the model chosen before.
            p.dict_error.clear();
            dictation_save(s);
            // A missing model is fetched at once only while dictation is on. With it off,
            // dict_check finds the files missing and does nothing, and the row offers its Download
            // button.
            if (p.dict_on && !speechcore::speech_ready(p.dict_model)) return dict_fetch(s);
            return dict_check(s);
        case Msg_Kind::Dict_Mic: {
            int i = std::get<Dict_Mic>(m).index;
            // Position 0 and positions past the list store an empty name, the default microphone.
            // With two inputs, 2 picks dict_inputs[1], while 3 falls back to the default.
            set_heap_string(p.dict_mic, i >= 1 && std::size_t(i) <= p.dict_inputs.size()
                                            ? std::string_view(p.dict_inputs[std::size_t(i - 1)].name)
                                            : std::string_view());
            dictation_save(s);
            return {};
        }
        case Msg_Kind::Dict_Fetch:
            return dict_fetch(s);
        case Msg_Kind::Dict_Stop:
            // The flag is left alone here: the download counts as running until its Dict_Fetched
            // arrives, so a new one can't start beside one that is still stopping.
            return p.dict_fetching ? veska::cancel<Msg>(dict_fetch_tag) : Cmd{};
        case Msg_Kind::Dict_Keys:
            return navigate(s, Pane::Shortcuts, 0);
        case Msg_Kind::Dict_Progress: {
            const auto& pr = std::get<Dict_Progress>(m);
            p.dict_got = pr.got, p.dict_total = pr.total;
            return {};
        }
        case Msg_Kind::Dict_Fetched: {
            const auto& f = std::get<Dict_Fetched>(m);
            std::string why = take_carried<std::string>(f.reason).value_or("");
            p.dict_fetching = false;
            // Stopping a download is the user's own doing and isn't shown as an error.
            if (!f.ok && why != speechcore::fetch_cancelled) p.dict_error = std::move(why);
            if (f.ok) p.dict_damaged = -1;  // every file fetched was checked by its digest
            return {};
        }
        case Msg_Kind::Dict_Checked: {
            const auto& c = std::get<Dict_Checked>(m);
            // One damaged model is remembered at a time. A good result clears the mark only for
            // the model it names: with model 2 marked, a good answer for model 0 changes nothing.
            if (c.damaged)
                p.dict_damaged = c.index;
            else if (p.dict_damaged == c.index)
                p.dict_damaged = -1;
            return {};
        }
        case Msg_Kind::Dict_Inputs:
            // If nothing was carried, the list read before stays.
            if (auto list = take_carried<std::vector<Dict_Input>>(std::get<Dict_Inputs>(m).list))
                p.dict_inputs = std::move(*list);
            return {};
        case Msg_Kind::Dict_Word_Add:
            word_add(p);
            return {};
        case Msg_Kind::Dict_Swap_Add:
            swap_add(p);
            return {};
        case Msg_Kind::Dict_Word_Remove: {
            int i = std::get<Dict_Word_Remove>(m).index;
            // The index was fixed when the row was drawn, and the list may have become shorter
            // since, so it is tested again before erasing.
            if (i < 0 || std::size_t(i) >= p.dict_words.size()) return {};
            p.dict_words.erase(p.dict_words.begin() + i);
            (void)speechcore::dictation_words_save(p.dict_words);
            return {};
        }
        case Msg_Kind::Dict_Words_Open:
            p.dict_words_open = std::get<Dict_Words_Open>(m).open;
            return {};
        default:
            return {};
    }
}

void dictation_flush(State&) {}

// ---- the view ----

namespace {

using veska::Align;
using veska::Button_Variant;
using veska::Space_Token;
using veska::Text_Role;
using veska::Ui;

Msg on_on(const veska::Ev<bool>& ev) {
    return Msg{Dict_On{ev.value}};
}
Msg on_model(const veska::Ev<std::int64_t>& ev) {
    return Msg{Dict_Model{int(ev.value)}};
}
// The select's position becomes the index of Dict_Mic unchanged, so the view has to list the
// default first and then dict_inputs in order.
Msg on_mic(const veska::Ev<std::int64_t>& ev) {
    return Msg{Dict_Mic{int(ev.value)}};
}
// Enter sends the same message as the Add button. The text isn't in the message: word_add takes it
// from the pane's field.
Msg on_word_enter(const veska::Ev<std::string_view>&) {
    return Msg{Dict_Word_Add{}};
}
Msg on_swap_enter(const veska::Ev<std::string_view>&) {
    return Msg{Dict_Swap_Add{}};
}

// `key` tells the row apart within its section, while 1 and 2 only need to differ inside the row.
// The button opens the Shortcuts pane, since chords aren't edited here.
void chord_row(State& s, Ui& ui, int key, std::string_view title, std::string_view desc, std::string_view action) {
    row_open(s, ui, key, title, desc);
    veska::text(ui, dict_chord(s, action), {.role = Text_Role::Label, .key = 1});
    veska::button(ui, "Change", boxed(Msg{Dict_Keys{}}), {.variant = Button_Variant::Secondary, .key = 2});
    veska::end(ui);
}

// The first line that applies wins, so the order is the order of importance. A new download clears
// dict_error first, or "Downloading…" would never show after a failure. dict_damaged is -1 when
// nothing is damaged, which no chosen model equals.
std::string model_status(const Dictation_Pane& p, bool ready) {
    if (!p.dict_error.empty()) return "It didn't download: " + p.dict_error;
    if (p.dict_fetching) return "Downloading…";
    if (p.dict_damaged == p.dict_model) return "It's damaged and can't be used: download it again.";
    if (ready) return "Downloaded, and ready.";
    return "Not downloaded yet. It comes from Hugging Face, once, and is checked before it's used.";
}

// Draws one of the dialog's two lists from the same vector: the replacements when `swaps` is true,
// the plain words otherwise.
void word_list(Ui& ui, const Dictation_Pane& p, bool swaps, std::uint64_t key) {
    veska::scroll(ui, {.align = Align::Stretch, .height = 160}, key);
    veska::column(ui, {.gap = Space_Token::xs, .align = Align::Stretch}, 1);
    bool any = false;
    for (std::size_t i = 0; i < p.dict_words.size(); ++i) {
        const speechcore::Dictation_Word& w = p.dict_words[i];
        // Plain words have an empty `say`, so equality means the entry belongs to the other list.
        if (w.say.empty() == swaps) continue;
        any = true;
        // Keyed by the entry, not by its position, so the rows below keep their identity when one
        // is removed.
        veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, veska_settings::text_key(speechcore::word_key(w)));
        if (swaps) {
            veska::text(ui, w.say, {.role = Text_Role::Body, .flex = 1, .key = 1});
            veska::text(ui, w.write, {.role = Text_Role::Body, .flex = 1, .key = 2});
        } else {
            veska::text(ui, w.write, {.role = Text_Role::Body, .flex = 1, .key = 1});
        }
        // `i` counts through the whole vector, not the visible rows, as Dict_Word_Remove expects.
        // In a list of word, replacement, word, the second visible word sends 2.
        veska::button(ui, "Remove " + (swaps ? w.say : w.write), boxed(Msg{Dict_Word_Remove{int(i)}}),
                      {.variant = Button_Variant::Ghost, .icon = veska::Icon::X, .icon_only = true, .key = 3});
        veska::end(ui);
    }
    if (!any) veska::text(ui, "None yet.", {.role = Text_Role::Caption, .muted = true, .key = 2});
    veska::end(ui);
    veska::end(ui);
}

void words_dialog(State& s, Ui& ui) {
    Dictation_Pane& p = s.dictation;
    // While the dialog is closed nothing has been opened, so returning here without `end` is
    // right. Past this point the dialog, the column and each row need theirs.
    if (!veska::dialog(ui, p.dict_words_open, boxed(Msg{Dict_Words_Open{false}}), "Words dictation should know",
                       {.width = 560, .key = 40}))
        return;
    const bool full = p.dict_words.size() >= speechcore::words_max;
    veska::column(ui, {.gap = Space_Token::sm, .align = Align::Stretch}, 1);
    veska::text(ui, "Your words", {.role = Text_Role::Label, .key = 1});
    veska::text(ui, "Names and words it might not know, written exactly as you put them here.",
                {.role = Text_Role::Caption, .muted = true, .key = 2});
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 3);
    // The field edits p.dict_word in place, which is why word_add can read it and clear it without
    // the text passing through a message.
    veska::text_input(ui, {.value = &p.dict_word,
                           .placeholder = "A word or a name",
                           .on_submit = veska::handler_fn(on_word_enter),
                           .label = "A word for dictation to know",
                           .flex = 1,
                           .max_length = std::int64_t(speechcore::word_max)});
    veska::button(ui, "Add", boxed(Msg{Dict_Word_Add{}}), {.disabled = full, .key = 2});
    veska::end(ui);
    word_list(ui, p, false, 4);
    veska::spacer(ui, 8);
    veska::text(ui, "Say this, write that", {.role = Text_Role::Label, .key = 5});
    veska::text(ui, "When it hears what's on the left, it writes what's on the right.",
                {.role = Text_Role::Caption, .muted = true, .key = 6});
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 7);
    veska::text_input(ui, {.value = &p.dict_say,
                           .placeholder = "When I say",
                           .label = "When I say",
                           .flex = 1,
                           .max_length = std::int64_t(speechcore::say_max)});
    veska::text(ui, "→", {.role = Text_Role::Body, .key = 2});
    veska::text_input(ui, {.value = &p.dict_write,
                           .placeholder = "write",
                           .on_submit = veska::handler_fn(on_swap_enter),
                           .label = "write",
                           .flex = 1,
                           .max_length = std::int64_t(speechcore::write_max)});
    veska::button(ui, "Add", boxed(Msg{Dict_Swap_Add{}}), {.disabled = full, .key = 4});
    veska::end(ui);
    veska::row(ui, {.gap = Space_Token::sm, .align = Align::Center}, 8);
    veska::text(ui, "When it hears", {.role = Text_Role::Caption, .muted = true, .flex = 1, .key = 1});
    veska::text(ui, "It writes", {.role = Text_Role::Caption, .muted = true, .flex = 1, .key = 2});
    // Stands where the rows below have their Remove button.
    veska::spacer(ui, 26);
    veska::end(ui);
    word_list(ui, p, true, 9);
    if (p.dict_words.size() > 99)
        veska::text(ui, std::format("That's {}, as many as it can be told.", speechcore::words_max),
                    {.role = Text_Role::Caption, .muted = true, .key = 10});
    veska::row(ui, {.justify = veska::Justify::End}, 11);
    veska::button(ui, "Done", boxed(Msg{Dict_Words_Open{false}}), {.is_default = true, .key = 1});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);
}

}  // namespace

void dictation_view(State& s, Ui& ui) {
    Dictation_Pane& p = s.dictation;
    auto table = speechcore::models();
    // A model whose files are present but damaged doesn't count as ready, so the row shows the
    // Download button again and dict_fetch_job can replace the file.
    const bool ready = speechcore::speech_ready(p.dict_model) && p.dict_damaged != p.dict_model;

    // A section takes two `end` calls to close and a row takes one. That is why three follow each
    // other after a section's last row.
    section_open(ui, "Dictation", 1);
    row_open(s, ui, 451, "Dictation",
             "What you say is typed wherever you're typing. It all happens on this computer: nothing you say is sent "
             "anywhere or saved.");
    veska::toggle(ui, p.dict_on, "Dictation", veska::handler_fn(on_on), {.hide_label = true});
    veska::end(ui);
    chord_row(s, ui, 452, "Talk while it's held", "Let go and it's typed. Escape, while it's listening, cancels.",
              "dictate-hold");
    chord_row(s, ui, 453, "Start and stop", "Press it to start talking and again when you've finished.",
              "dictate-toggle");
    veska::end(ui);
    veska::end(ui);

    section_open(ui, "What it listens with", 2);
    row_open(s, ui, 454, "Speech model", model_status(p, ready));
    std::vector<std::string> model_text;
    for (const speechcore::Speech_Model& m : table->models) model_text.push_back(m.label + " — " + m.about);
    // These are views into model_text, so they are made after it is complete: growing the vector
    // would move the strings and leave the views dangling.
    std::vector<std::string_view> model_labels(model_text.begin(), model_text.end());
    veska::select(ui, std::clamp(p.dict_model, 0, 2), model_labels, veska::handler_fn(on_model),
                  {.width = 300, .disabled = p.dict_fetching, .label = "Speech model"});
    if (p.dict_fetching) {
        // At least 1, so that a download that hasn't reported yet shows 0 / 1 and doesn't divide
        // by zero. Later, 50 of 200 bytes gives 0.25.
        float total = float(std::max<std::int64_t>(p.dict_total, 1));
        veska::progress(ui, std::clamp(float(p.dict_got) / total, 0.0f, 1.0f), "Downloading the speech model", 120);
        veska::button(ui, "Stop", boxed(Msg{Dict_Stop{}}), {.variant = Button_Variant::Secondary, .key = 3});
    } else if (!ready) {
        veska::button(ui, "Download", boxed(Msg{Dict_Fetch{}}), {.variant = Button_Variant::Secondary, .key = 4});
    }
    veska::end(ui);

    row_open(s, ui, 455, "Microphone");
    std::vector<std::string> mic_text{"Your default microphone"};
    // -1 means a device is stored but not found yet. The loop sets the position in the select, one
    // more than the index in dict_inputs because the default comes first.
    int mic = p.dict_mic.empty() ? 0 : -1;
    for (std::size_t i = 0; i < p.dict_inputs.size(); ++i) {
        const Dict_Input& in = p.dict_inputs[i];
        mic_text.push_back(in.label.empty() ? in.name : in.label);
        if (mic < 0 && in.name == p.dict_mic) mic = int(i + 1);
    }
    if (mic < 0) {
        // The stored device is missing from the list, so it gets an entry of its own at the end.
        // The size is taken before the push, so with two inputs the new entry is 3, and it shows
        // as chosen.
        mic = int(mic_text.size());
        mic_text.push_back(p.dict_mic + " (not connected)");
    }
    std::vector<std::string_view> mic_labels(mic_text.begin(), mic_text.end());
    veska::select(ui, mic, mic_labels, veska::handler_fn(on_mic), {.width = 300, .label = "Microphone"});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);

    section_open(ui, "Words it should know", 3);
    row_open(s, ui, 457, "Words it should know", dict_words_summary(p.dict_words));
    veska::button(ui, "Edit…", boxed(Msg{Dict_Words_Open{true}}), {.variant = Button_Variant::Secondary, .key = 1});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);

    section_open(ui, "Try it", 4);
    row_open(s, ui, 456, "Try it here",
             p.dict_on ? std::format("Click in the box, then hold {} and talk.", dict_chord(s, "dictate-hold"))
                       : std::string("Turn dictation on first."));
    // A place to talk into: the pane neither reads nor saves this text.
    veska::text_input(ui, {.value = &p.dict_try,
                           .placeholder = "What you say appears here",
                           .label = "Try dictation here",
                           .width = 300});
    veska::end(ui);
    veska::end(ui);
    veska::end(ui);

    // Called on every draw, outside the sections; it decides for itself whether the dialog is
    // open.
    words_dialog(s, ui);
}

}  // namespace veska_settings
