// The embedded SPIR-V modules keep the interfaces the pipelines and the canvas rely on:
// locations, push-constant offsets, descriptor sets, entry point and origin.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "gpu/internal.hpp"

namespace {

// Decodes each embedded module's SPIR-V words by hand and compares the result with a table of
// expected interfaces. `reflect` walks the instructions once, collecting names, decorations,
// pointer types and variables by id, then joins them into maps keyed by the names in the shader
// source. The `cases` table has one row per module, which the first test compares in full; the
// second test looks at capabilities alone. Lookups by name rest on the modules' debug name
// instructions, so modules stripped of them would no longer match.
struct Reflection {
    std::uint32_t version = 0;
    std::map<std::string, std::uint32_t> inputs, outputs;  // variable name → location
    std::map<std::string, std::uint32_t> push;             // push block member → offset
    std::map<std::string, std::uint32_t> sets;             // sampler name → descriptor set
    std::vector<std::string> entries;
    bool upper_left = false;
    std::vector<std::uint32_t> capabilities;
};

// SPIR-V packs text lowest byte first and ends it with a zero byte: the word 0x6e69616d reads as
// "main" and a zero word after it ends the string. Stopping there lets a caller pass the whole
// rest of an instruction, even when operands follow the text.
std::string literal(std::span<const std::uint32_t> words) {
    std::string s;
    for (std::uint32_t w : words)
        for (int i = 0; i < 4; ++i) {
            char c = char((w >> (8 * i)) & 0xff);
            if (!c) return s;
            s += c;
        }
    return s;
}

Reflection reflect(std::span<const std::uint32_t> code) {
    Reflection out;
    EXPECT_GE(code.size(), 5u);
    EXPECT_EQ(code[0], 0x07230203u);
    out.version = code[1];
    std::map<std::uint32_t, std::string> names;
    // Keyed by struct type id and member index, the same key as `offsets`, so an offset finds its
    // member's name.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> member_names;
    std::map<std::uint32_t, std::uint32_t> location, set;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> offsets;
    // A variable's type is a pointer, while member offsets are attached to the struct behind it;
    // this map bridges the two.
    std::map<std::uint32_t, std::uint32_t> pointee;  // pointer type → pointed type
    struct Var {
        std::uint32_t type, id, storage;
    };
    std::vector<Var> vars;
    // The first five words are the module header, so instructions start at word 5.
    for (std::size_t i = 5; i < code.size();) {
        // The high half is the length in words, this one included, and the low half the opcode:
        // 0x0004003b is a four-word OpVariable (59).
        std::uint32_t count = code[i] >> 16, op = code[i] & 0xffff;
        // A zero length would keep the loop on the same word forever, and one past the end would
        // make `subspan` invalid.
        if (count == 0 || i + count > code.size()) {
            ADD_FAILURE() << "bad instruction at word " << i;
            break;
        }
        auto w = code.subspan(i, count);
        switch (op) {
            case 5:  // OpName
                names[w[1]] = literal(w.subspan(2));
                break;
            case 6:  // OpMemberName
                member_names[{w[1], w[2]}] = literal(w.subspan(3));
                break;
            case 15:  // OpEntryPoint
                // Words 1 and 2 are the execution model and the function id. The ids of the
                // interface variables follow the name, where `literal` has already stopped.
                out.entries.push_back(literal(w.subspan(3)));
                break;
            case 16:  // OpExecutionMode
                // Mode 7 is OriginUpperLeft, which Vulkan requires of fragment shaders.
                if (w[2] == 7) out.upper_left = true;
                break;
            case 17:  // OpCapability
                out.capabilities.push_back(w[1]);
                break;
            case 32:  // OpTypePointer
                pointee[w[1]] = w[3];
                break;
            case 59:  // OpVariable
                vars.push_back({w[1], w[2], w[3]});
                break;
            case 71:  // OpDecorate
                // 30 is Location and 34 DescriptorSet. Some decorations, such as Block, carry no
                // operand, so w[3] is read only once the kind is known.
                if (w[2] == 30) location[w[1]] = w[3];
                if (w[2] == 34) set[w[1]] = w[3];
                break;
            case 72:  // OpMemberDecorate
                // 35 is Offset, in bytes from the start of the block.
                if (w[3] == 35) offsets[{w[1], w[2]}] = w[4];
                break;
        }
        i += count;
    }
    for (const Var& v : vars) {
        const std::string& n = names[v.id];
        // Storage class 1 is Input and 3 is Output. Built-ins such as the vertex position have no
        // location and are left out; without the `contains` check, indexing would list them at
        // location 0.
        if (v.storage == 1 && location.contains(v.id)) out.inputs[n] = location[v.id];
        if (v.storage == 3 && location.contains(v.id)) out.outputs[n] = location[v.id];
        // Samplers (UniformConstant) and buffers (Uniform; StorageBuffer past SPIR-V 1.0).
        if ((v.storage == 0 || v.storage == 2 || v.storage == 12) && set.contains(v.id)) out.sets[n] = set[v.id];
        // Storage class 9 is PushConstant. The block's members are the `offsets` entries whose
        // struct id is the one this variable points to.
        if (v.storage == 9) {
            std::uint32_t block = pointee[v.type];
            for (auto& [key, off] : offsets)
                if (key.first == block) out.push[member_names[key]] = off;
        }
    }
    return out;
}

using Locs = std::map<std::string, std::uint32_t>;

// Rows fill these fields by position, so their order matters. The maps are compared whole: an
// empty one states that the module has none of that kind.
struct Module_Case {
    gpu::Shader_Module module;
    Locs inputs, outputs, push, sets;
};

// Serves as the outputs of `ui_vert` and the inputs of `ui_frag`, so a location moved in one stage
// alone fails the test.
const Locs ui_varyings{{"v_pos", 0}, {"v_uv", 1},     {"v_color", 2}, {"v_rect", 3},
                       {"v_params", 4}, {"v_border", 5}, {"v_kind", 6}};
const Locs frag_out{{"out_color", 0}};

// Push values are byte offsets: in `blur_frag`, `texel` takes bytes 0 to 7, so `offset` starts at
// 8 and `unused` at 12.
const Module_Case cases[] = {
    {gpu::Shader_Module::ui_vert,
     {{"in_pos", 0}, {"in_uv", 1}, {"in_color", 2}, {"in_rect", 3}, {"in_radius", 4}, {"in_border_w", 5},
      {"in_border", 6}, {"in_kind", 7}},
     ui_varyings,
     {{"viewport", 0}},
     {}},
    {gpu::Shader_Module::ui_frag, ui_varyings, frag_out, {}, {{"tex", 0}}},
    {gpu::Shader_Module::fullscreen_vert, {}, {{"uv", 0}}, {}, {}},
    {gpu::Shader_Module::blur_frag, {{"uv", 0}}, frag_out, {{"texel", 0}, {"offset", 8}, {"unused", 12}}, {{"src", 0}}},
    {gpu::Shader_Module::present_frag,
     {},
     frag_out,
     {{"mode", 0}, {"decode", 4}, {"row", 8}, {"bgra", 12}},
     {{"scene", 0}}},
    {gpu::Shader_Module::dab_vert,
     {{"a_pos", 0}, {"a_centre", 1}, {"a_dab", 2}},
     {{"v_pos", 0}, {"v_centre", 1}, {"v_dab", 2}},
     {{"size", 0}, {"tip", 8}},
     {}},
    {gpu::Shader_Module::dab_frag,
     {{"v_pos", 0}, {"v_centre", 1}, {"v_dab", 2}},
     frag_out,
     {{"size", 0}, {"tip", 8}},
     {{"tip_tex", 0}}},
    {gpu::Shader_Module::stroke_vert,
     {{"a_pos", 0}, {"a_seg", 1}, {"a_radii", 2}},
     {{"v_seg", 0}, {"v_radii", 1}},
     {{"size", 0}},
     {}},
    {gpu::Shader_Module::stroke_frag, {{"v_seg", 0}, {"v_radii", 1}}, frag_out, {{"size", 0}}, {}},
    {gpu::Shader_Module::filter_frag,
     {},
     frag_out,
     {{"in_off", 0}, {"in_max", 8}, {"aux_off", 16}, {"code", 24}, {"flags", 28}, {"sigma", 32}, {"amount", 36},
      {"threshold", 40}, {"pad", 44}, {"rows", 48}, {"offsets", 112}},
     {{"in_tex", 0}, {"aux_tex", 1}}},
    {gpu::Shader_Module::transform_frag,
     {},
     frag_out,
     {{"c0", 0}, {"c1", 16}, {"c2", 32}, {"dst_off", 48}, {"src_rect", 64}, {"mode", 80}, {"flags", 84},
      {"kernel", 88}, {"opacity", 92}},
     {{"src_tex", 0}, {"dst_tex", 1}, {"mask_tex", 2}}},
    {gpu::Shader_Module::blend_frag,
     {},
     frag_out,
     {{"src_off", 0}, {"dst_off", 8}, {"mask_off", 16}, {"mode", 24}, {"flags", 28}, {"opacity", 32},
      {"seed", 36}, {"pad", 40}, {"value", 48}},
     {{"src_tex", 0}, {"dst_tex", 1}, {"mask_tex", 2}}},
};

TEST(ShaderModules, InterfacesMatchThePipelines) {
    // A module added without a row here stops the test, rather than going unchecked.
    ASSERT_EQ(std::size(cases), gpu::shader_module_count);
    for (const Module_Case& c : cases) {
        SCOPED_TRACE(gpu::name(c.module));
        Reflection m = reflect(gpu::shader_words(c.module));
        EXPECT_EQ(m.version, 0x00010000u) << "SPIR-V 1.0";
        EXPECT_EQ(m.entries, std::vector<std::string>{"main"});
        // The stage is taken from the name's suffix, and the comparison works both ways: a vertex
        // module that declares the origin fails too.
        bool fragment = std::string(gpu::name(c.module)).ends_with("_frag");
        EXPECT_EQ(m.upper_left, fragment);
        EXPECT_EQ(m.inputs, c.inputs);
        EXPECT_EQ(m.outputs, c.outputs);
        EXPECT_EQ(m.push, c.push);
        EXPECT_EQ(m.sets, c.sets);
    }
}

// Capability 50 is ImageQuery, needed to ask a texture for its size, and 1 is Shader. The vertex
// module is compared with the whole list, so any further capability fails.
TEST(ShaderModules, ImageQueryOnlyWhereSizesAreRead) {
    for (auto m : {gpu::Shader_Module::ui_frag, gpu::Shader_Module::filter_frag}) {
        auto caps = reflect(gpu::shader_words(m)).capabilities;
        EXPECT_NE(std::ranges::find(caps, 50u), caps.end()) << gpu::name(m);
    }
    auto caps = reflect(gpu::shader_words(gpu::Shader_Module::ui_vert)).capabilities;
    EXPECT_EQ(caps, std::vector<std::uint32_t>{1u});
}

}  // namespace
