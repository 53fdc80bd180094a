#version 450
// One pass of the backdrop blur: the mean of four bilinear taps.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D src;
layout(push_constant) uniform Push {
    vec2 texel;
    float offset;
    float unused;
} pc;

void main() {
    vec2 o = pc.texel * (pc.offset + 0.5);
    out_color = 0.25 * (texture(src, uv + vec2(o.x, o.y)) + texture(src, uv + vec2(-o.x, o.y)) +
                        texture(src, uv + vec2(o.x, -o.y)) + texture(src, uv + vec2(-o.x, -o.y)));
}
