// The focus timer's rat, drawn from a few shapes in a unit square (y down): each shape has a
// signed distance, a pixel's cover is worked out from it (edges anti-aliased over a pixel),
// and parts are laid back to front, each over a dark outline of itself. The colours build
// up premultiplied in floating point; ordered dithering takes them to 8 bits.
#include "tools/focus_art/figure.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <span>
#include <variant>

#include "tools/wallpapers/dither.hpp"

namespace focus_art {

namespace {

struct V {
    float x = 0, y = 0;
};
V operator+(V a, V b) {
    return {a.x + b.x, a.y + b.y};
}
V operator-(V a, V b) {
    return {a.x - b.x, a.y - b.y};
}
V operator*(V a, float k) {
    return {a.x * k, a.y * k};
}
float dot(V a, V b) {
    return a.x * b.x + a.y * b.y;
}
float length(V a) {
    return std::sqrt(dot(a, a));
}
// The same offset on the other side of the figure's middle.
V mirror(V a) {
    return {-a.x, a.y};
}

struct Rgb {
    float r = 0, g = 0, b = 0;
};
Rgb hex(std::uint32_t v) {
    return {float(v >> 16 & 255) / 255.0f, float(v >> 8 & 255) / 255.0f, float(v & 255) / 255.0f};
}

const Rgb ink = hex(0x3a3b46), fur = hex(0x9c9eab), belly = hex(0xdcd8e0), pink = hex(0xeea3b0),
          nose_pink = hex(0xd8748a), eye_dark = hex(0x23232b), white = hex(0xffffff), laptop = hex(0x4b5260),
          laptop_base = hex(0x3c414d), accent = hex(0x6fd39a), gold = hex(0xf2c14e), dream = hex(0x8a97b8),
          shade = hex(0x000000);
constexpr float outline = 0.009f;

// Shapes; `turn` is an angle in radians, clockwise on the picture.
struct Circle {
    V c;
    float r;
};
struct Ellipse {
    V c, r;
    float turn = 0;
};
struct Capsule {  // a segment whose radius goes from ra at a to rb at b
    V a, b;
    float ra, rb;
};
struct Round_Box {
    V c, half;
    float radius;
};
using Shape = std::variant<Circle, Ellipse, Capsule, Round_Box>;

// Signed distances, negative inside. The ellipse's is the usual close estimate, exact on its
// axes and near its edge, which is all the edges' anti-aliasing needs.
float dist(const Circle& s, V p) {
    return length(p - s.c) - s.r;
}
float dist(const Ellipse& s, V p) {
    const V d = p - s.c;
    const float c = std::cos(s.turn), n = std::sin(s.turn);
    const V q{c * d.x + n * d.y, -n * d.x + c * d.y};
    const float k0 = length({q.x / s.r.x, q.y / s.r.y});
    const float k1 = length({q.x / (s.r.x * s.r.x), q.y / (s.r.y * s.r.y)});
    return k1 > 0 ? k0 * (k0 - 1) / k1 : -std::min(s.r.x, s.r.y);
}
float dist(const Capsule& s, V p) {
    const V pa = p - s.a, ba = s.b - s.a;
    const float bb = dot(ba, ba);
    const float h = bb > 0 ? std::clamp(dot(pa, ba) / bb, 0.0f, 1.0f) : 0.0f;
    return length(pa - ba * h) - (s.ra + (s.rb - s.ra) * h);
}
float dist(const Round_Box& s, V p) {
    const V d{std::abs(p.x - s.c.x) - s.half.x + s.radius, std::abs(p.y - s.c.y) - s.half.y + s.radius};
    return length({std::max(d.x, 0.0f), std::max(d.y, 0.0f)}) + std::min(std::max(d.x, d.y), 0.0f) - s.radius;
}

struct Box {
    float x0, y0, x1, y1;
};
Box bounds(const Circle& s) {
    return {s.c.x - s.r, s.c.y - s.r, s.c.x + s.r, s.c.y + s.r};
}
Box bounds(const Ellipse& s) {
    const float m = std::max(s.r.x, s.r.y);
    return {s.c.x - m, s.c.y - m, s.c.x + m, s.c.y + m};
}
Box bounds(const Capsule& s) {
    const float m = std::max(s.ra, s.rb);
    return {std::min(s.a.x, s.b.x) - m, std::min(s.a.y, s.b.y) - m, std::max(s.a.x, s.b.x) + m,
            std::max(s.a.y, s.b.y) + m};
}
Box bounds(const Round_Box& s) {
    return {s.c.x - s.half.x, s.c.y - s.half.y, s.c.x + s.half.x, s.c.y + s.half.y};
}

struct Canvas {
    int side;
    std::vector<std::array<float, 4>> px;  // premultiplied
};

// The union of `shapes`, grown by `grow`, laid over the canvas in `colour` at `alpha`; its
// edge fades over `soft` (in the square's units) or one pixel, whichever is wider.
void paint(Canvas& c, std::span<const Shape> shapes, Rgb colour, float alpha = 1, float grow = 0, float soft = 0) {
    if (shapes.empty()) return;
    const float side = float(c.side), fade = std::max(soft * side, 1.0f);
    Box b{1e9f, 1e9f, -1e9f, -1e9f};
    for (const Shape& s : shapes) {
        const Box o = std::visit([](const auto& v) { return bounds(v); }, s);
        b = {std::min(b.x0, o.x0), std::min(b.y0, o.y0), std::max(b.x1, o.x1), std::max(b.y1, o.y1)};
    }
    const float reach = grow + (fade + 1) / side;
    const int x0 = std::max(0, int(std::floor((b.x0 - reach) * side)));
    const int y0 = std::max(0, int(std::floor((b.y0 - reach) * side)));
    const int x1 = std::min(c.side, int(std::ceil((b.x1 + reach) * side)));
    const int y1 = std::min(c.side, int(std::ceil((b.y1 + reach) * side)));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const V p{(float(x) + 0.5f) / side, (float(y) + 0.5f) / side};
            float d = 1e9f;
            for (const Shape& s : shapes) d = std::min(d, std::visit([&](const auto& v) { return dist(v, p); }, s));
            const float cover = std::clamp(0.5f - (d - grow) * side / fade, 0.0f, 1.0f);
            if (cover <= 0) continue;
            const float a = alpha * cover;
            auto& o = c.px[std::size_t(y) * std::size_t(c.side) + std::size_t(x)];
            o = {colour.r * a + o[0] * (1 - a), colour.g * a + o[1] * (1 - a), colour.b * a + o[2] * (1 - a),
                 a + o[3] * (1 - a)};
        }
}
void paint(Canvas& c, std::initializer_list<Shape> shapes, Rgb colour, float alpha = 1, float grow = 0,
           float soft = 0) {
    paint(c, std::span<const Shape>(shapes.begin(), shapes.size()), colour, alpha, grow, soft);
}

// A part of the rat: its outline, then its colour.
void part(Canvas& c, std::span<const Shape> shapes, Rgb colour) {
    paint(c, shapes, ink, 1, outline);
    paint(c, shapes, colour);
}
void part(Canvas& c, std::initializer_list<Shape> shapes, Rgb colour) {
    part(c, std::span<const Shape>(shapes.begin(), shapes.size()), colour);
}

// The tail: a quadratic curve from the body, thinning to its tip.
void tail(Canvas& c, V from, V bend, V tip) {
    constexpr int pieces = 24;
    std::vector<Shape> segments;
    V last = from;
    for (int i = 1; i <= pieces; ++i) {
        const float t = float(i) / pieces, u = 1 - t;
        const V p = from * (u * u) + bend * (2 * u * t) + tip * (t * t);
        const float t0 = float(i - 1) / pieces;
        segments.push_back(Capsule{last, p, 0.024f - 0.016f * t0, 0.024f - 0.016f * t});
        last = p;
    }
    part(c, segments, pink);
}

void shadow(Canvas& c, V at, float half_width) {
    paint(c, {Ellipse{at, {half_width, 0.03f}}}, shade, 0.16f, 0, 0.03f);
}

enum class Eyes : std::uint8_t { Open, Shut, Happy };
enum class Mouth : std::uint8_t { Small, Yawn, Smile };

// A polyline of round strokes, from `at` by the offsets given.
void strokes(Canvas& c, V at, std::initializer_list<V> points, float r, Rgb colour, float alpha = 1) {
    std::vector<Shape> segments;
    for (auto p = points.begin(); p + 1 < points.end(); ++p) segments.push_back(Capsule{at + *p, at + *(p + 1), r, r});
    paint(c, segments, colour, alpha);
}

// The head, facing out of the picture, around `c`: ears, face, muzzle, nose, cheeks, eyes,
// mouth and whiskers.
void head(Canvas& c, V at, Eyes eyes, Mouth mouth) {
    for (V ear : {V{-0.135f, -0.125f}, mirror({-0.135f, -0.125f})}) {
        part(c, {Circle{at + ear, 0.085f}}, fur);
        paint(c, {Circle{at + ear * 1.04f, 0.05f}}, pink);
    }
    part(c, {Ellipse{at, {0.175f, 0.15f}}}, fur);
    paint(c, {Ellipse{at + V{0, 0.075f}, {0.088f, 0.062f}}}, belly);
    for (V cheek : {V{-0.108f, 0.05f}, mirror({-0.108f, 0.05f})}) paint(c, {Circle{at + cheek, 0.03f}}, pink, 0.45f);
    for (V eye : {V{-0.068f, -0.01f}, mirror({-0.068f, -0.01f})}) {
        switch (eyes) {
            case Eyes::Open:
                paint(c, {Circle{at + eye, 0.027f}}, eye_dark);
                paint(c, {Circle{at + eye + V{0.009f, -0.01f}, 0.009f}}, white);
                break;
            case Eyes::Shut:  // lids down, curved as in sleep
                strokes(c, at + eye, {{-0.025f, -0.004f}, {0, 0.008f}, {0.025f, -0.004f}}, 0.0075f, eye_dark);
                break;
            case Eyes::Happy:  // curved up
                strokes(c, at + eye, {{-0.025f, 0.01f}, {0, -0.012f}, {0.025f, 0.01f}}, 0.0075f, eye_dark);
                break;
        }
    }
    switch (mouth) {
        case Mouth::Small:  // a contented "w" under the nose
            strokes(c, at, {{0, 0.07f}, {0, 0.09f}}, 0.0045f, ink);
            strokes(c, at, {{-0.026f, 0.086f}, {-0.013f, 0.098f}, {0, 0.09f}, {0.013f, 0.098f}, {0.026f, 0.086f}},
                    0.0045f, ink);
            break;
        case Mouth::Yawn:
            strokes(c, at, {{0, 0.07f}, {0, 0.08f}}, 0.0045f, ink);
            paint(c, {Ellipse{at + V{0, 0.106f}, {0.024f, 0.028f}}}, eye_dark);
            paint(c, {Ellipse{at + V{0, 0.12f}, {0.015f, 0.011f}}}, pink);
            break;
        case Mouth::Smile:
            strokes(c, at, {{0, 0.07f}, {0, 0.088f}}, 0.0045f, ink);
            strokes(c, at, {{-0.045f, 0.086f}, {-0.022f, 0.104f}, {0, 0.108f}, {0.022f, 0.104f}, {0.045f, 0.086f}},
                    0.005f, ink);
            break;
    }
    paint(c, {Ellipse{at + V{0, 0.056f}, {0.026f, 0.019f}}}, nose_pink);
    for (float side : {-1.0f, 1.0f})
        for (V tip : {V{0.235f, 0.035f}, V{0.245f, 0.085f}, V{0.225f, 0.135f}})
            paint(c, {Capsule{at + V{side * 0.06f, 0.078f}, at + V{side * tip.x, tip.y}, 0.0035f, 0.0015f}}, ink, 0.8f);
}

// The body sitting up, with its belly and feet.
void sitting(Canvas& c, V at) {
    part(c, {Ellipse{at, {0.21f, 0.22f}}}, fur);
    paint(c, {Ellipse{at + V{0, 0.04f}, {0.135f, 0.165f}}}, belly);
    for (V foot : {V{-0.09f, 0.205f}, mirror({-0.09f, 0.205f})}) part(c, {Ellipse{at + foot, {0.065f, 0.03f}}}, pink);
}

// An arm from the shoulder to a raised paw.
void arm(Canvas& c, V shoulder, V paw) {
    part(c, {Capsule{shoulder, paw, 0.04f, 0.033f}}, fur);
    part(c, {Circle{paw, 0.036f}}, pink);
}

void working(Canvas& c, bool blink) {
    shadow(c, {0.5f, 0.905f}, 0.36f);
    tail(c, {0.62f, 0.84f}, {0.93f, 0.9f}, {0.88f, 0.6f});
    sitting(c, {0.5f, 0.67f});
    head(c, {0.5f, 0.36f}, blink ? Eyes::Shut : Eyes::Open, Mouth::Small);
    // The laptop on its lap, its lid's back towards us with the desktop's leaf on it.
    part(c, {Round_Box{{0.5f, 0.725f}, {0.175f, 0.115f}, 0.018f}}, laptop);
    paint(c, {Ellipse{{0.5f, 0.725f}, {0.022f, 0.034f}, 0.6f}}, accent);
    part(c, {Round_Box{{0.5f, 0.85f}, {0.235f, 0.02f}, 0.012f}}, laptop_base);
    for (V paw : {V{0.415f, 0.61f}, V{0.585f, 0.61f}}) part(c, {Ellipse{paw, {0.04f, 0.028f}}}, pink);
}

void stretching(Canvas& c) {
    shadow(c, {0.5f, 0.905f}, 0.34f);
    tail(c, {0.62f, 0.84f}, {0.95f, 0.82f}, {0.9f, 0.56f});
    arm(c, {0.4f, 0.58f}, {0.25f, 0.16f});
    arm(c, {0.6f, 0.58f}, {0.75f, 0.16f});
    sitting(c, {0.5f, 0.67f});
    head(c, {0.5f, 0.39f}, Eyes::Shut, Mouth::Yawn);
}

// A "z" of the dream, `size` across, its top left corner at `at`.
void dream_z(Canvas& c, V at, float size) {
    strokes(c, at, {{0, 0}, {size, 0}, {0, size}, {size, size}}, size * 0.14f, dream);
}

void dozing(Canvas& c) {
    shadow(c, {0.52f, 0.89f}, 0.42f);
    part(c, {Ellipse{{0.58f, 0.74f}, {0.3f, 0.16f}}}, fur);
    tail(c, {0.86f, 0.78f}, {0.74f, 0.96f}, {0.34f, 0.9f});
    head(c, {0.33f, 0.67f}, Eyes::Shut, Mouth::Small);
    for (V paw : {V{0.27f, 0.835f}, V{0.39f, 0.84f}}) part(c, {Ellipse{paw, {0.042f, 0.026f}}}, pink);
    dream_z(c, {0.6f, 0.47f}, 0.045f);
    dream_z(c, {0.69f, 0.34f}, 0.06f);
    dream_z(c, {0.8f, 0.19f}, 0.08f);
}

// A four-pointed sparkle.
void sparkle(Canvas& c, V at, float r) {
    paint(c,
          {Capsule{at, at + V{r, 0}, 0.16f * r, 0.01f * r}, Capsule{at, at + V{-r, 0}, 0.16f * r, 0.01f * r},
           Capsule{at, at + V{0, r}, 0.16f * r, 0.01f * r}, Capsule{at, at + V{0, -r}, 0.16f * r, 0.01f * r}},
          gold);
}

void done(Canvas& c) {
    shadow(c, {0.5f, 0.905f}, 0.34f);
    tail(c, {0.62f, 0.84f}, {0.95f, 0.84f}, {0.92f, 0.6f});
    arm(c, {0.39f, 0.58f}, {0.17f, 0.27f});
    arm(c, {0.61f, 0.58f}, {0.83f, 0.27f});
    sitting(c, {0.5f, 0.67f});
    head(c, {0.5f, 0.39f}, Eyes::Happy, Mouth::Smile);
    sparkle(c, {0.17f, 0.12f}, 0.06f);
    sparkle(c, {0.84f, 0.11f}, 0.075f);
    sparkle(c, {0.9f, 0.46f}, 0.045f);
    sparkle(c, {0.09f, 0.5f}, 0.04f);
}

constexpr std::string_view file_names[] = {"focus-working.png", "focus-working-blink.png", "focus-stretch.png",
                                           "focus-doze.png", "focus-done.png"};

}  // namespace

std::span<const std::string_view> files() {
    return file_names;
}

std::vector<std::uint8_t> draw(std::size_t pose, int side) {
    if (pose >= std::size(file_names) || side < 1) return {};
    Canvas c{side, std::vector<std::array<float, 4>>(std::size_t(side) * std::size_t(side))};
    switch (pose) {
        case 0:
            working(c, false);
            break;
        case 1:
            working(c, true);
            break;
        case 2:
            stretching(c);
            break;
        case 3:
            dozing(c);
            break;
        default:
            done(c);
            break;
    }
    std::vector<std::uint8_t> out(c.px.size() * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const auto& p = c.px[std::size_t(y) * std::size_t(side) + std::size_t(x)];
            std::uint8_t* o = &out[(std::size_t(y) * std::size_t(side) + std::size_t(x)) * 4];
            o[3] = wallpapers::quantise(p[3], 0);
            if (o[3] == 0) continue;
            const float t = wallpapers::dither(x, y), a = p[3];
            o[0] = wallpapers::quantise(p[0] / a, t), o[1] = wallpapers::quantise(p[1] / a, t),
            o[2] = wallpapers::quantise(p[2] / a, t);
        }
    return out;
}

}  // namespace focus_art
