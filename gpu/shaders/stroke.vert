#version 450
// Stroke segment quads in canvas pixels.
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_seg;
layout(location = 2) in vec2 a_radii;
layout(location = 0) flat out vec4 v_seg;
layout(location = 1) flat out vec2 v_radii;
layout(push_constant) uniform Push { vec2 size; } pc;

void main() {
    gl_Position = vec4(a_pos / pc.size * 2.0 - 1.0, 0.0, 1.0);
    v_seg = a_seg;
    v_radii = a_radii;
}
