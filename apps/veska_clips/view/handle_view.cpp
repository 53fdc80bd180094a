// The handlers of the views' own messages: the failed export's report.
#include <format>

#include "apps/veska_clips/core/dispatch.hpp"
#include "apps/veska_clips/files/files.hpp"
#include "apps/veska_clips/view/export_view.hpp"
#include "veska/run/cmd.hpp"

namespace veska_clips::handle {

Cmd on(State& s, msg::Report_Again&) {
    s.report_open = false;
    return export_ask(s);
}
Cmd on(State& s, msg::Report_Copy&) {
    const Trouble_Words w = trouble_words(s.report_trouble);
    return veska::copy_text<Msg>(std::format("Clips export: {}\n{}\n\n{}\n", w.summary, w.advice, s.report_detail));
}

}  // namespace veska_clips::handle
