// The speech model the recorder writes recordings out with: the choice kept in
// recorder.conf, the download of a model with its voice finder (the shared one of
// speechcore, on a job of its own), and the removal of the models no longer needed, except
// the one dictation still uses.
#include <filesystem>
#include <format>

#include "apps/conf/conf.hpp"
#include "apps/speechcore/speechcore.hpp"
#include "apps/veska_recorder/core/state.hpp"

namespace veska_recorder {

namespace {

struct Fetch_Job {
    int model = 0;
};

void fetch_work(veska::Job& job) {
    std::unique_ptr<Fetch_Job> data = veska::job_take<Fetch_Job>(job);
    if (!data) return;
    speechcore::Fetch_Hooks hooks{
        .ctx = &job,
        .stopped = [](void* j) { return veska::job_stopped(*static_cast<veska::Job*>(j)); },
        .progress =
            [](void* j, std::int64_t got, std::int64_t total) {
                veska::job_post(*static_cast<veska::Job*>(j), Msg{msg::Fetch_Progress{got, total}});
            },
    };
    std::string why = speechcore::fetch(data->model, hooks);
    if (why.empty()) speech_remove(data->model);
    const bool ok = why.empty();
    veska::job_post(job, Msg{msg::Fetched{data->model, std::move(why), ok}});
}

// The model dictation.conf names, or -1.
int dictation_model() {
    const std::optional<std::string> name = conf::get(speechcore::config_path("dictation.conf"), "model");
    if (!name) return -1;
    const auto& models = speechcore::models()->models;
    for (int i = 0; i < speechcore::model_count; ++i)
        if (models[std::size_t(i)].name == *name) return i;
    return -1;
}

}  // namespace

void speech_save(const std::string& path, int model, bool automatic) {
    const std::string name = model >= 0 && model < speechcore::model_count
                                 ? speechcore::models()->models[std::size_t(model)].name
                                 : std::string("off");
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // A failed write is not reported: the choice holds for this run.
    (void)conf::replace_keys(path, {"speech_model", "speech_auto"},
                             std::format("speech_model = {}\nspeech_auto = {}\n", name, automatic));
}

void speech_remove(int keep) {
    const int kept[] = {keep, dictation_model()};
    speechcore::remove_models(kept);
}

Cmd fetch_start(int model) {
    return veska::job<Msg>(fetch_work, Fetch_Job{model}, veska::handler_msg<veska::Job_Done>(Msg{msg::Fetch_Done{}}),
                           fetch_tag);
}

void speech_open(State& s) {
    s.speech_dialog_open = true;
    if (s.fetching) {
        s.speech_pick = s.fetch_model + 1;
        s.speech_pick_auto = s.speech_auto;
        return;
    }
    s.speech_pick = s.speech_model + 1;
    s.speech_pick_auto = s.speech_auto;
    s.fetch_error.clear();
}

}  // namespace veska_recorder

namespace veska_recorder {

Cmd speech_then_go(State& s) {
    std::string path = std::move(s.speech_then);
    s.speech_then.clear();
    if (path.empty() || !speechcore::speech_ready(s.speech_model)) return {};
    return tx_enqueue(s, path);
}

}  // namespace veska_recorder
