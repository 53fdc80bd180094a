// Small ONNX models written from tests: the protobuf bytes of a graph of a few nodes with
// named float inputs, outputs and initialisers, so the helpers' model runs are tested
// with real inference and known answers. No real weights are needed or shipped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ortbind::testing {

// A dimension below 0 is symbolic (any size at run time).
struct Value_Info {
    std::string name;
    std::vector<std::int64_t> dims;
};

struct Initializer {
    std::string name;
    std::vector<std::int64_t> dims;
    std::vector<float> values;
};

struct Node {
    std::string op;
    std::vector<std::string> inputs, outputs;
};

struct Graph {
    std::vector<Value_Info> inputs, outputs;
    std::vector<Initializer> initializers;
    std::vector<Node> nodes;
};

std::string model_bytes(const Graph& graph);
void write_model(const std::filesystem::path& path, const Graph& graph);

// A 1×1 convolution: output = Σ weights[c] · input[c], one output channel.
Graph channel_mix(const Value_Info& input, const Value_Info& output, std::vector<float> weights);
// Outputs that are constants (each an initialiser through Identity); the inputs are only declared.
Graph constants(const std::vector<Value_Info>& inputs, const std::vector<Initializer>& outputs);

}  // namespace ortbind::testing
