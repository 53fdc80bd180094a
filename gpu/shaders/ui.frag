#version 450
#extension GL_EXT_control_flow_attributes : require
// UI fragment stage: one signed-distance shape per vertex kind.
layout(location = 0) in vec2 v_pos;
layout(location = 1) in vec2 v_uv;
layout(location = 2) in vec4 v_color;
layout(location = 3) in vec4 v_rect;
layout(location = 4) in vec2 v_params;
layout(location = 5) in vec4 v_border;
layout(location = 6) flat in uint v_kind;

layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D tex;
// False in the pipeline of batches that hold only plain kinds (rectangles, glyphs and
// pictures of one level with no options of their own): the driver then leaves out the other
// kinds' code, which a software rasteriser would otherwise run, masked, for every pixel, and
// compiles a smaller shader at its first draw.
layout(constant_id = 0) const bool every_kind = true;

float sd_round_rect(vec2 p, vec2 h, float r) {
    vec2 q = abs(p) - h + r;
    return min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - r;
}

float sd_round_rect_c(vec2 p, vec2 h, float r, uint square) {
    uint corner;
    if (p.x < 0.0 && p.y < 0.0) corner = 0u;
    else if (p.x < 0.0) corner = 3u;
    else if (p.y < 0.0) corner = 1u;
    else corner = 2u;
    if ((square & (1u << corner)) != 0u) r = 0.0;
    return sd_round_rect(p, h, r);
}

float coverage(float d) { return clamp(0.5 - d, 0.0, 1.0); }

vec2 erf2(vec2 x) {
    vec2 s = sign(x), a = abs(x);
    vec2 t = 1.0 + (0.278393 + (0.230389 + 0.078108 * (a * a)) * a) * a;
    t = t * t;
    return s - s / (t * t);
}

float gaussian(float x, float sigma) { return exp(-(x * x) / (2.0 * sigma * sigma)) / (2.5066283 * sigma); }

float shadow_x(float x, float y, float sigma, float r, vec2 h) {
    float delta = min(h.y - r - abs(y), 0.0);
    float curved = h.x - r + sqrt(max(0.0, r * r - delta * delta));
    vec2 edge = 0.5 + 0.5 * erf2(vec2(x - curved, x + curved) * (0.70710677 / sigma));
    return edge.y - edge.x;
}

float shadow_rounded_rect(vec2 p, vec2 h, float r, float sigma) {
    float low = p.y - h.y, high = p.y + h.y;
    float start = clamp(-3.0 * sigma, low, high), end = clamp(3.0 * sigma, low, high);
    float step = (end - start) / 4.0;
    float y = start + step * 0.5;
    float a = 0.0;
    for (int i = 0; i < 4; i++) {
        a += shadow_x(p.x, p.y - y, sigma, r, h) * gaussian(y, sigma) * step;
        y += step;
    }
    return a;
}

float srgb_decode(float c) { return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4); }
vec3 srgb_decode3(vec3 c) { return vec3(srgb_decode(c.r), srgb_decode(c.g), srgb_decode(c.b)); }

vec3 canvas_decode(vec3 c, uint space) {
    if (space == 3u) return c;
    if (space == 2u) {
        vec3 l = pow(max(c, vec3(0.0)), vec3(2.19921875));
        return vec3(1.3983557 * l.r - 0.3983557 * l.g, l.g, -0.0429290 * l.g + 1.0429291 * l.b);
    }
    vec3 l = srgb_decode3(c);
    if (space == 1u)
        return vec3(1.2249402 * l.r - 0.2249402 * l.g, -0.0420570 * l.r + 1.0420570 * l.g,
                    -0.0196376 * l.r - 0.0786360 * l.g + 1.0982736 * l.b);
    return l;
}

float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

