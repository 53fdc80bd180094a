#version 450
// I420 to RGBA: the staging canvas (R8, w × (h + h/2)) holds the Y plane, then U, then V
// as written, byte after byte; chroma is sampled bilinearly about its sites.
layout(location = 0) out vec4 out_color;
layout(set = 0, binding = 0) uniform sampler2D planes;
layout(push_constant) uniform Push {
    ivec4 rect;
    ivec4 frame;  // w, h, kind (0 BT709, 1 BT601, 2 BT709 full, 3 BT601 full), 0
} pc;

float byte_at(int i) {
    int w = pc.frame.x;
    return texelFetch(planes, ivec2(i % w, i / w), 0).r * 255.0;
}

float chroma(int base, ivec2 c, int cw) {
    return byte_at(base + c.y * cw + c.x);
}

void main() {
    int w = pc.frame.x, h = pc.frame.y, kind = pc.frame.z;
    ivec2 p = ivec2(gl_FragCoord.xy) - pc.rect.xy;
    int cw = w / 2, ch = h / 2;
    float Y = byte_at(p.y * w + p.x);
    vec2 at = (vec2(p) + 0.5) / 2.0 - 0.5;
    vec2 f = at - floor(at);
    ivec2 a = ivec2(floor(at));
    ivec2 lo = clamp(a, ivec2(0), ivec2(cw - 1, ch - 1)), hi = clamp(a + 1, ivec2(0), ivec2(cw - 1, ch - 1));
    int ub = w * h, vb = ub + cw * ch;
    float U = mix(mix(chroma(ub, lo, cw), chroma(ub, ivec2(hi.x, lo.y), cw), f.x),
                  mix(chroma(ub, ivec2(lo.x, hi.y), cw), chroma(ub, hi, cw), f.x), f.y);
    float V = mix(mix(chroma(vb, lo, cw), chroma(vb, ivec2(hi.x, lo.y), cw), f.x),
                  mix(chroma(vb, ivec2(lo.x, hi.y), cw), chroma(vb, hi, cw), f.x), f.y);
    bool b709 = kind == 0 || kind == 2, full = kind >= 2;
    float kr = b709 ? 0.2126 : 0.299, kb = b709 ? 0.0722 : 0.114;
    float y, cb, cr;
    if (full) {
        y = Y / 255.0;
        cb = U / 255.0 - 0.5;
        cr = V / 255.0 - 0.5;
    } else {
        y = (Y - 16.0) / 219.0;
        cb = (U - 128.0) / 224.0;
        cr = (V - 128.0) / 224.0;
    }
    float r = y + 2.0 * (1.0 - kr) * cr, b = y + 2.0 * (1.0 - kb) * cb;
    float g = (y - kr * r - kb * b) / (1.0 - kr - kb);
    out_color = vec4(clamp(vec3(r, g, b), 0.0, 1.0), 1.0);
}
