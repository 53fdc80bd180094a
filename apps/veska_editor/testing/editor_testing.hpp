// What the editor's tests share: a private state folder and typing at a document's end.
#pragma once

#include <filesystem>
#include <string_view>

#include "apps/veska_editor/core/state.hpp"
#include "testkit/env.hpp"
#include "testkit/testkit.hpp"

namespace veska_editor::testing {

// A temporary folder with XDG_STATE_HOME inside it, for as long as it lives.
struct Private_State {
    testkit::Temp_Dir dir;
    testkit::Env_Guard state{"XDG_STATE_HOME", (dir.path / "state").string()};
    // The editor's own folder of state files in it.
    std::filesystem::path editor_dir() const { return dir.path / "state/tanvo/editor"; }
};

// Text added at the end of the document as one edit of its own.
inline void type_at_end(Doc& d, std::string_view t) {
    const auto n = std::int64_t(d.document.blocks.size());
    const veska::Pos end{n - 1, std::int64_t(d.document.blocks[std::size_t(n - 1)].text.size())};
    veska::document_replace(&d.document, end, end, t, d.document.version + 1);
}

}  // namespace veska_editor::testing
