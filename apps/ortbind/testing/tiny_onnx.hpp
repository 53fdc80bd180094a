// Small ONNX models written from tests: the protobuf bytes of a graph of a few nodes with
// named float inputs, outputs and initialisers, so the helpers' model runs are tested
// with real inference and known answers. No real weights are needed or shipped. And a
// model helper run as its caller runs it: bytes on its standard input, both outputs kept.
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

struct Ran {
    int status = -1;  // the exit status; -1 when it did not start or end by itself
    std::string out, err;
};
// `argv` with `input` on its standard input and `env` (NAME=value) over the caller's.
Ran run_helper(const std::vector<std::string>& argv, const std::string& input, const std::vector<std::string>& env);

}  // namespace ortbind::testing
