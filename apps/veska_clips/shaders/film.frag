#version 450
// Film tint by luma, vignette and grain seeded per frame.
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D input0;
layout(push_constant) uniform Push {
    ivec4 rect;
    vec4 look;  // film, vignette, grain, seed
} pc;

float hash(vec3 v, float s) {
    vec3 q = fract(v * 0.1031 + s * 0.1373);
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy) - pc.rect.xy;
    vec4 c = texelFetch(input0, p, 0);
    vec3 rgb = c.rgb;
    float L = dot(rgb, vec3(0.2126, 0.7152, 0.0722));
    float film = pc.look.x, vignette = pc.look.y, grain = pc.look.z, seed = pc.look.w;
    rgb += film * ((1.0 - smoothstep(0.0, 0.5, L)) * vec3(-0.07, 0.015, 0.09) +
                   smoothstep(0.45, 1.0, L) * vec3(0.09, 0.02, -0.08));
    float r = 1.4142 * length((vec2(p) + 0.5) / vec2(pc.rect.zw) - 0.5);
    rgb *= 1.0 - vignette * 0.8 * smoothstep(0.4, 1.15, r);
    float x = float(p.x), y = float(p.y);
    float n = hash(vec3(x, y, x), seed) + hash(vec3(x + 17.0, y + 17.0, x + 17.0), seed + 3.0) - 1.0;
    rgb += n * grain * 0.16 * (1.0 - 0.6 * abs(2.0 * L - 1.0));
    out_color = vec4(clamp(rgb, 0.0, 1.0), c.a);
}
