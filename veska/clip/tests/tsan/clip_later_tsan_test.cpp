// On-demand clipboard forms under the thread sanitizer: receivers' threads waiting on a
// picture while it is encoded and on files while they are made, the producer announcing
// from its own thread, a deadline that runs out, and the last reference let go anywhere.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "veska/clip/clip_later.hpp"

using namespace veska;

TEST(Clip_Later_Tsan, ReceiversWaitForAPictureBeingEncoded) {
    Image img;
    img.width = img.height = 256;
    img.pixels.assign(256 * 256 * 4, 0x80);
    platform::Clip_Later* l = clip_picture_make(img);
    ASSERT_NE(l, nullptr);
    std::atomic<int> sound{0};
    std::vector<std::thread> receivers;
    for (int i = 0; i < 4; ++i) {
        platform::clip_later_hold(l);
        receivers.emplace_back([l, &sound] {
            if (png_sound(l->wait(*l))) sound.fetch_add(1);
            platform::clip_later_drop(l);
        });
    }
    platform::clip_later_drop(l);  // the copier's, while the receivers may still wait
    for (std::thread& r : receivers) r.join();
    EXPECT_EQ(sound.load(), 4);
}

TEST(Clip_Later_Tsan, ReceiversWaitForFilesAndGiveUpAtTheDeadline) {
    for (bool ready : {true, false}) {
        SCOPED_TRACE(ready ? "announced" : "never announced");
        Files_Wait* w = files_wait_make();
        // Announced or not, nobody waits longer than this.
        files_wait_deadline(*w, monotonic_ns() + (ready ? files_wait_ns : 50'000'000));
        const std::string uris = "file:///tmp/made\r\n";
        std::vector<platform::Clip_Later*> forms;
        for (int i = 0; i < 3; ++i) forms.push_back(file_form_make({uris.begin(), uris.end()}, w));
        std::atomic<int> handed{0}, empty{0};
        std::vector<std::thread> receivers;
        for (platform::Clip_Later* f : forms)
            receivers.emplace_back([f, &handed, &empty, &uris] {
                std::span<const std::uint8_t> b = f->wait(*f);
                (std::string(b.begin(), b.end()) == uris ? handed : empty).fetch_add(1);
                platform::clip_later_drop(f);  // the last one frees the handle too
            });
        std::thread producer([w, ready] {
            if (ready) files_wait_announce(*w, true);
            files_wait_release(w);
        });
        producer.join();
        for (std::thread& r : receivers) r.join();
        EXPECT_EQ(handed.load(), ready ? 3 : 0);
        EXPECT_EQ(empty.load(), ready ? 0 : 3);
    }
}
