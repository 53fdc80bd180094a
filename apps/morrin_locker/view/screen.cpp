#include "apps/morrin_locker/view/screen.hpp"

#include <cstdio>
#include <filesystem>

#include "apps/morrin_locker/theme/theme.hpp"
#include "apps/tanvotheme/fonts.hpp"
#include "apps/tanvotheme/login.hpp"
#include "morrin/renderer.hpp"
#include "morrin/text.hpp"
#include "morrin/view.hpp"
#include "morrin/widget.hpp"
#include "morrin/widgets.hpp"
#include "sys/prefix/prefix.hpp"

namespace morrin_locker {

std::array<morrin::Window*, 8> g_windows{};
int g_focus = 0;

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

constexpr morrin::Widget_ID top_bit = morrin::Widget_ID{1} << 63;
constexpr unsigned char wordmark_font[] = {
#embed "/usr/share/fonts/truetype/quicksand/Quicksand-Bold.ttf"
};

float g_ui_scale = 1;
morrin::Font g_wm_font = 0;
bool g_wm_loaded = false;
bool g_focused_once = false;


struct Frame_Size {
    float w = 1280, h = 800;
};
Frame_Size frame_size(const morrin::Ctx& ctx) {
    if (!ctx.renderer || !ctx.renderer->cur) return {};
    return {float(ctx.renderer->cur->sizes.fb_size[0]), float(ctx.renderer->cur->sizes.fb_size[1])};
}

std::string shown_name(const State& s) {
    return s.user.empty() ? "Locked" : s.user;
}

View header(const State& s, morrin::Ctx& ctx, float w) {
    const tanvotheme::Login_Palette& p = tanvotheme::login_palette();
    View_Stack h = row();
    h.width = w - 48 * g_ui_scale;
    h.main_align = Main_Align::Space_Between;
    h.cross_align = Cross_Align::Center;
    h.children.push_back(text("Welcome back", p.faint, 13.5f * g_ui_scale));
    h.children.push_back(status_cluster(s, ctx));
    return View{std::move(h)};
}

View clock_block() {
    const tanvotheme::Login_Palette& p = tanvotheme::login_palette();
    tanvotheme::Clock_Texts t = tanvotheme::clock_texts_now();
    View_Stack c = col();
    c.spacing = 8 * g_ui_scale;
    c.cross_align = Cross_Align::Center;
    c.children.push_back(text(t.time, p.fg, 132 * g_ui_scale));
    c.children.push_back(text(t.date, p.faint, 22 * g_ui_scale));
    return View{std::move(c)};
}

// The content over the wallpaper, when there is one.
View screen_of(const State& s, View content, float w, float h) {
    if (s.wallpaper.empty()) return content;
    View_Stack c = col();
    c.children.push_back(tanvotheme::picture(s.wallpaper, {w, h}, tanvotheme::Fit::Cover));
    c.children.push_back(View{morrin::View_Overlay{.anchor = {0, 0, 0, 0},
                                                   .placement = morrin::Overlay_Placement::Below,
                                                   .child = morrin::view_ref(std::move(content)),
                                                   .opacity = 1,
                                                   .no_shadow = true}});
    return View{std::move(c)};
}

View page(const State& s, morrin::Ctx& ctx, Frame_Size f, View bottom) {
    View_Stack c = col();
    c.width = f.w;
    c.height = f.h;
    c.padding = 24 * g_ui_scale;
    c.main_align = Main_Align::Space_Between;
    c.cross_align = Cross_Align::Center;
    c.children.push_back(header(s, ctx, f.w));
    c.children.push_back(clock_block());
    c.children.push_back(std::move(bottom));
    return screen_of(s, View{std::move(c)}, f.w, f.h);
}

}  // namespace

std::string initials_of(std::string_view name) {
    std::string out;
    bool at_start = true;
    for (char c : name) {
        if (c == ' ') {
            at_start = true;
            continue;
        }
        if (at_start && out.size() < 2) out += c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        at_start = false;
    }
    return out.empty() ? "?" : out;
}

