// SDL events applied to windows: keys by physical position, auto-repeat, clicks within one
// frame, pen samples, and events for windows that do not exist. And the window metrics.
#include <gtest/gtest.h>

#include "morrin/platform.hpp"
#include "morrin/renderer.hpp"

using namespace morrin;

namespace {

SDL_Event key(SDL_EventType type, SDL_Scancode sc, SDL_Keycode code, bool repeat = false, SDL_Keymod mod = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.scancode = sc;
    e.key.key = code;
    e.key.repeat = repeat;
    e.key.mod = mod;
    return e;
}

SDL_Event button(SDL_EventType type, Uint8 b, float x, float y, Uint8 clicks = 1) {
    SDL_Event e{};
    e.type = type;
    e.button.button = b;
    e.button.x = x;
    e.button.y = y;
    e.button.clicks = clicks;
    e.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
    return e;
}

bool has(const Key_Set& s, Key k) {
    return s[std::size_t(k)];
}

TEST(Morrin_Input, HeldKeysRepeatAndRelease) {
    Window w;
    event_apply(w, key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_LEFT, SDLK_LEFT));
    EXPECT_TRUE(has(w.input.keys_pressed, Key::Left));
    EXPECT_TRUE(has(w.input.keys_down, Key::Left));
    window_clear_frame(w);
    EXPECT_FALSE(has(w.input.keys_pressed, Key::Left));
    EXPECT_TRUE(has(w.input.keys_down, Key::Left)) << "held across frames";
    event_apply(w, key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_LEFT, SDLK_LEFT, true));
    EXPECT_TRUE(has(w.input.keys_pressed, Key::Left)) << "an auto-repeat presses again";
    window_clear_frame(w);
    event_apply(w, key(SDL_EVENT_KEY_UP, SDL_SCANCODE_LEFT, SDLK_LEFT));
    EXPECT_TRUE(has(w.input.keys_released, Key::Left));
    EXPECT_FALSE(has(w.input.keys_down, Key::Left));
}

