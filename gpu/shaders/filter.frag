#version 450
// Canvas filter stage. The operations that fill the push block choose the filter; without
// one of them the source texel is copied.
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D in_tex;
layout(set = 1, binding = 0) uniform sampler2D aux_tex;
layout(push_constant) uniform Push {
    ivec2 in_off;
    ivec2 in_max;
    ivec2 aux_off;
    uint kind;
    uint flags;
    float a;
    float b;
    float c;
    uint pad;
    vec4 m0;
    vec4 m1;
    vec4 m2;
    vec4 m3;
    vec4 moff;
} pc;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 hi = min(pc.in_max, textureSize(in_tex, 0) - 1);
    vec4 src = texelFetch(in_tex, clamp(p + pc.in_off, ivec2(0), hi), 0);
    if (pc.kind == 1u) {
        vec4 aux = texelFetch(aux_tex, clamp(p + pc.aux_off, ivec2(0), textureSize(aux_tex, 0) - 1), 0);
        src = mat4(pc.m0, pc.m1, pc.m2, pc.m3) * src + pc.moff + aux * pc.a;
    }
    out_color = src;
}