View status_cluster(const State& s, morrin::Ctx&) {
    const tanvotheme::Login_Palette& p = tanvotheme::login_palette();
    if (s.battery < 0) return text("🔒", p.fg, 16 * g_ui_scale);
    View_Stack r = row();
    r.spacing = 12;
    r.cross_align = Cross_Align::Center;
    r.children.push_back(text("🔒", p.fg, 16 * g_ui_scale));
    char buf[32];
    std::snprintf(buf, sizeof buf, "🔋 %d%%", s.battery);
    r.children.push_back(text(buf, p.fg, 13 * g_ui_scale));
    return View{std::move(r)};
}

View wordmark(morrin::Ctx& ctx, float size) {
    if (!g_wm_loaded && ctx.renderer) {
        g_wm_font = morrin::text_add_font(*ctx.renderer, {std::begin(wordmark_font), std::end(wordmark_font)});
        tanvotheme::register_cjk_fallback(*ctx.renderer);
        g_wm_loaded = true;
    }
    morrin::Font font = g_wm_font < 0 ? 0 : g_wm_font;  // the default face when the wordmark's did not load
    View_Stack r = row();
    r.cross_align = Cross_Align::Center;
    r.children.push_back(text("Tanvo", tanvotheme::login_palette().fg, size, font));
    r.children.push_back(text(" OS", tanvotheme::srgb(0x9BB39B), size, font));
    return View{std::move(r)};
}

View crown(morrin::Ctx& ctx, float size) {
    std::error_code ec;
    std::string icon;
    for (const std::string& p : {prefix::data("branding-icon.png"), std::string("assets/branding-icon.png")})
        if (std::filesystem::exists(p, ec)) {
            icon = p;
            break;
        }
    if (icon.empty()) return wordmark(ctx, size);
    View_Stack c = col();
    c.cross_align = Cross_Align::Center;
    c.children.push_back(tanvotheme::picture(icon, {2.6f * size, 2.6f * size}, tanvotheme::Fit::Contain));
    c.children.push_back(spacer(10 * g_ui_scale));
    c.children.push_back(wordmark(ctx, size));
    return View{std::move(c)};
}

View view(const State& s, morrin::Ctx& ctx) {
    const tanvotheme::Login_Palette& p = tanvotheme::login_palette();
    Frame_Size f = frame_size(ctx);
    const float sc = g_ui_scale = tanvotheme::login_scale(f.h);
    const std::string name = shown_name(s);

    View_Stack avatar = col();
    avatar.width = avatar.height = 56 * sc;
    avatar.main_align = Main_Align::Center;
    avatar.cross_align = Cross_Align::Center;
    avatar.bg = accent_col();
    avatar.radius = 28 * sc;
    avatar.children.push_back(text(initials_of(name), p.fg, 0.36f * 56 * sc));

    if (!g_focused_once && ctx.renderer && ctx.widgets) {
        ctx.widgets->focused_id = password_id | top_bit;
        g_focused_once = true;
    }
    // Enter is read before the field is built but sent after it: the text typed in the
    // same frame reaches the buffer first.
    bool submit = ctx.widgets && ctx.widgets->focused_id == (password_id | top_bit) && ctx.input &&
                  ctx.input->keys_pressed[std::size_t(morrin::Key::Enter)];
    // A field this window did not build on its last frame (the card came here from an output
    // that went, or with the focus) starts with its caret after what was typed on the other.
    if (ctx.widgets) {
        const auto it = ctx.widgets->states.find(password_id | top_bit);
        if (it == ctx.widgets->states.end() || it->second.kind != morrin::Widget_Kind::Text_Input ||
            it->second.last_frame + 1 < ctx.widgets->frame) {
            morrin::Widget_State& st =
                morrin::widget_get(*ctx.widgets, password_id | top_bit, morrin::Widget_Kind::Text_Input);
            st.cursor_pos = st.selection_anchor = int(pw_view().size());
            st.last_frame = ctx.widgets->frame;
        }
    }
    static secret::Wiping_Resource wiping;
    morrin::Text_Input_Style style{
        .placeholder = "Enter password to unlock", .font_size = 15 * sc, .fg = p.fg, .border = p.field_border,
        .password = true};
    View field = morrin::text_input_core(
        ctx, pw_view(), password_id, style,
        [&](morrin::Secret_Text&& t) { morrin::send(ctx, Msg(Password_Changed{std::move(t)})); }, &wiping);
    auto& fv = std::get<morrin::View_Text_Input>(field.v);
    fv.height = 48 * sc;
    fv.color_bg = p.field_bg;

    View_Stack names = col();
    names.cross_align = Cross_Align::Stretch;
    names.children.push_back(text(name, p.fg, 14.5f * sc));
    names.children.push_back(spacer(4 * sc));
    names.children.push_back(std::move(field));

    View_Stack card = row();
    card.spacing = 12 * sc;
    card.padding = 18 * sc;
    card.width = 480 * sc;
    card.cross_align = Cross_Align::Center;
    card.bg = p.glass;
    card.radius = 18 * sc;
    card.children.push_back(View{std::move(avatar)});
    card.children.push_back(
        morrin::flex(View{std::move(names)}));

    View_Stack bottom = col();
    bottom.spacing = 12 * sc;
    bottom.cross_align = Cross_Align::Center;
    bottom.children.push_back(crown(ctx, 34 * sc));
    bottom.children.push_back(spacer(44 * sc));
    bottom.children.push_back(View{std::move(card)});
    bottom.children.push_back(s.message.empty() ? text("Press Enter to unlock", p.faint, 13.5f * sc)
                                                : text(s.message, p.danger, 13.5f * sc));
    bottom.children.push_back(spacer(72 * sc));
    View out = page(s, ctx, f, View{std::move(bottom)});
    if (submit) morrin::send(ctx, Msg(Authenticate{}));
    return out;
}

