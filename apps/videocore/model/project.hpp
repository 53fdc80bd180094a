// The video editor's project: media, tracks, clips, titles, markers and motion-follow paths,
// with times in microseconds and ids from one counter. A project is a plain value; its lists
// are shared between copies until one of them changes (`List::edit`), so a copy kept for
// every undo step costs little.
#pragma once

#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace videocore {

// Microseconds: timeline positions, source positions and durations.
using Time = std::int64_t;

// A list shared between project copies: reads go through `*` and `->`, a change through
// `edit`, which first gives this copy a list of its own when another copy holds the same.
template <class T>
struct List {
    std::shared_ptr<std::vector<T>> items;

    const std::vector<T>& operator*() const { return items ? *items : empty(); }
    const std::vector<T>* operator->() const { return &**this; }
    std::vector<T>& edit() {
        if (!items)
            items = std::make_shared<std::vector<T>>();
        else if (items.use_count() > 1)
            items = std::make_shared<std::vector<T>>(*items);
        return *items;
    }
    bool shares(const List& other) const { return items == other.items; }

private:
    static const std::vector<T>& empty() {
        static const std::vector<T> none;
        return none;
    }
};

// A list whose items are also shared one by one: a change copies the list of pointers and
// the items it touches, so an undo step of a one-clip edit keeps one clip, not all of them.
template <class T>
struct Item_List {
    using Slots = std::vector<std::shared_ptr<T>>;
    std::shared_ptr<Slots> slots;

    struct const_iterator {
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;
        typename Slots::const_iterator it;
        const T& operator*() const { return **it; }
        const T* operator->() const { return it->get(); }
        const T& operator[](difference_type n) const { return *it[n]; }
        const_iterator& operator++() { return ++it, *this; }
        const_iterator operator++(int) { return {it++}; }
        const_iterator& operator--() { return --it, *this; }
        const_iterator operator--(int) { return {it--}; }
        const_iterator& operator+=(difference_type n) { return it += n, *this; }
        const_iterator& operator-=(difference_type n) { return it -= n, *this; }
        friend const_iterator operator+(const_iterator a, difference_type n) { return {a.it + n}; }
        friend const_iterator operator+(difference_type n, const_iterator a) { return {a.it + n}; }
        friend const_iterator operator-(const_iterator a, difference_type n) { return {a.it - n}; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.it - b.it; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.it == b.it; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.it <=> b.it; }
    };

    // Reading, as `*list` or `list->` like a List.
    const Item_List& operator*() const { return *this; }
    const Item_List* operator->() const { return this; }
    std::size_t size() const { return slots ? slots->size() : 0; }
    bool empty() const { return size() == 0; }
    const T& operator[](std::size_t i) const { return *(*slots)[i]; }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {slots ? slots->cbegin() : none().cbegin()}; }
    const_iterator end() const { return {slots ? slots->cend() : none().cend()}; }
    // The same item in both lists: equal without a look inside.
    bool same_item(const Item_List& other, std::size_t i) const { return (*slots)[i] == (*other.slots)[i]; }
    bool shares(const Item_List& other) const { return slots == other.slots; }

    // Changing: the list of this copy, and each item it hands out as its own.
    struct Editor {
        Slots& v;
        T& operator[](std::size_t i) {
            if (v[i].use_count() > 1) v[i] = std::make_shared<T>(*v[i]);
            return *v[i];
        }
        std::size_t size() const { return v.size(); }
        void push_back(T item) { v.push_back(std::make_shared<T>(std::move(item))); }
        void erase(std::size_t i) { v.erase(v.begin() + std::ptrdiff_t(i)); }
        void clear() { v.clear(); }
        template <class Pred>
        void erase_if(Pred pred) {
            std::erase_if(v, [&](const std::shared_ptr<T>& item) { return pred(static_cast<const T&>(*item)); });
        }
    };
    Editor edit() {
        if (!slots)
            slots = std::make_shared<Slots>();
        else if (slots.use_count() > 1)
            slots = std::make_shared<Slots>(*slots);
        return Editor{*slots};
    }
    // Changes the items `pick` chooses, each made this copy's own first; nothing is copied
    // when none is chosen.
    template <class Pick, class Change>
    void change_if(Pick pick, Change change) {
        if (std::none_of(begin(), end(), pick)) return;
        Editor e = edit();
        for (std::size_t i = 0; i < e.size(); ++i)
            if (pick(static_cast<const T&>(*e.v[i]))) change(e[i]);
    }
    Item_List& operator=(std::initializer_list<T> items) {
        slots = std::make_shared<Slots>();
        for (const T& item : items) slots->push_back(std::make_shared<T>(item));
        return *this;
    }

