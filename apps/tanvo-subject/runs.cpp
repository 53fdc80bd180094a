/*
 * Runs the four models and writes their answers. Each run prepares its input tensors, calls ONNX
 * Runtime, checks the size of any output it sends and then writes a reply, so a false return means
 * nothing has been written to out. run_look leaves the encoder's outputs in the Finder, and
 * run_click feeds them to the decoder, so clicks need a good look before them. The runs use the
 * runtime and their session without checking them, so both must be in place beforehand.
 */
#include <time.h>

#include <vector>

#include "apps/tanvo-subject/finder.hpp"

namespace subjectfinder {
namespace {

constexpr std::size_t subject_values = std::size_t{modelwire::subject_side} * modelwire::subject_side;
constexpr std::size_t click_values = std::size_t{modelwire::click_side} * modelwire::click_side;
constexpr std::size_t erase_values = std::size_t{modelwire::erase_side} * modelwire::erase_side;

// Seconds on the monotonic clock, so a change of the system time can't distort a timing.
double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The values are logits. The header line gives the size, the raw bytes follow it directly, and the
// flush keeps a waiting reader from being left with a buffered reply.
void send_mask(std::FILE* out, const float* values, int side) {
    const std::size_t n = std::size_t(side) * std::size_t(side);
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t k = 0; k < n; ++k) bytes[k] = mask_byte(values[k]);
    const std::string line = modelwire::mask_line(side, side);
    std::fwrite(line.data(), 1, line.size(), out);
    std::fwrite(bytes.data(), 1, n, out);
    std::fflush(out);
}

// An output of at least `wanted` floats, or nothing (said on standard error): a model
// whose output is smaller than its part of the protocol is refused, not read past.
std::optional<ortbind::Float_Tensor> output_of(const ortbind::Runtime& rt, OrtValue* v, std::size_t wanted,
                                               const char* what) {
    auto t = ortbind::read_floats(rt, v);
    if (t && t->count < wanted) {
        std::fprintf(stderr, "%s: the %s gave %zu values where %zu are needed\n", rt.program.c_str(), what, t->count,
                     wanted);
        return std::nullopt;
    }
    return t;
}

// The name of the session's input or output 0, or `fallback`; freed by the allocator.
struct Io_Name {
    const ortbind::Runtime* rt = nullptr;
    OrtAllocator* allocator = nullptr;
    // Stays null while the fallback is in use, so the destructor frees nothing but a name the
    // allocator gave out.
    char* owned = nullptr;
    const char* name = nullptr;
    Io_Name(const ortbind::Runtime& r, OrtSession* s, bool input, const char* fallback) : rt(&r), name(fallback) {
        // A failed lookup isn't fatal: name keeps the fallback and the run goes ahead with it.
        if (ortbind::failed(r, r.api->GetAllocatorWithDefaultOptions(&allocator))) return;
        OrtStatus* st = input ? r.api->SessionGetInputName(s, 0, allocator, &owned)
                              : r.api->SessionGetOutputName(s, 0, allocator, &owned);
        if (!ortbind::failed(r, st) && owned) name = owned;
    }
    ~Io_Name() {
        if (owned) ortbind::failed(*rt, rt->api->AllocatorFree(allocator, owned));
    }
    // A copy would free the same name twice.
    Io_Name(const Io_Name&) = delete;
    Io_Name& operator=(const Io_Name&) = delete;
};

}  // namespace

// The pointers are set to null even without a runtime, so that run_click can tell there is no
// look.
void drop_look(Finder& f) {
    for (OrtValue*& v : f.looked) {
        if (f.rt) ortbind::release(*f.rt, v);
        v = nullptr;
    }
}

bool run_subject(Finder& f, const Picture& p, std::FILE* out) {
    const auto& rt = *f.rt;
    const double t0 = now();
    // Declared before values, so the buffer is destroyed after the tensor made over it. The other
    // runs keep the same order.
    std::vector<float> input(3 * subject_values);
    fit(p, input.data());
    // The names are asked of the model itself, and the objects must live until Run has returned
    // because it reads their strings.
    Io_Name in_name(rt, f.subject, true, "input_image"), out_name(rt, f.subject, false, "output_image");
    ortbind::Run_Values values(rt);
    const std::int64_t shape[] = {1, 3, modelwire::subject_side, modelwire::subject_side};
    OrtValue* in = values.keep(ortbind::tensor_over(rt, input.data(), input.size(), shape));
    if (!in) return false;
    OrtValue* result = nullptr;
    if (ortbind::failed(rt, rt.api->Run(f.subject, nullptr, &in_name.name, &in, 1, &out_name.name, 1, &result)))
        return false;
    values.keep(result);
    const auto t = output_of(rt, result, subject_values, "subject model");
    if (!t) return false;
    send_mask(out, t->data, modelwire::subject_side);
    if (f.times) std::fprintf(stderr, "tanvo-subject: subject %.2f s\n", now() - t0);
    return true;
}

