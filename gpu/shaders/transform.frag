#version 450
// Canvas transform: each destination texel samples the source rectangle through the
// inverse matrix with one of four kernels and is composited over the destination (read
// from its scratch copy), through an optional mask in destination texels.
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D src_tex;
layout(set = 1, binding = 0) uniform sampler2D dst_tex;
layout(set = 2, binding = 0) uniform sampler2D mask_tex;
layout(push_constant) uniform Push {
    vec4 c0;
    vec4 c1;
    vec4 c2;
    ivec4 dst_off;
    uvec4 src_rect;
    uint mode;
    uint flags;
    uint kernel;
    float opacity;
} pc;

const float pi = 3.14159265358979;

float weight(float t) {
    if (pc.kernel == 1u) return max(0.0, 1.0 - t);
    if (pc.kernel == 2u) {
        if (t < 1.0) return 1.5 * t * t * t - 2.5 * t * t + 1.0;
        if (t < 2.0) return -0.5 * t * t * t + 2.5 * t * t - 4.0 * t + 2.0;
        return 0.0;
    }
    if (t < 1e-6) return 1.0;
    if (t < 3.0) return 3.0 * sin(pi * t) * sin(pi * t / 3.0) / ((pi * t) * (pi * t));
    return 0.0;
}

bool inside(ivec2 t) {
    ivec2 lo = ivec2(pc.src_rect.xy), hi = lo + ivec2(pc.src_rect.zw);
    return t.x >= lo.x && t.y >= lo.y && t.x < hi.x && t.y < hi.y;
}

vec4 premul(vec4 c) { return vec4(c.rgb * c.a, c.a); }

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec2 d = vec2(p) + 0.5;
    float X = pc.c0.x * d.x + pc.c1.x * d.y + pc.c2.x;
    float Y = pc.c0.y * d.x + pc.c1.y * d.y + pc.c2.y;
    float W = pc.c0.z * d.x + pc.c1.z * d.y + pc.c2.z;
    vec2 uv = abs(W) > 1e-9 ? vec2(X / W, Y / W) : vec2(X, Y);
    vec4 cb = texelFetch(dst_tex, p + pc.dst_off.xy, 0);
    vec4 s = vec4(0.0);
    float win = 0.0, wtot = 0.0;
    if (pc.kernel == 0u) {
        ivec2 t = ivec2(floor(uv));
        if (!inside(t)) discard;
        s = premul(texelFetch(src_tex, t, 0));
        win = wtot = 1.0;
    } else {
        float fx = max(1.0, length(pc.c0.xy)), fy = max(1.0, length(pc.c1.xy));
        float R = pc.kernel == 1u ? 1.0 : pc.kernel == 2u ? 2.0 : 3.0;
        float sx = max(1.0, 2.0 * R * fx / 16.0), sy = max(1.0, 2.0 * R * fy / 16.0);
        int kx0 = int(ceil((uv.x - R * fx) / sx - 0.5)), kx1 = int(floor((uv.x + R * fx) / sx - 0.5));
        int ky0 = int(ceil((uv.y - R * fy) / sy - 0.5)), ky1 = int(floor((uv.y + R * fy) / sy - 0.5));
        for (int ky = ky0; ky <= ky1; ++ky) {
            float ty = (float(ky) + 0.5) * sy;
            if (abs(ty - uv.y) >= R * fy) continue;
            float wy = weight(abs(ty - uv.y) / fy);
            for (int kx = kx0; kx <= kx1; ++kx) {
                float tx = (float(kx) + 0.5) * sx;
                if (abs(tx - uv.x) >= R * fx) continue;
                float w = weight(abs(tx - uv.x) / fx) * wy;
                if (w == 0.0) continue;
                wtot += w;
                ivec2 t = ivec2(floor(vec2(tx, ty)));
                if (!inside(t)) continue;
                win += w;
                s += w * premul(texelFetch(src_tex, t, 0));
            }
        }
        if (win <= 0.0) discard;
    }
    float a = s.a;
    vec3 cs = a > 1e-6 ? s.rgb / a : vec3(0.0);
    float alpha = max(0.0, a / win);
    float k = clamp(win / max(wtot, 1e-6), 0.0, 1.0);
    float mk = (pc.flags & 2u) != 0u ? texelFetch(mask_tex, p, 0).r : 1.0;
    float as = clamp(mk * pc.opacity * alpha * k, 0.0, 1.0), ab = clamp(cb.a, 0.0, 1.0);
    float ao = as + (1.0 - as) * ab;
    vec3 co = ao > 0.0 ? ((1.0 - as) * ab * cb.rgb + as * cs) / ao : vec3(0.0);
    out_color = vec4(co, ao);
}