private:
    static const Slots& none() {
        static const Slots empty_slots;
        return empty_slots;
    }
};

enum class Shape : std::uint8_t { Wide, Tall, Square, Portrait };
// Full frame size of each shape, width then height.
inline constexpr std::array<std::array<std::int64_t, 2>, 4> SHAPE_SIZES{
    {{1920, 1080}, {1080, 1920}, {1080, 1080}, {1080, 1350}}};

enum class Media_Kind : std::uint8_t { Video, Image, Audio };
enum class Licence : std::uint8_t { Unknown, CC0, BY, BY_SA, BY_NC, BY_NC_SA, BY_ND, BY_NC_ND, PDM };
inline constexpr std::array<std::string_view, 9> LICENCE_CODES{"",         "cc0",   "by",       "by-sa", "by-nc",
                                                               "by-nc-sa", "by-nd", "by-nc-nd", "pdm"};

struct Media {
    std::uint32_t id = 0;
    std::string path;
    Media_Kind kind = Media_Kind::Video;
    Time duration = 0;
    std::int64_t width = 0, height = 0;
    double fps = 0;
    bool has_audio = false;
    bool hdr = false;
    bool hd_709 = false;
    std::string name;
    std::int64_t size = 0;
    std::int64_t mtime = 0;  // nanoseconds since the epoch
    Licence licence = Licence::Unknown;
    std::string credit;
};

enum class Track_Kind : std::uint8_t { Video, Audio };

struct Track {
    std::uint32_t id = 0;
    Track_Kind kind = Track_Kind::Video;
    std::string name;
    bool locked = false;
    bool hidden = false;
    bool solo = false;
    float volume_db = 0;
    bool duck = false;
};

// What an edit did; the editor records an undo step only for Done.
enum class Edit_Result : std::uint8_t { Done, Nothing, Locked, Wrong_Track, Too_Short, Too_Many_Keys };

enum class Transition_Kind : std::uint8_t { None, Crossfade, Dip_Black, Dip_White, Slide, Wipe };
inline constexpr std::array<std::string_view, 6> TRANSITION_NAMES{"None",         "Crossfade", "Dip to black",
                                                                  "Dip to white", "Slide",     "Wipe"};

enum class Fit_Mode : std::uint8_t { Fit, Fill };

struct Frame_Pos {
    std::array<float, 2> pos{};
    float scale = 0;  // 0 or less stands for 1
    friend bool operator==(const Frame_Pos&, const Frame_Pos&) = default;
};

struct Look {
    Fit_Mode fit = Fit_Mode::Fit;
    std::array<float, 2> pos{};
    float scale = 0;  // 0 or less stands for 1
    float rotate = 0;
    std::array<float, 4> crop{};  // left, top, right, bottom
    bool kb = false;              // slow zoom-and-pan from kb_from to kb_to
    Frame_Pos kb_from, kb_to;
    float bright = 0, contrast = 0, saturation = 0, warmth = 0;
    bool bw = false;
    float fade = 0, film = 0, vignette = 0, grain = 0, blur = 0;
    bool key = false;
    bool key_blue = false;
    float key_tol = 0, key_soft = 0;
    bool flip_x = false, flip_y = false;
    friend bool operator==(const Look&, const Look&) = default;
};

enum class Key_Ease : std::uint8_t { Smooth, Steady, Speeds_Up, Slows_Down, Jump };

struct Key {
    Time src = 0;
    std::array<float, 2> pos{};
    float scale = 0;
    float rotate = 0;
    float opacity = 0;
    Key_Ease ease = Key_Ease::Smooth;
};

inline constexpr int MAX_KEYS = 8;

struct Clip {
    std::uint32_t id = 0;
    std::uint32_t media = 0;  // 0 for a title clip
    std::uint32_t track = 0;
    Time at = 0;
    Time src_in = 0;
    Time src_out = 0;  // exclusive
    std::uint32_t link = 0;
    float volume_db = 0;
    float opacity = 0;
    float speed = 0;  // 0 stands for 1
    bool reverse = false;
    bool hold = false;  // shows the frame at src_in throughout
    bool muted = false;
    bool clean = false;
    Time fade_in = 0, fade_out = 0;
    Transition_Kind transition = Transition_Kind::None;
    Time transition_len = 0;
    std::uint32_t title = 0;
    Look look;
    std::array<Key, MAX_KEYS> keys{};
    std::int64_t key_count = 0;
    std::uint32_t follow = 0;
};

