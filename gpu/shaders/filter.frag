#version 450
#extension GL_GOOGLE_include_directive : require
// Canvas filters. Codes 0-3 work texel by texel (matrix, curves, conversion, 3D look-up
// table); 4 is the horizontal pass of a blur into a float intermediate, 5 its vertical
// pass, 6 the vertical pass followed by an unsharp mask against the source copy.
#include "canvas.glsl"
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D in_tex;
layout(set = 1, binding = 0) uniform sampler2D aux_tex;
layout(push_constant) uniform Push {
    ivec2 in_off;
    ivec2 in_max;
    ivec2 aux_off;
    uint code;
    uint flags;
    float sigma;
    float amount;
    float threshold;
    uint pad;
    vec4 rows[4];
    vec4 offsets;
} pc;

vec4 fetch(ivec2 t) { return texelFetch(in_tex, clamp(t, ivec2(0), pc.in_max), 0); }

vec4 table(int x, int y) { return texelFetch(aux_tex, ivec2(x, y), 0); }

vec4 curves(vec4 c) {
    int w = textureSize(aux_tex, 0).x;
    vec4 o;
    for (int i = 0; i < 4; ++i) {
        float v = clamp(c[i], 0.0, 1.0) * float(w - 1);
        int k = min(int(floor(v)), w - 2);
        float t = v - float(k);
        float a = table(k, 0)[i], b = table(k + 1, 0)[i];
        o[i] = a + (b - a) * t;
    }
    return o;
}

vec4 lut(vec4 c) {
    int n = textureSize(aux_tex, 0).y;
    ivec3 k;
    vec3 f;
    for (int i = 0; i < 3; ++i) {
        float p = clamp(c[i], 0.0, 1.0) * float(n - 1);
        k[i] = min(int(floor(p)), n - 2);
        f[i] = p - float(k[i]);
    }
    vec3 o = vec3(0.0);
    for (int d = 0; d < 8; ++d) {
        ivec3 e = ivec3(d & 1, (d >> 1) & 1, (d >> 2) & 1);
        vec3 wv = mix(1.0 - f, f, vec3(e));
        ivec3 g = k + e;
        o += wv.x * wv.y * wv.z * table(g.b * n + g.r, g.g).rgb;
    }
    return vec4(o, c.a);
}

vec4 blur_tap(ivec2 t, uint src_space, bool linear) {
    vec4 c = fetch(t);
    if (linear) c.rgb = to_linear(c.rgb, src_space);
    return vec4(c.rgb * c.a, c.a);
}

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    bool linear = (pc.flags & 1u) != 0u;
    uint src_space = space_of(pc.flags, 2u), dst_space = space_of(pc.flags, 4u);
    float sigma = max(pc.sigma, 0.01);
    int r = int(ceil(3.0 * sigma));
    if (pc.code == 4u) {
        ivec2 t = p + pc.in_off;
        vec4 sum = vec4(0.0);
        float total = 0.0;
        for (int d = -r; d <= r; ++d) {
            float k = exp(-float(d * d) / (2.0 * sigma * sigma));
            total += k;
            sum += k * blur_tap(t + ivec2(d, 0), src_space, linear);
        }
        out_color = sum / total;
        return;
    }
    if (pc.code >= 5u) {
        ivec2 t = p + pc.in_off;
        vec4 sum = vec4(0.0);
        float total = 0.0;
        for (int d = -r; d <= r; ++d) {
            float k = exp(-float(d * d) / (2.0 * sigma * sigma));
            total += k;
            sum += k * fetch(t + ivec2(0, d));
        }
        vec4 v = sum / total;
        vec3 b = v.a > 0.0 ? v.rgb / v.a : vec3(0.0);
        vec4 o = vec4(b, v.a);
        if (pc.code == 6u) {
            vec4 c = texelFetch(aux_tex, p + pc.aux_off, 0);
            if (linear) c.rgb = to_linear(c.rgb, src_space);
            vec3 diff = c.rgb - b;
            o = vec4(c.rgb, c.a);
            for (int i = 0; i < 3; ++i)
                if (abs(diff[i]) >= pc.threshold) o[i] = c[i] + pc.amount * diff[i];
        }
        if (linear) o.rgb = from_linear(o.rgb, dst_space);
        out_color = o;
        return;
    }
    vec4 c = fetch(p + pc.in_off);
    if (pc.code == 2u) {
        vec3 l = to_linear(c.rgb, src_space);
        vec3 o = vec3(dot(pc.rows[0].xyz, l), dot(pc.rows[1].xyz, l), dot(pc.rows[2].xyz, l));
        out_color = vec4(from_linear(o, dst_space), c.a);
        return;
    }
    if (linear) c.rgb = to_linear(c.rgb, src_space);
    vec4 o;
    if (pc.code == 0u)
        o = vec4(dot(pc.rows[0], c), dot(pc.rows[1], c), dot(pc.rows[2], c), dot(pc.rows[3], c)) + pc.offsets;
    else if (pc.code == 1u)
        o = curves(c);
    else
        o = lut(c);
    if (linear) o.rgb = from_linear(o.rgb, dst_space);
    out_color = o;
}
