#version 450
// One fragment stage for everything: rounded boxes, glyphs, pictures, flat colour, shadows.
layout(set = 0, binding = 0) uniform sampler2D atlas;
layout(location = 0) in vec4 v_color;
layout(location = 1) in vec2 v_pos;
layout(location = 2) in vec2 v_center;
layout(location = 3) in vec2 v_half;
layout(location = 4) in float v_radius;
layout(location = 5) in float v_kind;
layout(location = 6) in vec2 v_uv;
layout(location = 0) out vec4 out_color;

// Signed distance from a rounded box (negative inside).
float box_distance(vec2 p, vec2 h, float r) {
    vec2 q = abs(p) - h + vec2(r);
    return min(max(q.x, q.y), 0.0) + length(max(q, vec2(0.0))) - r;
}

float box_coverage() {
    float d = box_distance(v_pos - v_center, v_half, v_radius);
    float edge = fwidth(d) * 0.5;
    return 1.0 - smoothstep(-edge, edge, d);
}

void main() {
    if (v_kind < 0.5) {
        out_color = vec4(v_color.rgb, v_color.a * box_coverage());
    } else if (v_kind < 1.5) {
        float a = pow(texture(atlas, v_uv).r, 0.64516127);
        out_color = vec4(v_color.rgb, v_color.a * a);
    } else if (v_kind < 2.5) {
        vec4 s = texture(atlas, v_uv) * v_color;
        if (v_radius > 0.0) s.a *= box_coverage();
        out_color = s;
    } else if (v_kind < 3.5) {
        out_color = v_color;
    } else {
        float d = box_distance(v_pos - v_center, v_half, v_radius);
        float blur = max(v_uv.x, 1.0);
        float t = clamp(d / blur, 0.0, 1.0);
        out_color = vec4(v_color.rgb, v_color.a * (1.0 - t) * (1.0 - t));
    }
}
