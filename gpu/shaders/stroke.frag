#version 450
// Coverage of a stroke segment: the round cone spanned by two discs.
layout(location = 0) flat in vec4 v_seg;
layout(location = 1) flat in vec2 v_radii;
layout(location = 0) out vec4 out_color;
layout(push_constant) uniform Push { vec2 size; } pc;

float sd_round_cone(vec2 p, vec2 a, vec2 b, float ra, float rb) {
    vec2 ba = b - a;
    float l = length(ba);
    if (l <= abs(ra - rb) || l < 0.000001) return ra >= rb ? length(p - a) - ra : length(p - b) - rb;
    vec2 u = ba / l;
    vec2 q = p - a;
    vec2 pp = vec2(abs(dot(q, vec2(-u.y, u.x))), dot(q, u));
    float sb = (ra - rb) / l;
    float ca = sqrt(1.0 - sb * sb);
    float k = dot(pp, vec2(-sb, ca));
    if (k < 0.0) return length(pp) - ra;
    if (k > ca * l) return length(pp - vec2(0.0, l)) - rb;
    return dot(pp, vec2(ca, sb)) - ra;
}

void main() {
    float d = sd_round_cone(gl_FragCoord.xy, v_seg.xy, v_seg.zw, v_radii.x, v_radii.y);
    out_color = vec4(clamp(0.5 - d, 0.0, 1.0));
}