View other_view(const State& s, morrin::Ctx& ctx) {
    const tanvotheme::Login_Palette& p = tanvotheme::login_palette();
    Frame_Size f = frame_size(ctx);
    const float sc = g_ui_scale = tanvotheme::login_scale(f.h);
    View_Stack line = row();
    line.spacing = 8 * sc;
    line.cross_align = Cross_Align::Center;
    line.children.push_back(text("🔒", p.fg, 16 * sc));
    line.children.push_back(text("Locked — " + shown_name(s), p.faint, 14 * sc));
    View_Stack block = col();
    block.cross_align = Cross_Align::Center;
    block.children.push_back(crown(ctx, 28 * sc));
    block.children.push_back(spacer(12 * sc));
    block.children.push_back(View{std::move(line)});
    return page(s, ctx, f, View{std::move(block)});
}

int card_slot() {
    if (g_focus >= 0 && g_focus < 8 && g_windows[std::size_t(g_focus)]) return g_focus;
    for (int i = 0; i < 8; ++i)
        if (g_windows[std::size_t(i)]) return i;
    return -1;
}

void render_all(morrin::Renderer& r, const morrin::Theme& theme, const morrin::Labels& labels,
                std::vector<std::any>& queue, const State& s) {
    const int card = card_slot();
    for (int i = 0; i < 8; ++i) {
        morrin::Window* w = g_windows[std::size_t(i)];
        morrin::Window_Target* t = w ? morrin::target_of(r, w) : nullptr;
        if (!t) continue;
        morrin::widget_store_frame_reset(*t->widgets);
        morrin::widget_store_blur_on_outside_press(*t->widgets, w->input);
        if (i == card) t->widgets->focused_id = password_id | top_bit;
        if (!morrin::frame_begin(r, *w, {0, 0, 0, 0})) continue;
        std::vector<std::any> discard;
        morrin::Ctx ctx{.theme = &theme,
                        .labels = &labels,
                        .input = &w->input,
                        .msgs = i == card ? &queue : &discard,
                        .widgets = t->widgets,
                        .renderer = &r,
                        .window = morrin::window_id_of(t),
                        .size_class = morrin::size_class(w->size_logical[0])};
        View v = i == card ? view(s, ctx) : other_view(s, ctx);
        morrin::render_view(r, v, {0, 0, float(w->size_logical[0]), float(w->size_logical[1])});
        morrin::render_overlays(r);
        morrin::frame_end(r);
    }
}

}  // namespace morrin_locker
