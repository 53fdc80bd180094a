// Speech-to-text models as every program of the desktop knows them: the table of the three
// speech models and the voice finder each of them needs, the folder they live in, when one
// counts as installed, their download (curl into a ".part" file, checked by size and
// SHA-256 before it is renamed into place), and the words dictation should know.
//
// The settings program, the sound recorder and the dictation program read the same folder
// and the same table, so a model downloaded once serves all three.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace speechcore {

struct Speech_Model {
    std::string name;       // as configuration files store it ("base.en")
    std::string label;      // short title
    std::string about;      // one line after the title
    std::string file;       // inside the speech folder
    std::string path;       // on the download service, after the base address
    std::string sha256;     // 64 lower-case hexadecimal characters
    std::int64_t size = 0;  // exact, in bytes
    std::string language;   // the transcriber's hint: "en", "auto"; empty for the voice finder
};

// The models offered, the voice finder that goes with every one, and the download service.
struct Model_Table {
    std::array<Speech_Model, 3> models;
    Speech_Model voice_finder;
    std::string base_url;  // TANVO_SPEECH_URL, when set and not empty, takes its place
};
// The published models on Hugging Face.
const Model_Table& published_models();
// The table in use: the published one unless `use_models` put another in its place.
std::shared_ptr<const Model_Table> models();
// Puts another table in place (a test's small files); call it before any download starts.
void use_models(Model_Table table);
inline constexpr int model_count = 3;

// "$XDG_DATA_HOME/tanvo/speech" when that is set, not empty and absolute; else
// "$HOME/.local/share/tanvo/speech".
std::string speech_dir();
std::string model_path(const Speech_Model& m);
// The entry's file is in the speech folder at its exact size. No digest is checked here.
bool model_ready(const Speech_Model& m);
// Model `index` (0–2) and the voice finder are both ready.
bool speech_ready(int index);
// "$XDG_CONFIG_HOME/tanvo/NAME" when that is set, not empty and absolute; else
// "$HOME/.config/tanvo/NAME".
std::string config_path(std::string_view name);

// Deletes the speech folder's model files ("ggml-…", leftover ".part" files too) but those of
// the models in `keep` (indices 0–2; others are ignored) and, when one is kept, the voice
// finder they need. Every other file of the folder stays.
void remove_models(std::span<const int> keep);

// The speech-to-text helper: TANVO_TRANSCRIBE when set and not empty (as it stands), else
// "../transcribe/out/tanvo-transcribe" from the caller's own folder, else
// the install's (prefix::helper), each when a file is there; empty when none is.
std::string transcriber_path();

// ---- 48 kHz to 16 kHz ----

inline constexpr int decimator_taps = 97;
// A low-pass filter (windowed sinc, cut at 7.2 kHz) and the last inputs it has seen.
struct Decimator {
    std::array<float, decimator_taps> taps{};
    std::array<float, decimator_taps> history{};
    std::int64_t at = 0;     // where the next input goes in `history`
    std::int64_t count = 0;  // inputs since the last output, 0 to 2
};
// A decimator with its filter designed (taps summing to 1) and an empty history.
Decimator decimator();
// Every third input gives one output, appended to `out`; the count carries over between
// calls, so chunks of any length make one stream.
void decimate(Decimator& d, std::span<const float> in, std::vector<float>& out);

// ---- the helper's answers ----

// A "SEG t0 t1 text" line of the helper: times in hundredths of a second, the text as it
// came (any bytes, maybe empty). None for any other line, or when a time is not a run of
// digits ended by a blank.
struct Segment_Line {
    std::int64_t t0 = 0, t1 = 0;
    std::string_view text;
};
std::optional<Segment_Line> segment_line(std::string_view line);
// A trimmed segment text that is a note rather than words: "(…)" or "[…]".
bool is_note(std::string_view text);

struct Helper_Error {
    int code = 0;  // 0: no ERR line
    std::string message;
};
// The helper's first ERR line.
Helper_Error error_of(std::string_view output);
// The ERR code of a speech model the helper couldn't load: its file is damaged.
inline constexpr int model_wont_load = 2;

// What the helper makes of a model file, loading it as dictation does (before any sound is
// read, so it is given none): `Damaged` when it says the model wouldn't load, `Loads` when
// it got past the model, `Unknown` without the helper or when it failed in another way.
enum class Model_Check : std::uint8_t { Loads, Damaged, Unknown };
Model_Check model_check(const Speech_Model& m);

// ---- the download ----

// How a download reports and is stopped: `stopped` is asked at every wait step and before
// every hashed block; `progress` gets the bytes so far and the bytes of the whole download.
struct Fetch_Hooks {
    void* ctx = nullptr;
    bool (*stopped)(void* ctx) = nullptr;
    void (*progress)(void* ctx, std::int64_t got, std::int64_t total) = nullptr;
};
inline constexpr std::string_view fetch_cancelled = "cancelled";
// Fetches what model `index` (0–2) still lacks, the voice finder first, and renames each
// file into place once checked. Returns why it ended early (`fetch_cancelled` when stopped),
// empty when everything arrived. No ".part" file is left behind, and no file reaches its
// final name unchecked.
std::string fetch(int index, const Fetch_Hooks& hooks);
// The files a download of model `index` fetches, in order: those not at their exact sizes.
std::vector<Speech_Model> fetch_list(const Model_Table& t, int index);
// Why curl exited with this code.
std::string curl_failure(int code);

inline constexpr std::size_t hash_block = 1u << 20;
// The SHA-256 of the file as 64 lower-case hexadecimal characters, read in `hash_block`
// blocks, `stopped` asked before each; nullopt when it can't be read or was stopped.
std::optional<std::string> file_sha256(const std::string& path, const Fetch_Hooks& hooks = {});

// ---- the words dictation should know ----

// A plain word (say empty) or a replacement: when it hears `say`, it writes `write`.
struct Dictation_Word {
    std::string say, write;
    friend bool operator==(const Dictation_Word&, const Dictation_Word&) = default;
};
inline constexpr std::size_t words_max = 100;
inline constexpr std::size_t say_max = 60, write_max = 200, word_max = 60;

// The entry's key: its `say`, or for a plain word its `write`.
std::string_view word_key(const Dictation_Word& w);
// The text of the file "dictation-words" read into a list: one entry a line, "say = write"
// or a plain word; lines that break a limit, a second entry of one key (ignoring case) and
// every line past the 100th entry are skipped.
std::vector<Dictation_Word> parse_words(std::string_view text);
std::string words_text(const std::vector<Dictation_Word>& words);
// The file at `config_path("dictation-words")`; a missing file is an empty list.
std::vector<Dictation_Word> dictation_words();
// Writes the whole file atomically; a failure leaves the old file. False when it failed.
bool dictation_words_save(const std::vector<Dictation_Word>& words);
// The first entry whose key equals `text` ignoring case; -1 when none.
int dictation_word_index(const std::vector<Dictation_Word>& words, std::string_view text);

}  // namespace speechcore