enum class Title_Style : std::uint8_t {
    Plain,
    Lower_Third,
    Big,
    Subtitle,
    Speech,
    Thought,
    Bang,
    Sticker,
    Blur,
    Pixelate,
    Arrow,
    Line,
    Box,
    Circle,
    Spotlight,
    Colour,
    Timer,
};
enum class Title_Align : std::uint8_t { Start, Centre, End };
enum class Title_Anim : std::uint8_t { Fade, Slide, None, Pop, Typewriter, Draw };
enum class Title_Shape : std::uint8_t { None, Speech, Thought, Burst };
enum class Blend : std::uint8_t { None, Across, Down, Round };

using Rgba = std::array<float, 4>;

struct Title {
    std::uint32_t id = 0;
    std::string text;
    std::string font;  // empty: none chosen
    Title_Style style = Title_Style::Plain;
    float size = 0;
    std::int64_t weight = 0;
    Rgba color{};
    float outline = 0;
    Rgba outline_color{};
    bool box = false;
    Rgba box_color{};
    Title_Align align = Title_Align::Start;
    std::array<float, 2> pos{};
    Title_Anim anim = Title_Anim::Fade;
    Title_Shape shape = Title_Shape::None;
    std::array<float, 2> tail{};
    float tilt = 0;
    bool shake = false;
    std::array<float, 2> area{};
    float amount = 0;
    float stroke = 0;
    Blend blend = Blend::None;
    bool count_down = false;
    bool tenths = false;
};

struct Marker {
    Time at = 0;
    std::string name;
};

struct Follow_Point {
    Time src = 0;
    std::array<float, 2> pos{};
};

struct Follow {
    std::uint32_t id = 0;
    std::vector<Follow_Point> points;
};

struct Project {
    Shape shape = Shape::Wide;
    double fps = 30;
    bool shaped = false;
    List<Media> media;
    List<Track> tracks;     // every video track before every audio track
    Item_List<Clip> clips;  // in no time order
    List<Title> titles;
    List<Marker> markers;  // sorted by time
    List<Follow> follows;
    std::uint32_t next_id = 1;
};

// ---- derived quantities ----
// A stored speed of 0 (or less) plays at normal speed.
double speed_factor(const Clip& c);
Time clip_length(const Clip& c);
Time clip_end(const Clip& c);
Time frame_length(const Project& p);
Time half_frame(const Project& p);
// The length of source media that `d` of timeline shows.
Time source_span(const Clip& c, Time d);

// ---- whole projects ----
// The editor's new project: Wide, 30 fps, tracks V2, V1, A1, A2.
Project project_new();
Project project_clone(const Project& p);
void project_free(Project& p);
std::uint32_t take_id(Project& p);

// ---- finding ----
// Index in the list, or -1.
std::ptrdiff_t clip_index(const Project& p, std::uint32_t id);
const Clip* find_clip(const Project& p, std::uint32_t id);
const Track* find_track(const Project& p, std::uint32_t id);
const Media* find_media(const Project& p, std::uint32_t id);
const Title* find_title(const Project& p, std::uint32_t id);
// Locked, or no such track: no edit may touch its clips.
bool track_closed(const Project& p, std::uint32_t track);
// The lane of a track (counted from the audio tracks for video, from the top for audio); -1 when missing.
int lane_of(const Project& p, std::uint32_t track);

// ---- media and tracks ----
Media media_clone(const Media& m);
// Adds the item with a new id, or gives the id of the one with the same path.
std::uint32_t media_add(Project& p, const Media& m);
void track_add(Project& p, Track_Kind kind);
Edit_Result track_remove(Project& p, std::uint32_t track);
// The track id of a lane, adding tracks when `grow`; 0 when none.
std::uint32_t at_lane(Project& p, Track_Kind kind, int lane, bool grow);
// The clips of one track sorted by `at`.
std::vector<Clip> on_track(const Project& p, std::uint32_t track);

// ---- time ----
Time duration(const Project& p);
// The time `count` frames away on the project's frame grid, never negative.
Time frame_step(const Project& p, Time t, std::int64_t count);
// The standard frame rate for a measured one.
double rate_of(double measured);
Licence licence_of(std::string_view code);

}  // namespace videocore
