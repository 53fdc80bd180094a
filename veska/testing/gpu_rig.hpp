// A canvas host on lavapipe beside one on the reference path, for tests that compare what
// the GPU gives with the CPU's reference: the whole of a canvas read back, and the largest
// difference of two byte lists. Any validation message fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "gpu/internal.hpp"
#include "veska/surface/canvas.hpp"

namespace veska_test {

struct Gpu_Rig : ::testing::Test {
    std::unique_ptr<gpu::Renderer> owner = std::make_unique<gpu::Renderer>();
    gpu::Renderer& r = *owner;
    veska::Canvas_Host gpu_host, cpu_host;

    void SetUp() override {
        setenv("VESKA_VALIDATE", "1", 1);
        auto ok = gpu::init(r, {});
        ASSERT_TRUE(ok) << ok.error();
        ASSERT_TRUE(gpu::target_add_offscreen(r, {8, 8}, false)) << r.last_error;
        gpu_host.r = &r;
    }
    void TearDown() override {
        gpu::canvas_shutdown(r);
        for (veska::Canvas_Entry& e : gpu_host.entries)
            if (e.used && e.page != gpu::no_page) gpu::atlas_destroy(r, e.page);
        gpu::destroy(r);
        EXPECT_EQ(r.validation_errors, 0);
    }

    // The whole canvas read back from the GPU host: flushed, waited for, taken.
    std::vector<std::uint8_t> read(veska::Canvas c) {
        const veska::Canvas_Entry& e = gpu_host.entries[c - 1];
        std::uint32_t id = veska::canvas_host_read(gpu_host, c, 0, 0, e.size[0], e.size[1]);
        std::uint64_t batch = 0;
        EXPECT_TRUE(gpu::canvas_flush(r, batch)) << r.last_error;
        gpu::Canvas_Batch* b = gpu::canvas_batch_find(r, batch);
        if (!b) return {};
        EXPECT_EQ(r.vk.vkWaitForFences(r.device, 1, &b->fence, VK_TRUE, 20'000'000'000ull), VK_SUCCESS);
        veska::canvas_host_take(gpu_host, batch);
        for (veska::Canvas_Done& d : gpu_host.done)
            if (d.id == id) {
                auto px = std::move(d.read.pixels);
                gpu_host.done.clear();
                return px;
            }
        ADD_FAILURE() << "read " << id << " not answered";
        return {};
    }
    // The largest difference of two byte lists; 999 when their sizes differ.
    static int worst(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        if (a.size() != b.size()) return 999;
        int out = 0;
        for (std::size_t i = 0; i < a.size(); ++i) out = std::max(out, std::abs(int(a[i]) - int(b[i])));
        return out;
    }
};

}  // namespace veska_test