vec4 picture(vec2 uv, uint mode, vec4 normal) {
    int levels = textureQueryLevels(tex);
    vec2 size = vec2(textureSize(tex, 0));
    vec2 dx = dFdx(uv), dy = dFdy(uv);
    float rho = max(length(dx * size), length(dy * size));
    if (rho < 1.0 && mode != 1u) {
        float m = 1.0 / max(rho, 0.000001);
        float hard = mode == 2u ? 1.0 : clamp((m - 2.0) / 2.0, 0.0, 1.0);
        if (hard > 0.0) {
            vec4 near = textureLod(tex, (floor(uv * size) + 0.5) / size, 0.0);
            return hard >= 1.0 ? near : mix(normal, near, hard);
        }
    }
    if (levels <= 1 || rho < 1.03) return normal;
    float level = clamp(floor(log2(rho)) - 1.0, 0.0, float(levels - 1));
    vec4 sum = vec4(0.0);
    // A loop, not sixteen copies of the sampling code.
    [[dont_unroll]] for (int k = 0; k < 16; k++) {
        vec2 o = (vec2(k >> 2, k & 3) + 0.5) * 0.25 - 0.5;
        sum += textureLod(tex, uv + dx * o.x + dy * o.y, level);
    }
    return sum / 16.0;
}

vec4 pixel_grid(vec4 col, vec2 uv) {
    vec2 size = vec2(textureSize(tex, 0));
    vec2 tc = uv * size;
    vec2 w = max(fwidth(tc), vec2(0.000001));
    float m = 1.0 / max(w.x, w.y);
    float fade = clamp((m - 8.0) / 16.0, 0.0, 1.0);
    if (fade <= 0.0) return col;
    vec2 d = abs(fract(tc + 0.5) - 0.5) / w;
    float line = clamp(1.0 - min(d.x, d.y), 0.0, 1.0);
    if (line <= 0.0) return col;
    vec3 ink = luma(col.rgb) > 0.5 ? vec3(0.0) : vec3(1.0);
    if (col.a <= 0.02) ink = vec3(0.5);
    float g = line * fade * 0.35;
    float a = g + col.a * (1.0 - g);
    vec3 rgb = (ink * g + col.rgb * col.a * (1.0 - g)) / max(a, 0.000001);
    return vec4(rgb, a);
}

