// What the panel's end-to-end tests share: the compositor's outputs as it lists them, and
// an output's capture.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "e2e/tests/drive.hpp"

namespace panel_testing {

struct Out {
    std::string name;
    int x = 0, y = 0, w = 0, h = 0;
};
std::vector<Out> outputs_of(e2e::Session& s);
std::optional<compipc::Picture> capture_output(e2e::Session& s, const std::string& name);

}  // namespace panel_testing
