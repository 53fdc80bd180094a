/*
 * Turns the state into a tree of views each frame and raises messages for what the user did.
 * view() works out the area to draw in, sets the shared scale, then builds either the power screen
 * or login_view(), which puts the password field, chips and session picker together. The state is
 * only read here: clicks and edits take effect once update() handles their messages. The globals
 * hold what must last between frames, and the helpers read the scale, so view() has to set it
 * before they run.
 */
#include "apps/morrin_greeter/view/view.hpp"

#include <SDL3/SDL.h>

#include <cstdlib>
#include <filesystem>

#include "apps/tanvotheme/fonts.hpp"
#include "apps/tanvotheme/login.hpp"
#include "morrin/renderer.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"
#include "sys/prefix/prefix.hpp"

namespace morrin_greeter {

namespace {

using morrin::Color;
using morrin::Cross_Align;
using morrin::Main_Align;
using morrin::Stack_Direction;
using morrin::View;
using morrin::View_Stack;
using morrin::col;
using morrin::row;
using morrin::spacer;
using morrin::text;

// The toolkit's record of a widget with a fixed id is looked up under that id with this bit set,
// so lookups and focus checks here must add it.
constexpr morrin::Widget_ID top_bit = morrin::Widget_ID{1} << 63;

// Set by view() from the height of the content area; the helpers multiply their sizes by it.
float g_ui_scale = 1;
// Never reset, so the password field is given the focus once and later focus changes are left
// alone.
bool g_focused_once = false;
bool g_fonts_done = false;
// Kept here and not in State, so opening or closing the list needs no message.
bool g_picker_open = false;

// The anchor has no size, so it acts as a point from which the child is laid out.
View overlay_at(float x, float y, View child) {
    return View{morrin::View_Overlay{.anchor = {x, y, 0, 0},
                                     .placement = morrin::Overlay_Placement::Below,
                                     .child = morrin::view_ref(std::move(child)),
                                     .opacity = 1,
                                     .no_shadow = true}};
}
std::int64_t monotonic_now(const morrin::Ctx& ctx) {
    // Prefers the frame's own time; zero counts as not set and falls through to the system's
    // monotonic clock.
    if (ctx.widgets && ctx.widgets->now_ns) return ctx.widgets->now_ns;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole seconds become nanoseconds in 64 bits: 5 s and 20 ns give 5'000'000'020.
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
bool pressed(const morrin::Ctx& ctx, morrin::Key k) {
    // A context without input reads as no key pressed.
    return ctx.input && ctx.input->keys_pressed[std::size_t(k)];
}

std::string logo_path() {
    std::error_code ec;
    // The installed picture comes before the one relative to the working directory. With neither,
    // the empty result makes login_view() put an empty spacer there.
    for (const std::string& p : {prefix::data("branding-logo-dark.png"), std::string("assets/branding-logo-dark.png")})
        if (std::filesystem::exists(p, ec)) return p;
    return {};
}

View account_chips(const State& s, morrin::Ctx& ctx) {
    const tanvotheme::Login_Palette& p = tanvotheme::login_palette();
    const float sc = g_ui_scale;
    View_Stack chips = row();
    chips.spacing = 8;
    for (std::size_t i = 0; i < s.users.size(); ++i) {
        // selected_user is an int, so the loop index is converted for the comparison.
        bool chosen = int(i) == s.selected_user;
        View_Stack chip = row();
        chip.padding = 10 * sc;
        chip.cross_align = Cross_Align::Center;
        chip.radius = 100;
        chip.bg = chosen ? p.glass : p.field_bg;
        chip.children.push_back(text(chip_label(s.users[i].real_name), chosen ? p.fg : p.muted, 13 * sc));
        // The message carries the index into s.users, while the widget id comes from the account
        // name. Two accounts called "Ada" thus share a label but keep separate ids.
        chips.children.push_back(morrin::clickable_left(ctx, View{std::move(chip)}, Msg(Pick_User{int(i)}),
                                                        chip_id(s.users[i].name), true));
    }
    return View{std::move(chips)};
}

// Builds the field, the Show/Hide toggle and the submit arrow in one rounded row inside a thin
// ring. The field starts from the global buffer, but an edit only raises Password_Changed, so the
// buffer itself changes when update() runs.
View password_ring(const State& s, morrin::Ctx& ctx) {
    const tanvotheme::Login_Palette& p = tanvotheme::login_palette();
    const morrin::Theme& th = *ctx.theme;
    const float sc = g_ui_scale;
    // The field in secret mode: no undo history, every working copy zeroed, copy and cut
    // refused; with Show its text is drawn in the clear, still without history.
    morrin::Text_Input_Style style{.placeholder = "Enter Password", .font_size = 15 * sc, .fg = p.fg, .password = true};
    // Static, so the pointer handed to the field stays valid after this call returns.
    static secret::Wiping_Resource wiping;
    View field = morrin::text_input_core(
        ctx, pw_str(), password_id, style,
        [&](morrin::Secret_Text&& t) { morrin::send(ctx, Msg(Password_Changed{std::move(t)})); }, &wiping);
    // The field comes back as a generic view; its concrete type is needed to set the height and,
    // with Show, the text and caret.
    auto& f = std::get<morrin::View_Text_Input>(field.v);
    f.height = 40 * sc;
    if (s.reveal && ctx.widgets) {  // the caret and selection as byte offsets of the clear text
        const morrin::Widget_State& st =
            morrin::widget_get(*ctx.widgets, password_id | top_bit, morrin::Widget_Kind::Text_Input);
        f.text = std::string(pw_str());
        // The buffer can be shorter than the widget's last caret position, for instance after a
        // wipe: a caret at 6 with a length of 0 becomes 0.
        f.cursor_pos = std::min(st.cursor_pos, int(g_pw_len));
        f.selection_anchor = std::min(st.selection_anchor, int(g_pw_len));
    }

    View_Stack reveal = col();
    reveal.padding = 6 * sc;
    reveal.children.push_back(text(s.reveal ? "Hide" : "Show", p.faint, 12 * sc));
    View_Stack arrow = col();
    arrow.width = arrow.height = 36 * sc;
    arrow.main_align = Main_Align::Center;
    arrow.cross_align = Cross_Align::Center;
    arrow.bg = th.accent;
    // Half the side of 36, which makes the square a circle.
    arrow.radius = 18 * sc;
    arrow.children.push_back(text("→", th.on_accent, 18 * sc));

    View_Stack fields = row();
    fields.spacing = 8 * sc;
    fields.padding = 5 * sc;
    fields.cross_align = Cross_Align::Center;
    fields.bg = p.field_bg;
    fields.radius = 26 * sc;
    fields.children.push_back(spacer(12 * sc));
    // Takes the width the toggle, arrow and spacer leave over.
    fields.children.push_back(morrin::flex(std::move(field)));
    fields.children.push_back(morrin::clickable_left(ctx, View{std::move(reveal)}, Msg(Toggle_Reveal{}), reveal_id));
    fields.children.push_back(morrin::clickable_left(ctx, View{std::move(arrow)}, Msg(Authenticate{}), submit_id));

    View_Stack ring = col();
    // The ring's background shows through this padding as a thin border. Its radius is one more
    // than the inner row's at scale 1, so the two curves run in parallel.
    ring.padding = 1;
    ring.cross_align = Cross_Align::Stretch;
    ring.bg = p.hairline;
    ring.radius = 27 * sc;
    ring.children.push_back(View{std::move(fields)});
    return View{std::move(ring)};
}

// The session picker: the closed field, and its list above it while open.
View session_picker(const State& s, morrin::Ctx& ctx, std::vector<View>& layers) {
    const tanvotheme::Login_Palette& p = tanvotheme::login_palette();
    const float sc = g_ui_scale;
    bool clicked = false;
    // The sessions list must not be empty and the selected index must be inside it.
    View field = morrin::select_core(ctx, s.sessions[std::size_t(s.selected_session)].name,
                                     {.font_size = 14 * sc, .width = 230 * sc, .open = g_picker_open}, picker_id,
                                     clicked);
    // A click on the field toggles, so a second click closes the list. The field was built with
    // the old value and shows the new one in the next frame.
    if (clicked) g_picker_open = !g_picker_open;
    if (g_picker_open && pressed(ctx, morrin::Key::Escape)) g_picker_open = false;
    // Without widget state there is no rectangle to place the list against, so only the field is
    // drawn.
    if (!g_picker_open || !ctx.widgets) return field;
    // The field's rectangle as the toolkit last recorded it; the list hangs from it.
    morrin::Rect at = morrin::widget_get(*ctx.widgets, picker_id | top_bit, morrin::Widget_Kind::Select).last_rect;
    View_Stack list = col();
    list.padding = 4 * sc;
    list.spacing = 2 * sc;
    list.width = 230 * sc;
    list.cross_align = Cross_Align::Stretch;
    list.bg = p.glass;
    list.radius = 12 * sc;
    for (const Session& x : s.sessions) {
        bool picked = false;
        View b = morrin::button_core(ctx, x.name, 0,
                                     {.bg = p.field_bg, .fg = p.fg, .font_size = 14 * sc, .text_align = Cross_Align::Start},
                                     picked);
        if (picked) {
            // Sends the name and not an index; update() looks it up again. The list is still part
            // of this frame and is gone in the next.
            morrin::send(ctx, Msg(Pick_Session{x.name}));
            g_picker_open = false;
        }
        list.children.push_back(std::move(b));
    }
    // Goes to the caller's layers and not into the field's row, so that login_view() can add it
    // after the rest of the screen.
    layers.push_back(View{morrin::View_Overlay{.anchor = at,
                                               .placement = morrin::Overlay_Placement::Above,
                                               .offset = {0, 6 * sc},
                                               .child = morrin::view_ref(View{std::move(list)}),
                                               .opacity = 1}});
    return field;
}

// The whole area is one click target that raises Wake for each kind, although only the suspend
// screen says so. Its text sizes are fixed and don't follow the scale.
View power_screen(Power_Kind kind, morrin::Ctx& ctx, float w, float h) {
    const tanvotheme::Login_Palette& p = tanvotheme::login_palette();
    View_Stack c = col();
    c.width = w;
    c.height = h;
    c.main_align = Main_Align::Center;
    c.cross_align = Cross_Align::Center;
    c.spacing = ctx.theme->space_md;
    c.bg = tanvotheme::srgb(0x030509);
    c.children.push_back(text(kind == Power_Kind::Suspend  ? "Suspended"
                              : kind == Power_Kind::Restart ? "Restarting…"
                                                            : "Powering off…",
                              p.fg, 21));
    // Added even when empty, so the screen has two texts for each kind.
    c.children.push_back(text(kind == Power_Kind::Suspend ? "Click anywhere to wake" : "", p.faint, 13));
    return morrin::clickable_left(ctx, View{std::move(c)}, Msg(Wake{}));
}

}  // namespace

std::string chip_label(std::string_view real_name) {
    // With no space find() returns npos and substr() keeps the whole name: "Bo" stays "Bo", "Ada
    // Lovelace" becomes "Ada".
    return std::string(real_name.substr(0, real_name.find(' ')));
}

morrin::Widget_ID chip_id(std::string_view name) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (char c : name) {
        // The cast keeps bytes from 0x80 up from being sign-extended, which would alter the high
        // bits of the hash. FNV-1a needs the XOR before the multiply, and the multiply wraps on
        // purpose.
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    // An empty name returns the starting value without the OR.
    return name.empty() ? h : h | top_bit;
}

// Lays the screen out as a column of clock, centre block and bottom bar, with pop-up layers after
// them. The selected account and session must be valid indices, and g_ui_scale must already fit
// the height.
View login_view(const State& s, morrin::Ctx& ctx, float w, float h) {
    const tanvotheme::Login_Palette& p = tanvotheme::login_palette();
    const morrin::Theme& th = *ctx.theme;
    const float sc = g_ui_scale;
    // Waits for a renderer and widget state, so a frame built without them does not use up the one
    // chance.
    if (!g_focused_once && ctx.renderer && ctx.widgets) {
        ctx.widgets->focused_id = password_id | top_bit;
        g_focused_once = true;
    }
    // Enter is read before the field is built, but Authenticate is sent after it, so that
    // text typed in the same frame reaches the buffer first.
    bool submit = ctx.widgets && ctx.widgets->focused_id == (password_id | top_bit) && pressed(ctx, morrin::Key::Enter);
    // Filled by session_picker() while its list is open and emptied into the outer column at the
    // end.
    std::vector<View> layers;

    // Read afresh each frame; the deadline set in view() keeps it moving when there is no input.
    tanvotheme::Clock_Texts clock = tanvotheme::clock_texts_now();
    View_Stack clock_col = col();
    clock_col.spacing = th.space_sm * sc;
    clock_col.cross_align = Cross_Align::Center;
    clock_col.children.push_back(text(clock.time, p.fg, th.text_2xl * sc));
    clock_col.children.push_back(text(clock.date, p.faint, 18 * sc));

    View_Stack account = col();
    account.cross_align = Cross_Align::Center;
    account.children.push_back(text(s.users[std::size_t(s.selected_user)].real_name, p.fg, 24 * sc));
    account.children.push_back(spacer(th.space_lg * sc));
    View_Stack ring_col = col();
    ring_col.width = 380 * sc;
    ring_col.cross_align = Cross_Align::Stretch;
    ring_col.children.push_back(password_ring(s, ctx));
    account.children.push_back(View{std::move(ring_col)});
    account.children.push_back(spacer(th.space_md * sc));
    // The message line is there even when empty, so the account block has the same children with
    // or without an error.
    account.children.push_back(text(s.message, p.danger, 13.5f * sc));

    View_Stack centre = col();
    centre.spacing = th.space_lg * sc;
    centre.cross_align = Cross_Align::Center;
    if (std::string logo = logo_path(); !logo.empty())
        centre.children.push_back(
            tanvotheme::picture(std::move(logo), {170 * sc * 1005 / 838, 170 * sc}, tanvotheme::Fit::Contain));
    else
        centre.children.push_back(spacer(0));
    // The spacers that stand in for a missing logo or missing chips keep this column at five
    // children in each case.
    centre.children.push_back(spacer(th.space_lg * sc));
    centre.children.push_back(View{std::move(account)});
    // With a single account there is nothing to choose, so the chips are left out.
    centre.children.push_back(s.users.size() >= 2 ? account_chips(s, ctx) : spacer(0));
    centre.children.push_back(spacer(96 * sc));

    View_Stack actions = row();
    actions.spacing = th.space_sm * sc;
    actions.cross_align = Cross_Align::Center;
    // Has to run before the layers are moved into the outer column, since it may add the open list
    // to them.
    actions.children.push_back(session_picker(s, ctx, layers));
    const morrin::Button_Style power{.bg = p.field_bg, .fg = p.fg, .font_size = 14 * sc};
    morrin::Button_Style danger = power;
    danger.fg = p.danger;
    actions.children.push_back(morrin::button(ctx, "Suspend", Msg(Power_Action{Power_Kind::Suspend}), 0, power));
    actions.children.push_back(morrin::button(ctx, "Restart", Msg(Power_Action{Power_Kind::Restart}), 0, power));
    actions.children.push_back(morrin::button(ctx, "Shut Down", Msg(Power_Action{Power_Kind::Shutdown}), 0, danger));
    View_Stack bar = row();
    // Leaves 48 on each side if centred: a width of 1280 at scale 1 gives a bar of 1184.
    bar.width = w - 96 * sc;
    bar.main_align = Main_Align::Space_Between;
    bar.cross_align = Cross_Align::Center;
    bar.children.push_back(text("● Tanvo OS", p.faint, 14 * sc));
    bar.children.push_back(View{std::move(actions)});

    View_Stack outer = col();
    outer.padding = th.space_xl * sc;
    outer.width = w;
    outer.height = h;
    outer.main_align = Main_Align::Space_Between;
    outer.cross_align = Cross_Align::Center;
    outer.children.push_back(View{std::move(clock_col)});
    outer.children.push_back(View{std::move(centre)});
    outer.children.push_back(View{std::move(bar)});
    // Added after the bar, so an open session list comes later in the tree than what it covers.
    for (View& l : layers) outer.children.push_back(std::move(l));
    if (submit) morrin::send(ctx, Msg(Authenticate{}));
    return View{std::move(outer)};
}

// Finds the window and content sizes, builds one of the two screens, and places it over the
// wallpaper or a plain ground when either is needed.
View view(const State& s, morrin::Ctx& ctx) {
    if (ctx.widgets) {
        std::int64_t next = monotonic_now(ctx) + 1'000'000'000;
        std::int64_t& d = ctx.widgets->next_frame_deadline_ns;
        // Asks for a frame within a second so the clock advances without input. Zero means no
        // deadline yet; one 0.2 s away is kept, one 3 s away is pulled in to 1 s.
        if (d == 0 || d > next) d = next;
    }
    // Registered once, in the first frame that has a renderer to register with.
    if (!g_fonts_done && ctx.renderer) {
        tanvotheme::register_cjk_fallback(*ctx.renderer);
        g_fonts_done = true;
    }
    // The size used when no renderer has a current window, as in a frame built without a GPU.
    float wt = 1280, ht = 800;
    if (ctx.renderer && ctx.renderer->cur) {
        wt = float(ctx.renderer->cur->sizes.fb_size[0]);
        ht = float(ctx.renderer->cur->sizes.fb_size[1]);
    }
    float x = 0, y = 0, w = wt, h = ht;
    const char* preview = std::getenv("ZVO_GREETER_PREVIEW");
    int count = 0;
    if (SDL_DisplayID* displays = SDL_GetDisplays(&count)) {
        SDL_Rect b{};
        // With two or more displays the content is confined to the first one, while the wallpaper
        // still spans the window. A non-empty preview variable turns this off, and a failed or
        // empty bounds query keeps the full size.
        if (count >= 2 && (!preview || !*preview) && SDL_GetDisplayBounds(displays[0], &b) && b.w >= 1 && b.h >= 1) {
            x = float(b.x);
            y = float(b.y);
            w = float(b.w);
            h = float(b.h);
        }
        // SDL hands over ownership of the array, so it is freed whether or not its bounds were
        // used.
        SDL_free(displays);
    }
    // Uses the content height, not the window's, and must precede the next line because both
    // screens may depend on it.
    g_ui_scale = tanvotheme::login_scale(h);
    // While a power kind is set no password field is built, so keys can't edit or submit the
    // password.
    View content = s.power ? power_screen(*s.power, ctx, w, h) : login_view(s, ctx, w, h);
    View_Stack screen = col();
    if (!s.wallpaper.empty()) {
        // The order matters: picture, then a one-third black layer, then the content, so that only
        // the picture is dimmed.
        screen.children.push_back(tanvotheme::picture(s.wallpaper, {wt, ht}, tanvotheme::Fit::Cover));
        View_Stack dim = col();
        dim.width = wt;
        dim.height = ht;
        dim.bg = {0, 0, 0, 1 / 3.0f};
        screen.children.push_back(overlay_at(0, 0, View{std::move(dim)}));
        screen.children.push_back(overlay_at(x, y, std::move(content)));
    } else if (x == 0 && y == 0 && w == wt && h == ht) {
        // The content already fills the window, so it needs no wrapper.
        return content;
    } else {
        // Fills the window around the smaller content. A 3840x1080 window whose first display is
        // 1920x1080 at 0,0 ends up here.
        View_Stack ground = col();
        ground.width = wt;
        ground.height = ht;
        ground.bg = tanvotheme::srgb(0x101216);
        screen.children.push_back(View{std::move(ground)});
        screen.children.push_back(overlay_at(x, y, std::move(content)));
    }
    return View{std::move(screen)};
}

}  // namespace morrin_greeter
