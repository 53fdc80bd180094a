// The Player shared by the update thread and the sound output's real-time thread: the fill
// callback, plan and preview swaps, the freeing of retired plans under the two-fill rule,
// and the job that keeps the mapped sounds resident ahead of the playhead.
#include <algorithm>
#include <cerrno>
#include <ctime>

#include "apps/veska_clips/core/clock.hpp"
#include "apps/veska_clips/play/play.hpp"
#include "veska/run/job.hpp"

namespace veska_clips {

std::shared_ptr<Player> player_make(bool sound) {
    // The stream holds this Player as the raw data pointer of its fills, so it is closed before
    // the delete. A null stream is fine here, as tq_out_close ignores it.
    auto p = std::shared_ptr<Player>(new Player, [](Player* p) {
        tq_out_close(p->stream);  // no fill runs past this
        delete p;
    });
    if (sound) p->stream = tq_out_open("Clips", fill, p.get());
    return p;
}

void fill(void* data, float* buffer, std::int64_t frames) {
    Player& p = *static_cast<Player*>(data);
    const std::span<float> out(buffer, std::size_t(2 * frames));
    // Taking the request and writing −1 back is one step, so a seek is applied once, and one
    // stored later waits for the next fill. Zero is a real seek, to the start.
    if (const std::int64_t s = p.seek.exchange(-1); s >= 0) p.pos.exchange(s);
    const std::int64_t at = p.pos.load();
    if (p.playing.load()) {
        const Plan* plan = p.plan.load();
        videocore::mix_render(plan ? plan->mix.get() : nullptr, at, out, true);
        p.pos.exchange(at + frames);
    } else {
        std::fill(out.begin(), out.end(), 0.0f);
    }
    if (Try* t = p.try_.load()) {
        const std::int64_t q = t->pos.load();
        // A preview of 100 frames in a 256-frame fill gives n = 100 and leaves pos at 100; from
        // then on n is 0 and nothing is mixed.
        const std::int64_t n = std::min(frames, t->frames - q);
        if (n > 0) {
            const std::int16_t* in = t->data.data() + 2 * q;
            for (std::int64_t j = 0; j < 2 * n; ++j) out[j] = std::clamp(out[j] + float(in[j]) / 32768.0f, -1.0f, 1.0f);
            t->pos.exchange(q + n);
        }
    }
    // The count is odd while the two stamps are being written and even again after, which is how
    // stamp_read tells a torn pair from a whole one.
    p.seq.fetch_add(1);
    p.stamp_pos.store(at);
    p.stamp_ns.store(mono_ns());
    p.seq.fetch_add(1);
    p.fills.fetch_add(1);
}

Stamp stamp_read(const Player& p) {
    for (;;) {
        const std::uint32_t before = p.seq.load();
        if (before & 1) continue;
        Stamp s{p.stamp_pos.load(), p.stamp_ns.load()};
        // A count that moved from 6 to 8 between the loads means the pair may mix two fills, so it
        // is read again.
        if (p.seq.load() == before) return s;
    }
}

void plan_swap(Player& p, std::unique_ptr<Plan> plan) {
    std::lock_guard lock(p.mu);
    // The pointer changes before the fill count is read, so a fill that begins after that count
    // can't pick up the old plan. One retired at count 7 is freed at 9.
    p.plan.exchange(plan.get());
    if (p.current) p.old_plans.push_back({std::move(p.current), p.fills.load()});
    p.current = std::move(plan);
}

void player_try(Player& p, std::unique_ptr<Try> t) {
    const bool sound = t != nullptr;
    {
        std::lock_guard lock(p.mu);
        p.try_.exchange(t.get());
        if (p.current_try) p.old_tries.push_back({std::move(p.current_try), p.fills.load()});
        p.current_try = std::move(t);
    }
    // A failed connect leaves running false, so the next preview tries again.
    if (sound && p.stream && !p.running) p.running = tq_out_play(p.stream, true) == 0;
    p.idle_ms = 0;
}

namespace {

template <class T>
void free_retired(std::vector<Retired<T>>& list, std::uint64_t fills, bool running) {
    // With the stream off the count stands still, and waiting for two more fills would keep the
    // items for good.
    std::erase_if(list, [&](const Retired<T>& r) { return !running || fills >= r.fills + 2; });
}

}  // namespace

void player_housekeeping(Player& p, std::int64_t ms) {
    // Read before the lock: a plan retired in between carries at least this count, so it can't be
    // freed too early while the stream runs.
    const std::uint64_t f = p.fills.load();
    {
        std::lock_guard lock(p.mu);
        free_retired(p.old_plans, f, p.running);
        free_retired(p.old_tries, f, p.running);
    }
    const Try* t = p.try_.load();
    if (p.playing.load() || (t && t->pos.load() < t->frames)) return;
    p.idle_ms += ms;
    if (p.running && p.idle_ms >= 5000) {
        tq_out_play(p.stream, false);
        p.running = false;
    }
}

namespace {

// Adding the sums to an atomic gives the reads in warm_work a use, so the compiler can't drop
// them.
std::atomic<std::int64_t> warm_sink{0};

void pause_ms(long ms) {
    timespec left{0, ms * 1'000'000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

}  // namespace

void warm_work(veska::Job& j) {
    // The job's own shared_ptr keeps the Player alive, and its stream open, until the job returns.
    auto owned = veska::job_take<std::shared_ptr<Player>>(j);
    if (!owned || !*owned) return;
    Player& p = **owned;
    constexpr std::int64_t ahead = 3 * 48'000;
    while (!veska::job_stopped(j)) {
        {
            // Holding the lock keeps housekeeping from freeing the plan during the walk; fill
            // takes no lock and is never held up by it.
            std::lock_guard lock(p.mu);
            const Plan* plan = p.plan.load();
            const std::int64_t pos = p.pos.load();
            std::int64_t sum = 0;
            if (plan && plan->mix)
                for (const videocore::Mix_Entry& e : plan->mix->entries) {
                    // With pos 48,000 and an entry at 96,000 lasting 480,000 frames, the stretch
                    // is 96,000 to 192,000; with src 0 that is samples 0 to 192,000.
                    const std::int64_t from = std::max(pos, e.at), to = std::min(pos + ahead, e.at + e.length);
                    if (from >= to || !e.sound) continue;
                    const std::int64_t first = std::clamp<std::int64_t>(2 * (e.src + (from - e.at)), 0,
                                                                        std::int64_t(e.sound->samples.size()));
                    const std::int64_t last = std::clamp<std::int64_t>(2 * (e.src + (to - e.at)), 0,
                                                                       std::int64_t(e.sound->samples.size()));
                    // A step of 2,048 two-byte samples is 4,096 bytes.
                    for (std::int64_t i = first; i < last; i += 2048) sum += e.sound->samples[std::size_t(i)];
                }
            warm_sink.fetch_add(sum, std::memory_order_relaxed);
        }
        // The sleep comes after the lock is released, so plan swaps don't wait for it.
        pause_ms(100);
    }
}

}  // namespace veska_clips
