#version 450
// Brush dab quads in canvas pixels.
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_centre;
layout(location = 2) in vec4 a_dab;
layout(location = 0) out vec2 v_pos;
layout(location = 1) flat out vec2 v_centre;
layout(location = 2) flat out vec4 v_dab;
layout(push_constant) uniform Push {
    vec2 size;
    uint tip;
} pc;

void main() {
    gl_Position = vec4(a_pos / pc.size * 2.0 - 1.0, 0.0, 1.0);
    v_pos = a_pos;
    v_centre = a_centre;
    v_dab = a_dab;
}
