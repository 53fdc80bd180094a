#version 450
// Coverage of one brush dab: a soft or hard disc, or a rotated tip image.
layout(location = 0) in vec2 v_pos;
layout(location = 1) flat in vec2 v_centre;
layout(location = 2) flat in vec4 v_dab;
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D tip_tex;
layout(push_constant) uniform Push {
    vec2 size;
    uint tip;
} pc;

void main() {
    float r = v_dab.x, hardness = v_dab.y, strength = v_dab.z, angle = v_dab.w;
    vec2 d = gl_FragCoord.xy - v_centre;
    float cov;
    if (pc.tip != 0u) {
        float c = cos(angle), s = sin(angle);
        vec2 dr = vec2(c * d.x + s * d.y, -s * d.x + c * d.y);
        vec2 q = dr / (2.0 * r) + 0.5;
        cov = (q.x < 0.0 || q.y < 0.0 || q.x > 1.0 || q.y > 1.0) ? 0.0 : textureLod(tip_tex, q, 0.0).r;
    } else {
        float dist = length(d);
        if (hardness >= 1.0) {
            cov = clamp(r - dist + 0.5, 0.0, 1.0);
        } else {
            float inner = hardness * r;
            float t = clamp((dist - inner) / max(r - inner, 0.0001), 0.0, 1.0);
            cov = 1.0 - t * t * (3.0 - 2.0 * t);
        }
    }
    out_color = vec4(clamp(cov * strength, 0.0, 1.0));
}