void main() {
    uint kind = v_kind & 255u;
    uint square = (v_kind >> 8) & 15u;
    vec2 h = v_rect.zw * 0.5;
    vec2 centre = v_rect.xy + h;
    float radius = v_params.x, border_w = v_params.y;
    float r = clamp(radius, 0.0, min(h.x, h.y));
    vec4 color = v_color;
    // The shape's distance and the texture's colour here, each worked out once for every kind
    // that reads it: the shader stays small, and on a software rasteriser its size is what
    // its compile at the first draw costs.
    bool shaped = kind == 0u || kind == 5u || (every_kind && (kind == 4u || kind == 7u));
    float d = shaped ? sd_round_rect_c(v_pos - centre, h, r, square) : 0.0;
    bool sampled = kind == 1u || kind == 2u || kind == 5u || (every_kind && (kind == 4u || kind > 8u));
    vec4 s = sampled ? texture(tex, v_uv) : vec4(0.0);

    if (kind == 0u) {
        float outer = coverage(d);
        vec4 c = color;
        if (border_w > 0.0) {
            float inner = coverage(d + border_w);
            vec3 rgb = mix(v_border.rgb * v_border.a, color.rgb * color.a, inner);
            float a = mix(v_border.a, color.a, inner);
            c = vec4(rgb / max(a, 0.000001), a);
        }
        out_color = vec4(c.rgb, c.a * outer);
    } else if (kind == 1u) {
        float gamma = mix(0.62, 1.0, smoothstep(0.0, 0.35, luma(color.rgb)));
        out_color = vec4(color.rgb, color.a * pow(s.r, gamma));
    } else if (every_kind && kind == 3u) {
        float sigma = max(border_w * 0.5, 0.25);
        vec2 p = v_pos - centre;
        uint corner = p.x < 0.0 ? (p.y < 0.0 ? 0u : 3u) : (p.y < 0.0 ? 1u : 2u);
        float a = shadow_rounded_rect(p, h, (square & (1u << corner)) != 0u ? 0.0 : r, sigma);
        if (v_border.z > 0.0) {
            vec2 hh = v_border.zw * 0.5;
            float hd = sd_round_rect_c(v_pos - (v_border.xy + hh), hh, clamp(radius, 0.0, min(hh.x, hh.y)), square);
            a *= 1.0 - coverage(hd);
        }
        out_color = vec4(color.rgb, color.a * a);
    } else if (every_kind && kind == 4u) {
        float cov = coverage(d);
        vec3 b = s.a > 0.0 ? s.rgb / s.a : vec3(0.0);
        b = mix(vec3(luma(b)), b, v_border.x);
        float a = color.a + s.a * (1.0 - color.a);
        b = (color.rgb * color.a + b * s.a * (1.0 - color.a)) / max(a, 0.000001);
        float n = fract(sin(dot(floor(v_pos), vec2(12.9898, 78.233))) * 43758.5453) - 0.5;
        b += sqrt(max(b, vec3(0.0))) * n * v_border.y;
        out_color = vec4(b, a * cov * (1.0 - v_border.z));
    } else if (!every_kind && kind == 5u) {
        // A picture of one level with no options of its own, at most twice magnified.
        out_color = vec4(s.rgb * color.rgb, s.a * color.a * coverage(d));
    } else if (kind == 5u) {
        float cov = coverage(d);
        uint mode = (v_kind & (1u << 12)) != 0u ? 2u : ((v_kind & (1u << 16)) != 0u ? 1u : 0u);
        vec4 t = picture(v_uv, mode, s);
        if ((v_kind & (1u << 13)) != 0u) t.rgb = canvas_decode(t.rgb, (v_kind >> 14) & 3u);
        if ((v_kind & (1u << 17)) != 0u) t = pixel_grid(t, v_uv);
        out_color = vec4(t.rgb * color.rgb, t.a * color.a * cov);
    } else if (every_kind && kind == 6u) {
        float sigma = max(v_border.z * 0.5, 0.25);
        float reach = 3.0 * sigma;
        float spin = 6.2831853 * fract(52.982918 * fract(dot(v_pos, vec2(0.06711056, 0.00583715))));
        float sum = 0.0, wsum = 0.0;
        for (int i = 0; i < 48; i++) {
            float dist = reach * sqrt((float(i) + 0.5) / 48.0);
            float angle = float(i) * 2.3999631 + spin;
            vec2 q = v_uv + vec2(cos(angle), sin(angle)) * dist * v_border.xy;
            vec4 t = textureLod(tex, q, 0.0);
            float in_box = (q.x >= v_rect.x && q.y >= v_rect.y && q.x <= v_rect.z && q.y <= v_rect.w) ? 1.0 : 0.0;
            float w = exp(-(dist * dist) / (2.0 * sigma * sigma));
            sum += (v_border.w > 0.5 ? t.a : t.r) * in_box * w;
            wsum += w;
        }
        out_color = vec4(color.rgb, color.a * sum / max(wsum, 0.000001));
    } else if (every_kind && kind == 7u) {
        float outer = coverage(d);
        float lower = coverage(sd_round_rect_c(v_pos - centre - vec2(0.0, border_w), h, r, square));
        out_color = vec4(color.rgb, color.a * outer * (1.0 - lower));
    } else if (every_kind && kind == 8u) {
        vec2 a = v_rect.xy, b = v_rect.zw;
        vec2 ba = b - a;
        float t = clamp(dot(v_pos - a, ba) / max(dot(ba, ba), 0.000001), 0.0, 1.0);
        float dl = length(v_pos - a - ba * t) - radius;
        if (v_border.x > 0.5) {
            float len = length(ba);
            float along = dot(v_pos - a, ba) / len;
            dl = max(dl, max(-along, along - len));
        }
        out_color = vec4(color.rgb, color.a * clamp(0.5 - dl, 0.0, 1.0));
    } else {
        out_color = vec4(s.rgb, s.a * color.a);
    }
}
