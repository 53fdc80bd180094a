#version 450
// A test's application shader: the input's red inverted, green times a uniform, and the
// rectangle's width in blue.
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D input0;
layout(push_constant) uniform Push {
    uvec4 rect;
    vec4 tint;
} pc;

void main() {
    vec4 c = texelFetch(input0, ivec2(gl_FragCoord.xy), 0);
    out_color = vec4(1.0 - c.r, c.g * pc.tint.g, float(pc.rect.z) / 255.0, c.a);
}
