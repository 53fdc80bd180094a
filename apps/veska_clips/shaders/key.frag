#version 450
// Colour key: alpha taken away near the key's chroma, and its spill pulled out of the rest.
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D input0;
layout(push_constant) uniform Push {
    ivec4 rect;
    vec4 key;
    vec4 params;  // tolerance, softness, spill, 0
} pc;

vec2 chroma(vec3 c) {
    return vec2(-0.1146 * c.r - 0.3854 * c.g + 0.5 * c.b, 0.5 * c.r - 0.4542 * c.g - 0.0458 * c.b);
}

void main() {
    vec4 c = texelFetch(input0, ivec2(gl_FragCoord.xy) - pc.rect.xy, 0);
    float tol = pc.params.x, soft = pc.params.y, spill = pc.params.z;
    float d = distance(chroma(c.rgb), chroma(pc.key.rgb));
    float a = c.a * smoothstep(tol, tol + max(soft, 0.002), d);
    float s = spill * (1.0 - smoothstep(tol, tol + 0.25, d));
    if (pc.key.g >= pc.key.b)
        c.g = mix(c.g, min(c.g, max(c.r, c.b)), s);
    else
        c.b = mix(c.b, min(c.b, max(c.r, c.g)), s);
    out_color = vec4(c.rgb, a);
}
