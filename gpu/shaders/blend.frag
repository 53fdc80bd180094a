#version 450
#extension GL_GOOGLE_include_directive : require
// Canvas blend: a source rectangle (or a solid colour) onto the destination in one of 27
// modes, through an optional mask; the destination is read from its scratch copy.
#include "canvas.glsl"
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D src_tex;
layout(set = 1, binding = 0) uniform sampler2D dst_tex;
layout(set = 2, binding = 0) uniform sampler2D mask_tex;
layout(push_constant) uniform Push {
    ivec2 src_off;
    ivec2 dst_off;
    ivec2 mask_off;
    uint mode;
    uint flags;
    float opacity;
    uint seed;
    uvec2 pad;
    vec4 value;
} pc;

float burn(float cb, float cs) { return cb >= 1.0 ? 1.0 : cs <= 0.0 ? 0.0 : 1.0 - min(1.0, (1.0 - cb) / cs); }
float dodge(float cb, float cs) { return cb <= 0.0 ? 0.0 : cs >= 1.0 ? 1.0 : min(1.0, cb / (1.0 - cs)); }

float blend_sep(uint m, float cb, float cs) {
    switch (m) {
        case 2u: return min(cb, cs);
        case 3u: return cb * cs;
        case 4u: return burn(cb, cs);
        case 5u: return max(0.0, cb + cs - 1.0);
        case 7u: return max(cb, cs);
        case 8u: return cb + cs - cb * cs;
        case 9u: return dodge(cb, cs);
        case 10u: return min(1.0, cb + cs);
        case 12u: return cb <= 0.5 ? 2.0 * cb * cs : 1.0 - 2.0 * (1.0 - cb) * (1.0 - cs);
        case 13u: {
            if (cs <= 0.5) return cb - (1.0 - 2.0 * cs) * cb * (1.0 - cb);
            float d = cb <= 0.25 ? ((16.0 * cb - 12.0) * cb + 4.0) * cb : sqrt(cb);
            return cb + (2.0 * cs - 1.0) * (d - cb);
        }
        case 14u: return cs <= 0.5 ? 2.0 * cb * cs : 1.0 - 2.0 * (1.0 - cb) * (1.0 - cs);
        case 15u: return cs <= 0.5 ? burn(cb, 2.0 * cs) : dodge(cb, 2.0 * (cs - 0.5));
        case 16u: return clamp(cb + 2.0 * cs - 1.0, 0.0, 1.0);
        case 17u: return cs <= 0.5 ? min(cb, 2.0 * cs) : max(cb, 2.0 * cs - 1.0);
        case 18u: return cb + cs >= 1.0 ? 1.0 : 0.0;
        case 19u: return abs(cb - cs);
        case 20u: return cb + cs - 2.0 * cb * cs;
        case 21u: return max(0.0, cb - cs);
        case 22u: return cs <= 0.0 ? (cb > 0.0 ? 1.0 : 0.0) : min(1.0, cb / cs);
    }
    return cs;
}

float lum(vec3 c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }
float sat(vec3 c) { return max(max(c.r, c.g), c.b) - min(min(c.r, c.g), c.b); }
vec3 clip_color(vec3 c) {
    float l = lum(c), n = min(min(c.r, c.g), c.b), x = max(max(c.r, c.g), c.b);
    if (n < 0.0) c = l + (c - l) * l / (l - n);
    if (x > 1.0) c = l + (c - l) * (1.0 - l) / (x - l);
    return c;
}
vec3 set_lum(vec3 c, float l) { return clip_color(c + (l - lum(c))); }
vec3 set_sat(vec3 c, float s) {
    float n = min(min(c.r, c.g), c.b), x = max(max(c.r, c.g), c.b);
    return x > n ? (c - n) * s / (x - n) : vec3(0.0);
}

vec3 blend_color(uint m, vec3 cb, vec3 cs) {
    if (m == 6u) return cs.r + cs.g + cs.b < cb.r + cb.g + cb.b ? cs : cb;
    if (m == 11u) return cs.r + cs.g + cs.b > cb.r + cb.g + cb.b ? cs : cb;
    if (m == 23u) return set_lum(set_sat(cs, sat(cb)), lum(cb));
    if (m == 24u) return set_lum(set_sat(cb, sat(cs)), lum(cb));
    if (m == 25u) return set_lum(cs, lum(cb));
    if (m == 26u) return set_lum(cb, lum(cs));
    return vec3(blend_sep(m, cb.r, cs.r), blend_sep(m, cb.g, cs.g), blend_sep(m, cb.b, cs.b));
}

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    bool linear = (pc.flags & 1u) != 0u, solid = (pc.flags & 64u) != 0u, erase = (pc.flags & 128u) != 0u;
    uint dst_space = space_of(pc.flags, 2u), src_space = space_of(pc.flags, 4u);
    vec4 cb = texelFetch(dst_tex, p + pc.dst_off, 0);
    vec4 cs = solid ? pc.value : texelFetch(src_tex, p + pc.src_off, 0);
    float m = (pc.flags & 2u) != 0u ? texelFetch(mask_tex, p + pc.mask_off, 0).r : 1.0;
    if (erase) {
        float e = clamp(m * pc.opacity * cs.a, 0.0, 1.0);
        if (pc.mode == 1u) e = dither(uint(p.x), uint(p.y), pc.seed) < e ? 1.0 : 0.0;
        out_color = vec4(cb.rgb, clamp(cb.a, 0.0, 1.0) * (1.0 - e));
        return;
    }
    if (linear) {
        cb.rgb = to_linear(cb.rgb, dst_space);
        cs.rgb = to_linear(cs.rgb, src_space);
    }
    float as = clamp(cs.a * pc.opacity * m, 0.0, 1.0), ab = clamp(cb.a, 0.0, 1.0);
    if (pc.mode == 1u) as = dither(uint(p.x), uint(p.y), pc.seed) < as ? 1.0 : 0.0;
    vec3 b = blend_color(pc.mode, cb.rgb, cs.rgb);
    float ao = as + ab * (1.0 - as);
    vec3 co = vec3(0.0);
    if (ao > 0.0) co = ((1.0 - as) * ab * cb.rgb + as * ((1.0 - ab) * cs.rgb + ab * b)) / ao;
    if (linear && ao > 0.0) co = from_linear(co, dst_space);
    out_color = vec4(co, ao);
}
