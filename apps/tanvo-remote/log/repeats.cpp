/*
 * Folds repeated log lines into one line and a count. pass_line compares each line with the last
 * and calls flush_repeats before a new one; library_message feeds it what FreeRDP logs, once
 * route_library_log has installed it as the callback.
 */
#include "apps/tanvo-remote/log/repeats.hpp"

#include <winpr/wlog.h>

#include <cstdio>
#include <mutex>

namespace remote {

std::string flush_repeats(Repeats& r) {
    if (r.more == 0) return {};
    std::string out =
        "  (the line above came " + std::to_string(r.more) + " more time" + (r.more == 1 ? "" : "s") + ")\n";
    r.more = 0;
    return out;
}

std::string pass_line(Repeats& r, std::string_view line) {
    // An empty `last` means nothing was written yet, so empty lines are never folded.
    if (!r.last.empty() && line == r.last) {
        ++r.more;
        return {};
    }
    // The count must be taken before `last` is replaced, since it speaks of the line above.
    std::string out = flush_repeats(r);
    r.last.assign(line);
    out.append(line);
    out += '\n';
    return out;
}

namespace {

std::mutex library_log_mutex;
Repeats library_log;

BOOL library_message(const wLogMessage* msg) {
    if (!msg) return TRUE;
    std::string line = msg->PrefixString ? msg->PrefixString : "";
    if (msg->TextString) line += msg->TextString;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Library threads share library_log. The lock also covers the write, so a count stays directly
    // under its line.
    std::lock_guard lock(library_log_mutex);
    std::string out = pass_line(library_log, line);
    if (!out.empty()) std::fputs(out.c_str(), stderr);
    return TRUE;
}

}  // namespace

void route_library_log() {
    wLog* root = WLog_GetRoot();
    // The appender must be of the callback type before it can be fetched and given its callbacks.
    if (!root || !WLog_SetLogAppenderType(root, WLOG_APPENDER_CALLBACK)) return;
    wLogAppender* appender = WLog_GetLogAppender(root);
    wLogCallbacks callbacks{};
    callbacks.message = library_message;
    if (!appender || !WLog_ConfigureAppender(appender, "callbacks", &callbacks)) return;
    // No time in the prefix, so that a complaint repeated from one moment to the next is
    // the same line.
    if (wLogLayout* layout = WLog_GetLogLayout(root))
        (void)WLog_Layout_SetPrefixFormat(root, layout, "[%lv][%mn] - [%fn]: ");
    (void)WLog_OpenAppender(root);
}

}  // namespace remote
