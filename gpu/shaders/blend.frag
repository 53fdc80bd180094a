#version 450
// Canvas blend stage: a source layer over a destination, through an optional mask.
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
    uint has_mask;
    uint space;
    uint pad;
    vec4 color;
} pc;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 s = texelFetch(src_tex, p + pc.src_off, 0) * pc.color;
    vec4 d = texelFetch(dst_tex, p + pc.dst_off, 0);
    float m = pc.has_mask != 0u ? texelFetch(mask_tex, p + pc.mask_off, 0).r : 1.0;
    float a = s.a * pc.opacity * m;
    float oa = a + d.a * (1.0 - a);
    vec3 rgb = (s.rgb * a + d.rgb * d.a * (1.0 - a)) / max(oa, 0.000001);
    out_color = vec4(rgb, oa);
}
