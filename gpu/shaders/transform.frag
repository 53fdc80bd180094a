#version 450
// Canvas transform stage: samples the source through an inverse matrix.
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D src_tex;
layout(set = 1, binding = 0) uniform sampler2D mask_tex;
layout(set = 2, binding = 0) uniform sampler2D dst_tex;
layout(push_constant) uniform Push {
    mat3 inv;
    ivec2 src_off;
    ivec2 src_size;
    ivec4 dst_rect;
    uint filter_mode;
    uint edge;
    uint flags;
    float opacity;
} pc;

void main() {
    vec2 p = gl_FragCoord.xy + vec2(pc.dst_rect.xy);
    vec2 q = (pc.inv * vec3(p, 1.0)).xy - vec2(pc.src_off);
    vec4 src = texture(src_tex, q / vec2(max(pc.src_size, ivec2(1))));
    if ((pc.flags & 1u) != 0u) src *= texelFetch(mask_tex, ivec2(gl_FragCoord.xy), 0).r;
    if (pc.edge != 0u || pc.filter_mode != 0u) src = mix(texelFetch(dst_tex, ivec2(gl_FragCoord.xy), 0), src, pc.opacity);
    out_color = src;
}
