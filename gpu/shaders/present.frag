#version 450
// Writes the linear premultiplied scene into the swapchain with the compositor's alpha convention.
// The scene's pixels come from a buffer (sRGB-encoded bytes, rows of the scene's width).
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0, std430) readonly buffer Scene {
    uint px[];
} scene;
layout(push_constant) uniform Push {
    uint mode;
    uint decode;
    uint row;
    uint bgra;
} pc;

vec3 encode(vec3 x) {
    return mix(1.055 * pow(x, vec3(1.0 / 2.4)) - 0.055, 12.92 * x, lessThan(x, vec3(0.0031308)));
}
vec3 decode(vec3 x) {
    return mix(pow((x + 0.055) * 0.9478673, vec3(2.4)), x * 0.07739938, lessThan(x, vec3(0.04045)));
}

void main() {
    // The driver may shade whole blocks of pixels past the scene's last row and column, and
    // read for them before it drops them: every read stays inside the buffer.
    uvec2 at = uvec2(gl_FragCoord.xy);
    uint i = min(at.y * pc.row + at.x, uint(scene.px.length()) - 1u);
    vec4 c = unpackUnorm4x8(scene.px[i]);
    if (pc.bgra != 0u) c = c.bgra;
    c.rgb = decode(c.rgb);
    vec3 rgb = c.a > 0.0 ? c.rgb / c.a : vec3(0.0);
    vec3 e = encode(clamp(rgb, 0.0, 1.0));
    vec4 o;
    if (pc.mode == 0u) o = vec4(e * c.a, c.a);
    else if (pc.mode == 1u) o = vec4(e, c.a);
    else o = vec4(encode(clamp(c.rgb, 0.0, 1.0)), 1.0);
    if (pc.decode != 0u) o.rgb = decode(o.rgb);
    out_color = o;
}