TEST(Morrin_Input, KeysArePhysicalPositions) {
    Window w;
    // On AZERTY the key at QWERTY's A types "q"; it is still the A position.
    event_apply(w, key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_A, SDLK_Q));
    EXPECT_TRUE(has(w.input.keys_pressed, Key::A));
    EXPECT_FALSE(has(w.input.keys_pressed, Key::Q));
    // A key with no entry enters no set but still sets the modifiers.
    window_clear_frame(w);
    event_apply(w, key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_INSERT, SDLK_INSERT, false, SDL_KMOD_RCTRL | SDL_KMOD_LSHIFT));
    EXPECT_TRUE(w.input.keys_pressed.none());
    EXPECT_TRUE(w.input.modifiers[std::size_t(Modifier::Ctrl)]);
    EXPECT_TRUE(w.input.modifiers[std::size_t(Modifier::Shift)]);
    EXPECT_FALSE(w.input.modifiers[std::size_t(Modifier::Alt)]);
    struct Case {
        int scancode;
        std::optional<Key> key;
    } cases[] = {{4, Key::A},       {29, Key::Z},        {30, Key::N1},     {39, Key::N0},    {88, Key::Enter},
                 {158, Key::Enter}, {69, Key::F12},      {82, Key::Up},     {53, Key::Grave}, {50, std::nullopt},
                 {3, std::nullopt}, {159, std::nullopt}, {89, std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(sdl_scancode_to_key(c.scancode), c.key) << "scancode " << c.scancode;
}

TEST(Morrin_Input, APressAndReleaseInOneFrameShowBoth) {
    Window w;
    event_apply(w, button(SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_BUTTON_LEFT, 10, 20, 2));
    event_apply(w, button(SDL_EVENT_MOUSE_BUTTON_UP, SDL_BUTTON_LEFT, 11, 21));
    auto left = std::size_t(Mouse_Button::Left);
    EXPECT_TRUE(w.input.mouse_pressed[left]);
    EXPECT_TRUE(w.input.mouse_released[left]);
    EXPECT_FALSE(w.input.mouse_buttons[left]);
    EXPECT_EQ(w.input.mouse_click_count[left], 2);
    EXPECT_EQ(w.input.mouse_pos, (std::array<float, 2>{11, 21}));
    // The right button is SDL's third; a fourth is ignored.
    event_apply(w, button(SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_BUTTON_RIGHT, 0, 0));
    EXPECT_TRUE(w.input.mouse_buttons[std::size_t(Mouse_Button::Right)]);
    event_apply(w, button(SDL_EVENT_MOUSE_BUTTON_DOWN, 4, 0, 0));
    EXPECT_FALSE(w.input.mouse_buttons[std::size_t(Mouse_Button::Middle)]);
}

TEST(Morrin_Input, MovesAddUpAndDropsKeepTheirOrder) {
    Window w;
    SDL_Event m{};
    m.type = SDL_EVENT_MOUSE_MOTION;
    m.motion.x = 5;
    m.motion.y = 5;
    event_apply(w, m);
    m.motion.x = 8;
    m.motion.y = 1;
    m.motion.which = SDL_PEN_MOUSEID;
    event_apply(w, m);
    EXPECT_EQ(w.input.mouse_delta, (std::array<float, 2>{8, 1}));
    EXPECT_TRUE(w.input.mouse_physical_moved) << "the first move was a real mouse's";
    window_clear_frame(w);
    event_apply(w, m);
    EXPECT_FALSE(w.input.mouse_physical_moved) << "a pen's move is not";
    char a[] = "/tmp/a.png", b[] = "/tmp/b.png";
    SDL_Event d{};
    d.type = SDL_EVENT_DROP_FILE;
    d.drop.data = a;
    event_apply(w, d);
    d.drop.data = b;
    d.drop.x = 30;
    event_apply(w, d);
    EXPECT_EQ(w.input.dropped_files, (std::vector<std::string>{a, b}));
    EXPECT_EQ(w.input.drop_pos[0], 30);
}

TEST(Morrin_Input, PenSamplesOnePerSpot) {
    Window w;
    SDL_Event e{};
    e.type = SDL_EVENT_PEN_DOWN;
    e.ptouch.x = 4;
    e.ptouch.y = 4;
    event_apply(w, e);
    EXPECT_EQ(w.input.pen_pressure, 1.0f) << "down without a pressure axis";
    SDL_Event axis{};
    axis.type = SDL_EVENT_PEN_AXIS;
    axis.paxis.x = 4;
    axis.paxis.y = 4;
    axis.paxis.axis = SDL_PEN_AXIS_PRESSURE;
    axis.paxis.value = 0.3f;
    event_apply(w, axis);
    axis.paxis.value = 0.6f;
    event_apply(w, axis);
    ASSERT_EQ(w.input.pen_samples.size(), 1u) << "pressure changes at one spot leave one sample";
    EXPECT_EQ(w.input.pen_samples[0].pressure, 0.6f);
    e.type = SDL_EVENT_PEN_UP;
    e.ptouch.x = 9;
    event_apply(w, e);
    ASSERT_EQ(w.input.pen_samples.size(), 2u);
    EXPECT_TRUE(w.input.pen_samples[1].down) << "the last sample is still down";
    EXPECT_TRUE(w.input.pen_released);
    EXPECT_FALSE(w.input.pen_down);
}

TEST(Morrin_Input, EventsGoToTheWindowTheyName) {
    Window main, other;
    Window* windows[] = {&main, &other};
    SDL_Event e = key(SDL_EVENT_KEY_DOWN, SDL_SCANCODE_B, SDLK_B);
    e.key.windowID = 77;  // no window has it
    event_route(windows, e);
    EXPECT_FALSE(main.had_events);
    EXPECT_FALSE(other.had_events);
    EXPECT_TRUE(main.input.keys_pressed.none());
    e.key.windowID = 0;  // none named: the main window
    event_route(windows, e);
    EXPECT_TRUE(main.had_events);
    EXPECT_TRUE(has(main.input.keys_pressed, Key::B));
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    event_route(windows, quit);
    EXPECT_TRUE(main.close_requested) << "quit is the main window's close request";
    EXPECT_FALSE(other.close_requested);
}

TEST(Morrin_Windows, MetricsAndEmbeddedSizes) {
    Window w;
    window_apply_metrics(w, 400, 300, 800, 600);
    EXPECT_EQ(w.scale, 2.0f);
    EXPECT_EQ(w.size_px, (std::array<std::uint32_t, 2>{800, 600}));
    window_apply_metrics(w, 400, 300, 0, 0);
    EXPECT_EQ(w.scale, 1.0f) << "a pixel size of 0 falls back to the logical one";
    EXPECT_EQ(w.size_px, (std::array<std::uint32_t, 2>{400, 300}));
    window_apply_metrics(w, 0, 0, 0, 0);
    EXPECT_EQ(w.size_logical, (std::array<std::uint32_t, 2>{1, 1}));

    auto create = [](void*, void*, std::uint64_t*) { return false; };
    int lookup = 0;
    Window e;
    ASSERT_TRUE(window_init_embedded(
        {.get_instance_proc_addr = &lookup, .create_surface = create, .size_px = {1920, 1080}, .scale = 2}, &e));
    EXPECT_EQ(e.size_logical, (std::array<std::uint32_t, 2>{960, 540}));
    EXPECT_TRUE(e.embedded);
    ASSERT_TRUE(window_init_embedded(
        {.get_instance_proc_addr = &lookup, .create_surface = create, .size_px = {300, 200}, .scale = 0}, &e));
    EXPECT_EQ(e.scale, 1.0f);
    EXPECT_EQ(e.size_logical, (std::array<std::uint32_t, 2>{300, 200}));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(window_init_embedded({.size_px = {10, 10}}, &e));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "morrin: window_init_embedded needs get_instance_proc_addr + create_surface\n");
}

TEST(Morrin_Windows, AFrameForAWindowWithoutATargetIsRefused) {
    // Drawing it into another window's target would show it in the wrong window.
    Renderer r;
    Window main, stray;
    Window_Target t;
    t.platform = &main;
    r.targets.push_back(&t);
    r.cur = &t;
    EXPECT_FALSE(frame_begin(r, stray, {0, 0, 0, 1}));
    EXPECT_EQ(r.cur, &t);
    frame_end(r);  // nothing open: nothing done
    EXPECT_EQ(t.frame, 0u);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(renderer_add_embedded_surface(r, &stray, {0, 0, 0, 0}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "morrin: renderer_add_embedded_surface needs an embedded window (window_init_embedded)\n");
    EXPECT_EQ(r.targets.size(), 1u);
}

}  // namespace
