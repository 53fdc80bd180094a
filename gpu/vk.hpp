// The Vulkan entry points the renderer uses, loaded at run time from the loader into one
// table of function pointers typed from the Vulkan headers.
#pragma once

#include <vulkan/vulkan.h>

namespace gpu {

// Three X-macro lists name the Vulkan functions, and the Vk struct expands them into one
// null-initialised function pointer per name. The lists follow the order in which Vulkan hands out
// addresses: the first needs no instance, the second needs a VkInstance, the third is used with a
// VkDevice. Adding a function means adding its name to the list of its level, and the field and
// its type follow from that. This first list holds commands that vkGetInstanceProcAddr resolves
// with a null instance, so they can run before vkCreateInstance.
#define GPU_VK_GLOBAL(X)                     \
    X(vkCreateInstance)                      \
    X(vkEnumerateInstanceExtensionProperties) \
    X(vkEnumerateInstanceLayerProperties)    \
    X(vkEnumerateInstanceVersion)

// These resolve only against a live instance. The surface and debug messenger entries belong to
// instance extensions, so they can stay null when the extension was not enabled.
// vkGetDeviceProcAddr sits here because it is itself fetched through the instance and then serves
// the device level.
#define GPU_VK_INSTANCE(X)                        \
    X(vkDestroyInstance)                          \
    X(vkEnumeratePhysicalDevices)                 \
    X(vkGetPhysicalDeviceProperties)              \
    X(vkGetPhysicalDeviceProperties2)             \
    X(vkGetPhysicalDeviceQueueFamilyProperties)   \
    X(vkGetPhysicalDeviceFeatures2)               \
    X(vkGetPhysicalDeviceMemoryProperties)        \
    X(vkGetPhysicalDeviceFormatProperties)        \
    X(vkEnumerateDeviceExtensionProperties)       \
    X(vkGetPhysicalDeviceSurfaceSupportKHR)       \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR)  \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR)       \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR)  \
    X(vkDestroySurfaceKHR)                        \
    X(vkCreateDevice)                             \
    X(vkGetDeviceProcAddr)                        \
    X(vkCreateDebugUtilsMessengerEXT)             \
    X(vkDestroyDebugUtilsMessengerEXT)

// Commands that act on a device or its queues and command buffers. A pointer obtained through
// vkGetDeviceProcAddr is valid only for that device and its children. The KHR names at the end
// come from device extensions and need those enabled.
#define GPU_VK_DEVICE(X)                  \
    X(vkDestroyDevice)                    \
    X(vkGetDeviceQueue)                   \
    X(vkDeviceWaitIdle)                   \
    X(vkQueueSubmit)                      \
    X(vkQueueWaitIdle)                    \
    X(vkCreateCommandPool)                \
    X(vkDestroyCommandPool)               \
    X(vkAllocateCommandBuffers)           \
    X(vkFreeCommandBuffers)               \
    X(vkBeginCommandBuffer)               \
    X(vkEndCommandBuffer)                 \
    X(vkResetCommandBuffer)               \
    X(vkCreateFence)                      \
    X(vkDestroyFence)                     \
    X(vkWaitForFences)                    \
    X(vkResetFences)                      \
    X(vkGetFenceStatus)                   \
    X(vkCreateSemaphore)                  \
    X(vkDestroySemaphore)                 \
    X(vkCreateBuffer)                     \
    X(vkDestroyBuffer)                    \
    X(vkGetBufferMemoryRequirements)      \
    X(vkBindBufferMemory)                 \
    X(vkAllocateMemory)                   \
    X(vkFreeMemory)                       \
    X(vkMapMemory)                        \
    X(vkUnmapMemory)                      \
    X(vkCreateImage)                      \
    X(vkDestroyImage)                     \
    X(vkGetImageMemoryRequirements)       \
    X(vkBindImageMemory)                  \
    X(vkCreateImageView)                  \
    X(vkDestroyImageView)                 \
    X(vkCreateSampler)                    \
    X(vkDestroySampler)                   \
    X(vkCreateDescriptorSetLayout)        \
    X(vkDestroyDescriptorSetLayout)       \
    X(vkCreateDescriptorPool)             \
    X(vkDestroyDescriptorPool)            \
    X(vkAllocateDescriptorSets)           \
    X(vkFreeDescriptorSets)               \
    X(vkUpdateDescriptorSets)             \
    X(vkCreatePipelineLayout)             \
    X(vkDestroyPipelineLayout)            \
    X(vkCreateShaderModule)               \
    X(vkDestroyShaderModule)              \
    X(vkCreateGraphicsPipelines)          \
    X(vkCreatePipelineCache)              \
    X(vkDestroyPipelineCache)             \
    X(vkGetPipelineCacheData)             \
    X(vkDestroyPipeline)                  \
    X(vkCmdPipelineBarrier)               \
    X(vkCmdCopyBufferToImage)             \
    X(vkCmdCopyImageToBuffer)             \
    X(vkCmdBlitImage)                     \
    X(vkCmdCopyImage)                     \
    X(vkCmdClearColorImage)               \
    X(vkCmdBindPipeline)                  \
    X(vkCmdBindDescriptorSets)            \
    X(vkCmdBindVertexBuffers)             \
    X(vkCmdSetViewport)                   \
    X(vkCmdSetScissor)                    \
    X(vkCmdClearAttachments)              \
    X(vkCmdPushConstants)                 \
    X(vkCmdDraw)                          \
    X(vkCmdBindIndexBuffer)               \
    X(vkCmdDrawIndexed)                   \
    X(vkCreateSwapchainKHR)               \
    X(vkDestroySwapchainKHR)              \
    X(vkGetSwapchainImagesKHR)            \
    X(vkAcquireNextImageKHR)              \
    X(vkQueuePresentKHR)                  \
    X(vkGetMemoryFdPropertiesKHR)         \
    X(vkImportSemaphoreFdKHR)

// The :: picks the global prototype from the Vulkan header, not the member of the same name being
// declared. decltype does not evaluate its operand, so no link-time reference to the loader
// arises. The prototypes must be visible, so VK_NO_PROTOTYPES would break this.
#define GPU_VK_FIELD(name) decltype(&::name) name = nullptr;
struct Vk {
    // Stands outside the lists because it is the root that the other lookups start from.
    PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
    // The first entry becomes decltype(&::vkCreateInstance) vkCreateInstance = nullptr; with the
    // semicolon supplied by the macro, so none follows here.
    GPU_VK_GLOBAL(GPU_VK_FIELD)
    GPU_VK_INSTANCE(GPU_VK_FIELD)
    GPU_VK_DEVICE(GPU_VK_FIELD)
    // Core in 1.3, else the KHR-suffixed entry points of VK_KHR_dynamic_rendering.
    PFN_vkCmdBeginRendering vkCmdBeginRendering = nullptr;
    // Core and KHR variants share one signature, so drawing code calls the same field either way.
    PFN_vkCmdEndRendering vkCmdEndRendering = nullptr;
};
#undef GPU_VK_FIELD

// Names of Vulkan values for messages.
const char* result_name(VkResult r);
// The surface format test streams the result straight into a failure message, so it must be a
// printable string.
const char* format_name(VkFormat f);

}  // namespace gpu
