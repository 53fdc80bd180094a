// The one pipeline everything is drawn with, its sampler and the descriptor pool of the
// targets' default sets.
#include <cstddef>
#include <cstdio>

#include "morrin/renderer.hpp"

namespace morrin {
namespace {

// The include is pasted between the braces, so it has to expand to a comma-separated list of
// 32-bit words. Holding them as std::uint32_t gives the alignment pCode needs, and because these
// are real arrays, sizeof yields the byte count.
const std::uint32_t vert_words[] = {
#include "morrin/shaders/morrin_vert.inc"
};
const std::uint32_t frag_words[] = {
#include "morrin/shaders/morrin_frag.inc"
};

// The size is passed in bytes, as codeSize expects, not as a number of words: 100 words means 400.
// On failure the result is logged and *out is set to null, so a later teardown has nothing to
// destroy.
bool make_module(Renderer& r, const std::uint32_t* words, std::size_t bytes, VkShaderModule* out) {
    VkShaderModuleCreateInfo info{
        .sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO, .codeSize = bytes, .pCode = words};
    VkResult res = r.vk.vkCreateShaderModule(r.device, &info, nullptr, out);
    if (res != VK_SUCCESS) {
        *out = VK_NULL_HANDLE;
        std::fprintf(stderr, "morrin: CreateShaderModule: %s\n", vk_result_name(res));
        return false;
    }
    return true;
}

// Always returns false, so that a caller can log the failing step and leave with one return
// statement.
bool failed(const char* step, VkResult res) {
    std::fprintf(stderr, "morrin: %s: %s\n", step, vk_result_name(res));
    return false;
}

}  // namespace

// Builds in dependency order: modules, set layout, pool, pipeline layout, pipeline, sampler. It
// needs a live device, a loaded function table and r.cur pointing at a target whose swap_format is
// already chosen. After the modules, a failure returns at once and leaves the earlier handles in p
// for pipeline_destroy, which tells made from unmade by null, so p should come in empty.
bool pipeline_init(Pipeline& p, Renderer& r) {
    if (!make_module(r, vert_words, sizeof vert_words, &p.vert_module)) return false;
    if (!make_module(r, frag_words, sizeof frag_words, &p.frag_module)) {
        // The vertex module already exists when the fragment one fails. It is released here and
        // its handle nulled, so a later pipeline_destroy doesn't destroy it twice.
        r.vk.vkDestroyShaderModule(r.device, p.vert_module, nullptr);
        p.vert_module = VK_NULL_HANDLE;
        return false;
    }
    // One image with its sampler at binding 0, visible to the fragment stage only. Sets written
    // for this layout and the fragment shader must agree with it.
    VkDescriptorSetLayoutBinding binding{.binding = 0,
                                         .descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                         .descriptorCount = 1,
                                         .stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT};
    VkDescriptorSetLayoutCreateInfo dl{
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO, .bindingCount = 1, .pBindings = &binding};
    VkResult res = r.vk.vkCreateDescriptorSetLayout(r.device, &dl, nullptr, &p.dset_layout);
    if (res != VK_SUCCESS) return failed("CreateDescriptorSetLayout", res);
    // Each set of this layout takes one descriptor, so 256 descriptors serve exactly the 256 sets
    // allowed below. Raise both numbers together, or the smaller one becomes the limit.
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 256};
    // The free flag lets sets be returned one at a time; without it they could be reclaimed only
    // by resetting or destroying the whole pool.
    VkDescriptorPoolCreateInfo dp{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                  .flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT,
                                  .maxSets = 256,
                                  .poolSizeCount = 1,
                                  .pPoolSizes = &size};
    if ((res = r.vk.vkCreateDescriptorPool(r.device, &dp, nullptr, &p.dset_pool)) != VK_SUCCESS)
        return failed("CreateDescriptorPool", res);
    // Sixteen bytes from offset 0, readable in the vertex stage only. A push against this layout
    // has to name that same stage and stay within those bytes.
    VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT, 0, 16};
    VkPipelineLayoutCreateInfo pl{.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                  .setLayoutCount = 1,
                                  .pSetLayouts = &p.dset_layout,
                                  .pushConstantRangeCount = 1,
                                  .pPushConstantRanges = &push};
    if ((res = r.vk.vkCreatePipelineLayout(r.device, &pl, nullptr, &p.pipe_layout)) != VK_SUCCESS)
        return failed("CreatePipelineLayout", res);

    VkPipelineShaderStageCreateInfo stages[2] = {{.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                                                  .stage = VK_SHADER_STAGE_VERTEX_BIT,
                                                  .module = p.vert_module,
                                                  .pName = "main"},
                                                 {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                                                  .stage = VK_SHADER_STAGE_FRAGMENT_BIT,
                                                  .module = p.frag_module,
                                                  .pName = "main"}};
    // The stride is the full size of Vertex, padding included, and the data advances once per
    // vertex rather than per instance.
    VkVertexInputBindingDescription vb{0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX};
    // Each row is location, binding, format and offset. The locations must match the vertex
    // shader's inputs and the formats the float counts of the fields, for instance two floats for
    // pos and four for color. Offsets follow the struct by themselves, but a new field needs a new
    // row, and the count of 7 below has to grow with it.
    VkVertexInputAttributeDescription attrs[] = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(Vertex, pos)},
        {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(Vertex, color)},
        {2, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(Vertex, center)},
        {3, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(Vertex, half_size)},
        {4, 0, VK_FORMAT_R32_SFLOAT, offsetof(Vertex, radius)},
        {5, 0, VK_FORMAT_R32_SFLOAT, offsetof(Vertex, kind)},
        {6, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(Vertex, uv)},
    };
    VkPipelineVertexInputStateCreateInfo vi{.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
                                            .vertexBindingDescriptionCount = 1,
                                            .pVertexBindingDescriptions = &vb,
                                            .vertexAttributeDescriptionCount = 7,
                                            .pVertexAttributeDescriptions = attrs};
    // Every three vertices form a separate triangle, so a rectangle needs two triangles, that is
    // six vertices or indices.
    VkPipelineInputAssemblyStateCreateInfo ia{.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
                                              .topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST};
    // Only the counts are given. The viewport and scissor pointers may stay null because both are
    // declared dynamic below.
    VkPipelineViewportStateCreateInfo vp{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO, .viewportCount = 1, .scissorCount = 1};
    // With culling off, triangles are drawn whichever way they wind, so code that emits vertices
    // need not keep an order.
    VkPipelineRasterizationStateCreateInfo rs{.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
                                              .polygonMode = VK_POLYGON_MODE_FILL,
                                              .cullMode = VK_CULL_MODE_NONE,
                                              .frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE,
                                              .lineWidth = 1.0f};
    VkPipelineMultisampleStateCreateInfo ms{.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
                                            .rasterizationSamples = VK_SAMPLE_COUNT_1_BIT};
    // Colour is weighted by source alpha, but alpha itself is added with factor one. Drawing
    // colour 1 at alpha 0.5 onto a clear target gives colour 0.5 and alpha 0.5 + 0 = 0.5;
    // weighting alpha by itself too would store 0.25 and leave a transparent window too faint.
    VkPipelineColorBlendAttachmentState blend{.blendEnable = VK_TRUE,
                                              .srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA,
                                              .dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                              .colorBlendOp = VK_BLEND_OP_ADD,
                                              .srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE,
                                              .dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                              .alphaBlendOp = VK_BLEND_OP_ADD,
                                              .colorWriteMask = 0xF};
    VkPipelineColorBlendStateCreateInfo cb{.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
                                           .attachmentCount = 1,
                                           .pAttachments = &blend};
    // Viewport and scissor must be set in the command buffer before drawing. In return, a change
    // of window size needs no new pipeline.
    VkDynamicState dyn[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo ds{
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO, .dynamicStateCount = 2, .pDynamicStates = dyn};
    // The pipeline is tied to the format of the current target. Anything else drawn with it has to
    // use a colour attachment of the same format.
    VkFormat format = r.cur->swap_format;
    // Chained through pNext, this takes the place of a render pass: the pipeline is for dynamic
    // rendering with one colour attachment and no depth or stencil.
    VkPipelineRenderingCreateInfo rendering{.sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO,
                                            .colorAttachmentCount = 1,
                                            .pColorAttachmentFormats = &format};
    VkGraphicsPipelineCreateInfo gp{.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
                                    .pNext = &rendering,
                                    .stageCount = 2,
                                    .pStages = stages,
                                    .pVertexInputState = &vi,
                                    .pInputAssemblyState = &ia,
                                    .pViewportState = &vp,
                                    .pRasterizationState = &rs,
                                    .pMultisampleState = &ms,
                                    .pColorBlendState = &cb,
                                    .pDynamicState = &ds,
                                    .layout = p.pipe_layout};
    if ((res = r.vk.vkCreateGraphicsPipelines(r.device, VK_NULL_HANDLE, 1, &gp, nullptr, &p.pipeline)) != VK_SUCCESS) {
        // Nulling the handle makes pipeline_destroy skip it while still releasing the layouts,
        // pool and modules made before.
        p.pipeline = VK_NULL_HANDLE;
        return failed("CreateGraphicsPipelines", res);
    }
    // Clamping keeps linear filtering at an image's border from blending in the opposite edge. A
    // maxLod of 32 never cuts off a mip chain, since 32-bit image sizes allow levels 0 to 31 at
    // most.
    VkSamplerCreateInfo si{.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
                           .magFilter = VK_FILTER_LINEAR,
                           .minFilter = VK_FILTER_LINEAR,
                           .mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR,
                           .addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                           .addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                           .addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                           .minLod = 0,
                           .maxLod = 32};
    if ((res = r.vk.vkCreateSampler(r.device, &si, nullptr, &p.sampler)) != VK_SUCCESS) {
        p.sampler = VK_NULL_HANDLE;
        return failed("CreateSampler", res);
    }
    return true;
}

// Works on a partly built pipeline too, as each handle is tested first. The GPU must have finished
// with these objects before the call.
void pipeline_destroy(Pipeline& p, Renderer& r) {
    if (p.sampler) r.vk.vkDestroySampler(r.device, p.sampler, nullptr);
    // Destroying the pool also frees the sets still allocated from it, so those handles must not
    // be used afterwards.
    if (p.dset_pool) r.vk.vkDestroyDescriptorPool(r.device, p.dset_pool, nullptr);
    if (p.dset_layout) r.vk.vkDestroyDescriptorSetLayout(r.device, p.dset_layout, nullptr);
    if (p.pipeline) r.vk.vkDestroyPipeline(r.device, p.pipeline, nullptr);
    if (p.pipe_layout) r.vk.vkDestroyPipelineLayout(r.device, p.pipe_layout, nullptr);
    if (p.vert_module) r.vk.vkDestroyShaderModule(r.device, p.vert_module, nullptr);
    if (p.frag_module) r.vk.vkDestroyShaderModule(r.device, p.frag_module, nullptr);
    // Clearing the struct turns a second call into a no-op and leaves p ready for another
    // pipeline_init.
    p = {};
}

}  // namespace morrin