bool run_look(Finder& f, const Picture& p, std::FILE* out) {
    const auto& rt = *f.rt;
    // Dropped before anything can fail, so a failed look never leaves clicks working on the
    // previous picture.
    drop_look(f);
    const double t0 = now();
    std::vector<float> input(3 * subject_values);
    fit(p, input.data());
    ortbind::Run_Values values(rt);
    const std::int64_t shape[] = {1, 3, modelwire::subject_side, modelwire::subject_side};
    OrtValue* in = values.keep(ortbind::tensor_over(rt, input.data(), input.size(), shape));
    if (!in) return false;
    const char* in_name = "image";
    const char* out_names[] = {"high_res_feats_0", "high_res_feats_1", "image_embed"};
    std::array<OrtValue*, 3> feats{};
    if (ortbind::failed(rt, rt.api->Run(f.encoder, nullptr, &in_name, &in, 1, out_names, 3, feats.data()))) {
        // A failed run may have filled some of the outputs, and they aren't in values, so they are
        // released here.
        for (OrtValue* v : feats) ortbind::release(rt, v);
        return false;
    }
    // The Finder now owns these, unlike the input in values, so they outlast this call. Their
    // order is that of out_names, which run_click relies on.
    f.looked = feats;
    std::fwrite(modelwire::ok_line.data(), 1, modelwire::ok_line.size(), out);
    std::fflush(out);
    if (f.times) std::fprintf(stderr, "tanvo-subject: look %.2f s\n", now() - t0);
    return true;
}

Mask_Choice choose_mask(std::span<const float> masks, std::span<const float> scores, int count) {
    Mask_Choice choice;
    // Mask 0 stands when there is nothing to choose from, when there are more masks than area has
    // room for, or when a span is too short for count. The negated test also keeps mask 0 when its
    // score is NaN.
    if (count < 2 || count > 8 || scores.size() < static_cast<std::size_t>(count) ||
        masks.size() < static_cast<std::size_t>(count) * click_values || !(scores[0] < 0.3f))
        return choice;
    std::array<std::size_t, 8> area{};
    for (int k = 0; k < count; ++k) {
        const float* m = masks.data() + static_cast<std::size_t>(k) * click_values;
        // A logit above 0 means a probability above one half, so this counts the pixels inside the
        // mask.
        for (std::size_t i = 0; i < click_values; ++i) area[static_cast<std::size_t>(k)] += m[i] > 0.0f;
    }
    choice.counted = true;
    for (int l = 1; l < count; ++l) {
        const auto ul = static_cast<std::size_t>(l);
        // With scores 0.2, 0.9, 0.95 and areas 5000, 700, 400, mask 1 passes as 7000 >= 5000,
        // while mask 2 fails as 4000 < 5000 despite its better score. The strict comparison keeps
        // the earlier mask on a tie.
        if (scores[ul] >= 0.85f && 10 * area[ul] >= area[0] &&
            (choice.index == 0 || scores[ul] > scores[static_cast<std::size_t>(choice.index)]))
            choice.index = l;
    }
    return choice;
}

