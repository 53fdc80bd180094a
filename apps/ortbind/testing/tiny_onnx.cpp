/*
 * Writes ONNX models as protobuf bytes by hand and runs helper programs for tests. Small writers
 * append varints, field keys and length-prefixed fields to a string; the message builders nest
 * them, and `model_bytes` joins the parts into one model. `channel_mix` and `constants` build
 * graphs whose answers a test can work out, and `write_model` puts one on disk. `run_helper` is
 * separate: it starts a process and gathers its exit code and output.
 */
#include "apps/ortbind/testing/tiny_onnx.hpp"

#include <bit>
#include <cstring>
#include <fstream>

#include "sys/spawn/spawn.hpp"

namespace ortbind::testing {
namespace {

// Seven bits go out at a time, lowest first, with the top bit set on each byte but the last: 300
// becomes 0xAC 0x02, and 0 is a single zero byte.
void varint(std::string& out, std::uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}
void key(std::string& out, int field, int wire) {
    // The low three bits hold the wire type, the rest the field number: field 11 with wire type 2
    // gives 11 * 8 + 2 = 90.
    varint(out, static_cast<std::uint64_t>(field) << 3 | wire);
}
void number(std::string& out, int field, std::int64_t v) {
    key(out, field, 0);
    // A negative value wraps to a large unsigned one and takes ten bytes, as protobuf's int64
    // does.
    varint(out, static_cast<std::uint64_t>(v));
}
void bytes(std::string& out, int field, const std::string& b) {
    key(out, field, 2);
    // The length comes before the content, so a nested message must be complete before it is
    // added; that is why the builders work from the inside out.
    varint(out, b.size());
    out += b;
}

std::string value_info(const Value_Info& v) {
    std::string shape;
    for (std::size_t i = 0; i < v.dims.size(); ++i) {
        std::string dim;
        // Zero counts as a fixed size; only negatives get a name. For "in" with dims {-1, 3} the
        // first becomes the symbol "in_0" and the second the number 3.
        if (v.dims[i] >= 0)
            number(dim, 1, v.dims[i]);
        else
            bytes(dim, 2, v.name + "_" + std::to_string(i));
        bytes(shape, 1, dim);
    }
    std::string tensor;
    number(tensor, 1, 1);  // FLOAT
    bytes(tensor, 2, shape);
    std::string type;
    bytes(type, 1, tensor);
    std::string out;
    bytes(out, 1, v.name);
    bytes(out, 2, type);
    return out;
}

std::string initializer(const Initializer& t) {
    std::string out;
    for (std::int64_t d : t.dims) number(out, 1, d);
    number(out, 2, 1);  // FLOAT
    bytes(out, 8, t.name);
    std::string raw(t.values.size() * sizeof(float), '\0');
    // The floats are copied as they lie in memory while ONNX raw data is little-endian, so a
    // big-endian build must stop here.
    static_assert(std::endian::native == std::endian::little);
    // An empty vector's data() may be null, which memcpy doesn't accept even for zero bytes.
    if (!t.values.empty()) std::memcpy(raw.data(), t.values.data(), raw.size());
    bytes(out, 9, raw);
    return out;
}

std::string node(const Node& n, int index) {
    std::string out;
    for (const auto& i : n.inputs) bytes(out, 1, i);
    for (const auto& o : n.outputs) bytes(out, 2, o);
    // The index keeps node names apart when an operator repeats: Identity0, Identity1.
    bytes(out, 3, n.op + std::to_string(index));
    bytes(out, 4, n.op);
    return out;
}

}  // namespace

std::string model_bytes(const Graph& graph) {
    std::string g;
    for (std::size_t i = 0; i < graph.nodes.size(); ++i) bytes(g, 1, node(graph.nodes[i], static_cast<int>(i)));
    bytes(g, 2, "stand-in");
    for (const auto& t : graph.initializers) bytes(g, 5, initializer(t));
    for (const auto& v : graph.inputs) bytes(g, 11, value_info(v));
    for (const auto& v : graph.outputs) bytes(g, 12, value_info(v));
    std::string opset;
    bytes(opset, 1, "");
    number(opset, 2, 17);
    std::string model;
    number(model, 1, 8);  // IR version
    bytes(model, 2, "tanvo-tests");
    bytes(model, 7, g);
    bytes(model, 8, opset);
    return model;
}

void write_model(const std::filesystem::path& path, const Graph& graph) {
    // The temporary stream is closed at the end of this statement, so a caller can open the file
    // right after the return.
    std::ofstream(path, std::ios::binary) << model_bytes(graph);
}

Graph channel_mix(const Value_Info& input, const Value_Info& output, std::vector<float> weights) {
    Graph g;
    g.inputs = {input};
    g.outputs = {output};
    // Taken before `weights` is moved from below. Three weights give a kernel of shape {1, 3, 1,
    // 1}: one output channel, three input channels, one pixel.
    const auto channels = static_cast<std::int64_t>(weights.size());
    g.initializers = {{.name = "weights", .dims = {1, channels, 1, 1}, .values = std::move(weights)}};
    g.nodes = {{.op = "Conv", .inputs = {input.name, "weights"}, .outputs = {output.name}}};
    return g;
}

Graph constants(const std::vector<Value_Info>& inputs, const std::vector<Initializer>& outputs) {
    Graph g;
    g.inputs = inputs;
    for (const auto& o : outputs) {
        Initializer t = o;
        // Each name in a graph may have only one source, so the stored constant gets a suffix and
        // the Identity node's output keeps the name asked for.
        t.name = o.name + "_value";
        g.initializers.push_back(std::move(t));
        g.outputs.push_back({.name = o.name, .dims = o.dims});
        g.nodes.push_back({.op = "Identity", .inputs = {o.name + "_value"}, .outputs = {o.name}});
    }
    return g;
}

Ran run_helper(const std::vector<std::string>& argv, const std::string& input, const std::vector<std::string>& env) {
    spawn::Options o;
    o.argv = argv;
    o.env = spawn::env_with(env);
    o.input = spawn::Input::Bytes;
    o.input_bytes = input;
    o.out = spawn::Output::Capture;
    o.err = spawn::Output::Capture;
    const auto r = spawn::run(o, std::chrono::minutes(3));
    if (!r) return {};
    // A process that ended without exiting normally gets -1 but still hands back what it wrote;
    // one that gave no result leaves both texts empty.
    return {r->exit.exited ? r->exit.code : -1, r->out, r->err};
}

}  // namespace ortbind::testing
