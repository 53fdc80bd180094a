#version 450
// RGB to I420 for the export: the R8 target of W × (H + H/2) receives the Y plane (BT.709,
// limited range) in its first H rows, then U and V byte after byte, each chroma value from
// the average of its 2 × 2 source pixels.
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D src;
layout(push_constant) uniform Push {
    ivec4 rect;
    ivec4 frame;  // W, H, 0, 0
} pc;

const vec3 K = vec3(0.2126, 0.7152, 0.0722);

void main() {
    int W = pc.frame.x, H = pc.frame.y;
    ivec2 p = ivec2(gl_FragCoord.xy) - pc.rect.xy;
    float v;
    if (p.y < H) {
        v = (16.0 + 219.0 * dot(texelFetch(src, p, 0).rgb, K)) / 255.0;
    } else {
        int cw = W / 2, ch = H / 2;
        int i = (p.y - H) * W + p.x;
        bool in_v = i >= cw * ch;
        if (in_v) i -= cw * ch;
        ivec2 q = ivec2(i % cw, i / cw) * 2;
        vec3 a = (texelFetch(src, q, 0).rgb + texelFetch(src, q + ivec2(1, 0), 0).rgb +
                  texelFetch(src, q + ivec2(0, 1), 0).rgb + texelFetch(src, q + ivec2(1, 1), 0).rgb) * 0.25;
        float y = dot(a, K);
        v = in_v ? (128.0 + (a.r - y) * 142.24028) / 255.0 : (128.0 + (a.b - y) * 120.715675) / 255.0;
    }
    out_color = vec4(clamp(v, 0.0, 1.0), 0.0, 0.0, 1.0);
}
