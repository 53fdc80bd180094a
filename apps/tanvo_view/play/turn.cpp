// Quarter turns of the shown picture, made from a copy of the decoded pixels on a job's
// thread; the file is never written.
#include "apps/tanvo_view/play/play.hpp"

namespace tanvo_view {

int turn_orientation(int turns) {
    static constexpr int table[] = {1, 6, 3, 8};
    return table[turns & 3];
}

veska::Image turn_image(veska::Image img, int turns) {
    veska::image_orient(&img, turn_orientation(turns));
    img.version = 1;
    img.id = 0;
    return img;
}

void turn_work(veska::Job& job) {
    std::unique_ptr<Turn_Job> in = veska::job_take<Turn_Job>(job);
    if (!in) return;
    auto img = std::make_shared<veska::Image>(turn_image(std::move(in->img), in->turns));
    if (veska::job_stopped(job)) return;
    veska::job_post(job, Msg{msg::Turned{std::move(in->path), in->gen, std::move(img)}});
}

}  // namespace tanvo_view
