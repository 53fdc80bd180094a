#version 450
// Logical positions to clip space; everything else passes through to the fragment stage.
layout(push_constant) uniform Frame { vec2 fb_size; vec2 unused; } frame;
layout(location = 0) in vec2 pos;
layout(location = 1) in vec4 color;
layout(location = 2) in vec2 center;
layout(location = 3) in vec2 half_size;
layout(location = 4) in float radius;
layout(location = 5) in float kind;
layout(location = 6) in vec2 uv;
layout(location = 0) out vec4 v_color;
layout(location = 1) out vec2 v_pos;
layout(location = 2) out vec2 v_center;
layout(location = 3) out vec2 v_half;
layout(location = 4) out float v_radius;
layout(location = 5) out float v_kind;
layout(location = 6) out vec2 v_uv;
void main() {
    gl_Position = vec4(pos.x * 2.0 / frame.fb_size.x - 1.0, 1.0 - pos.y * 2.0 / frame.fb_size.y, 0.0, 1.0);
    v_color = color;
    v_pos = pos;
    v_center = center;
    v_half = half_size;
    v_radius = radius;
    v_kind = kind;
    v_uv = uv;
}
