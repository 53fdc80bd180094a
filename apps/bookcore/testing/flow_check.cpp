/*
 * Walks the blocks of a flow once, in order, and stops at the first broken rule, returning its
 * words. For each block it checks the text and run ranges, then the picture, then the runs one by
 * one and, for a row, the cells; the anchors come last. The order matters: the upper end of a
 * range is tested before the code that indexes with it.
 */
#include "apps/bookcore/testing/flow_check.hpp"

namespace bookcore::fixtures {

std::string flow_fault(const Flow& f) {
    const auto text = std::int32_t(f.text.size()), runs = std::int32_t(f.runs.size());
    std::int32_t last_end = 0;
    for (const Block& b : f.blocks) {
        if (b.start > b.end || b.end > text) return "block text out of range";
        if (b.run_lo > b.run_hi || b.run_hi > runs) return "block runs out of range";
        // Gaps between blocks pass, and so do blocks that touch. As last_end begins at 0, this
        // also refuses a negative start.
        if (b.start < last_end) return "blocks overlap";
        last_end = b.end;
        const bool empty_kind = b.kind == Block_Kind::Rule || b.kind == Block_Kind::Picture;
        if (empty_kind && (b.start != b.end || b.run_lo != b.run_hi)) return "rule or picture with text";
        if ((b.kind == Block_Kind::Picture) != (b.picture >= 0)) return "picture index on the wrong kind";
        if (b.picture >= std::int32_t(f.pictures.size())) return "picture index out of range";
        // The test for no runs comes first, because run_hi - 1 names a run of this block only when
        // there is one.
        if (!empty_kind && (b.run_lo == b.run_hi || f.runs[std::size_t(b.run_hi - 1)].end != b.end))
            return "last run does not end the block";
        // A run stores just its end and begins where the one before it ended: in a block 10 to 20,
        // run ends 14 and 20 cover 10-14 and 14-20.
        std::int32_t from = b.start;
        for (std::int32_t r = b.run_lo; r < b.run_hi; ++r) {
            const bookcore::Run& run = f.runs[std::size_t(r)];
            if (run.end <= from) return "empty or backward run";
            from = run.end;
            if (run.link >= std::int32_t(f.links.size()) || run.family >= std::int32_t(f.families.size()) ||
                run.object >= std::int32_t(f.pictures.size()))
                return "run index out of range";
            if ((run.object >= 0) != ((run.flags & run_flag::object) != 0)) return "object flag without object";
        }
        if (b.kind == Block_Kind::Row) {
            if (b.cell_lo >= b.cell_hi || b.cell_hi > std::int32_t(f.cells.size())) return "row without cells";
            std::int32_t at = b.start;
            for (std::int32_t c = b.cell_lo; c < b.cell_hi; ++c) {
                const std::int32_t cell = f.cells[std::size_t(c)];
                // Equal offsets pass, so a cell may be empty.
                if (cell < at || cell > b.end) return "cell out of order";
                at = cell;
            }
        }
    }
    for (const auto& [name, offset] : f.anchors)
        if (offset < 0 || offset > text) return "anchor out of range";
    return "";
}

}  // namespace bookcore::fixtures
