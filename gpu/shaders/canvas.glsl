// What the canvas shaders share: transfer functions by colour space and the pattern of Dissolve.
// Space codes: 0 sRGB or Display P3, 1 Adobe RGB, 2 linear.

float to_linear1(float c, uint space) {
    if (space == 1u) return pow(max(c, 0.0), 2.19921875);
    if (space == 2u) return c;
    return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4);
}
float from_linear1(float c, uint space) {
    if (space == 1u) return pow(max(c, 0.0), 1.0 / 2.19921875);
    if (space == 2u) return c;
    return c <= 0.0031308 ? 12.92 * c : 1.055 * pow(c, 1.0 / 2.4) - 0.055;
}
vec3 to_linear(vec3 c, uint space) {
    return vec3(to_linear1(c.r, space), to_linear1(c.g, space), to_linear1(c.b, space));
}
vec3 from_linear(vec3 c, uint space) {
    return vec3(from_linear1(c.r, space), from_linear1(c.g, space), from_linear1(c.b, space));
}
uint space_of(uint flags, uint shift) {
    return (flags & (1u << shift)) != 0u ? 1u : (flags & (2u << shift)) != 0u ? 2u : 0u;
}

float dither(uint x, uint y, uint seed) {
    uint h = x * 1973u + y * 9277u + seed;
    h = h * 747796405u + 2891336453u;
    h = (h ^ (h >> ((h >> 28u) + 4u))) * 277803737u;
    return float((h >> 8u) ^ (h >> 30u)) / 16777216.0;
}