bool run_click(Finder& f, Click click, std::FILE* out) {
    const auto& rt = *f.rt;
    const double t0 = now();
    const auto n = static_cast<std::int64_t>(click.points.size());
    std::vector<float> coords, labels;
    for (const auto& pt : click.points) {
        // Both axes scale by the same side because the look stretched the picture to a square: an
        // x of 0.25 becomes 256 whatever the picture's width.
        coords.push_back(pt.x * modelwire::subject_side);
        coords.push_back(pt.y * modelwire::subject_side);
        // A label outside 0 to 3 is passed on as 0.
        labels.push_back(static_cast<float>(pt.label >= 0 && pt.label <= 3 ? pt.label : 0));
    }
    // The decoder requires a previous mask as input; zeros with has_mask at 0 tell it there is
    // none. Neither is written to, so one static copy serves all clicks.
    static float mask_in[click_values] = {};
    static float has_mask = 0;
    ortbind::Run_Values values(rt);
    const std::int64_t coords_shape[] = {1, n, 2}, labels_shape[] = {1, n};
    const std::int64_t mask_shape[] = {1, 1, modelwire::click_side, modelwire::click_side}, has_shape[] = {1};
    // The order must match in_names below, which puts image_embed first although it is last in
    // looked.
    const OrtValue* inputs[] = {
        f.looked[2],
        f.looked[0],
        f.looked[1],
        values.keep(ortbind::tensor_over(rt, coords.data(), coords.size(), coords_shape)),
        values.keep(ortbind::tensor_over(rt, labels.data(), labels.size(), labels_shape)),
        values.keep(ortbind::tensor_over(rt, mask_in, click_values, mask_shape)),
        values.keep(ortbind::tensor_over(rt, &has_mask, 1, has_shape)),
    };
    // Catches a missing look as well as a tensor that couldn't be made.
    for (const OrtValue* v : inputs)
        if (!v) return false;
    const char* in_names[] = {"image_embed",  "high_res_feats_0", "high_res_feats_1", "point_coords",
                              "point_labels", "mask_input",       "has_mask_input"};
    const char* out_names[] = {"masks", "iou_predictions"};
    OrtValue* outputs[2] = {};
    const bool ran = !ortbind::failed(rt, rt.api->Run(f.decoder, nullptr, in_names, inputs, 7, out_names, 2, outputs));
    // Both outputs are kept before ran is tested, so whatever a failed run produced is handed over
    // too.
    values.keep(outputs[0]);
    values.keep(outputs[1]);
    if (!ran) return false;
    const auto masks = output_of(rt, outputs[0], click_values, "object finder's decoder");
    if (!masks) return false;
    Mask_Choice choice;
    // Choosing applies to a single point. With more points, or an output of another shape, mask 0
    // is sent.
    if (n == 1 && masks->rank == 4 && masks->dims[2] == modelwire::click_side &&
        masks->dims[3] == modelwire::click_side) {
        const auto m = masks->dims[1];
        // Unreadable scores don't fail the click; it falls back to mask 0.
        if (const auto scores = ortbind::read_floats(rt, outputs[1]); scores && m >= 2 && m <= 8) {
            choice = choose_mask({masks->data, masks->count}, {scores->data, scores->count}, static_cast<int>(m));
            // counted also means there are at least m scores, so the ones printed exist.
            if (choice.counted && f.times)
                std::fprintf(stderr, "tanvo-subject: click masks %d, scores %.2f %.2f %.2f, took %d\n",
                             static_cast<int>(m), static_cast<double>(scores->data[0]),
                             static_cast<double>(scores->data[1]), m > 2 ? static_cast<double>(scores->data[2]) : 0.0,
                             choice.index);
        }
    }
    // The offset stays inside the output: output_of made sure of mask 0, and choose_mask picks a
    // later one after checking that all m masks are there.
    send_mask(out, masks->data + static_cast<std::size_t>(choice.index) * click_values, modelwire::click_side);
    if (f.times) std::fprintf(stderr, "tanvo-subject: click %.0f ms\n", (now() - t0) * 1000.0);
    return true;
}

// area must hold one byte per picture pixel, as erase_cells reads width × height of them.
bool run_erase(Finder& f, const Picture& p, std::span<const std::uint8_t> area, std::FILE* out) {
    const auto& rt = *f.rt;
    const double t0 = now();
    std::vector<float> image(3 * erase_values), mask(erase_values);
    resample(p, modelwire::erase_side, image.data());
    erase_cells(area, p.width, p.height, mask.data());
    for (std::size_t ch = 0; ch < 3; ++ch) {
        for (std::size_t k = 0; k < erase_values; ++k) {
            float& v = image[ch * erase_values + k];
            // Pixels to be erased are blanked in all three channels and the rest scaled to 0 to 1,
            // without the mean and deviation that fit applies.
            v = mask[k] != 0.0f ? 0.0f : v / 255.0f;
        }
    }
    ortbind::Run_Values values(rt);
    const std::int64_t image_shape[] = {1, 3, modelwire::erase_side, modelwire::erase_side};
    const std::int64_t mask_shape[] = {1, 1, modelwire::erase_side, modelwire::erase_side};
    const OrtValue* inputs[] = {values.keep(ortbind::tensor_over(rt, image.data(), image.size(), image_shape)),
                                values.keep(ortbind::tensor_over(rt, mask.data(), mask.size(), mask_shape))};
    if (!inputs[0] || !inputs[1]) return false;
    const char* in_names[] = {"image", "mask"};
    const char* out_name = "output";
    OrtValue* result = nullptr;
    if (ortbind::failed(rt, rt.api->Run(f.eraser, nullptr, in_names, inputs, 2, &out_name, 1, &result))) return false;
    values.keep(result);
    const auto t = output_of(rt, result, 3 * erase_values, "eraser's model");
    if (!t) return false;
    std::vector<std::uint8_t> bytes(3 * erase_values);
    // Turns the planes back into R, G, B per pixel: the green of pixel 1 is read at 262144 + 1 and
    // written to byte 4.
    for (std::size_t k = 0; k < erase_values; ++k)
        for (std::size_t ch = 0; ch < 3; ++ch) bytes[k * 3 + ch] = picture_byte(t->data[ch * erase_values + k]);
    // The reply is the whole square as the model gave it, neither limited to the area nor
    // stretched back to the picture's size.
    const std::string line = modelwire::picture_line(modelwire::erase_side, modelwire::erase_side);
    std::fwrite(line.data(), 1, line.size(), out);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fflush(out);
    if (f.times) std::fprintf(stderr, "tanvo-subject: erase %.2f s\n", now() - t0);
    return true;
}

}  // namespace subjectfinder
