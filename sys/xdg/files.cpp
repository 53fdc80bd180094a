// The desktop's file chooser through the FileChooser portal; its answer arrives as Ev_Files.
#include <cstdlib>
#include <cstring>

#include "sys/portal/request.hpp"
#include "sys/uri/uri.hpp"
#include "sys/xdg/folders/folders.hpp"
#include "sys/xdg/xdg.hpp"

namespace xdg {

namespace {

// Carries a request's state and token from file_dialog to on_files. The pointer does not own the
// State, which must outlive the pending request.
struct Dialog_User {
    State* state = nullptr;
    std::uint64_t token = 0;
};

// Copies the views into the event's memory, not the bytes they point to, so those bytes must live
// as long as the event. Nothing is freed here; the memory belongs to the arena. Without an arena
// the list comes out empty.
std::span<const std::string_view> keep_list(const State& s, const std::vector<std::string_view>& list) {
    // Events carry their lists in the backend's per-batch arena, which every backend gives.
    if (list.empty() || !s.event_allocator) return {};
    std::pmr::memory_resource* a = s.event_allocator;
    auto* out =
        static_cast<std::string_view*>(a->allocate(list.size() * sizeof(std::string_view), alignof(std::string_view)));
    // allocate gives raw memory, so each view is constructed in place rather than assigned.
    for (std::size_t i = 0; i < list.size(); ++i) std::construct_at(out + i, list[i]);
    return {out, list.size()};
}

// Gets back the record file_dialog made, turns the portal's answer into one Ev_Files and frees the
// record, so it must run only once for each request.
void on_files(void* user, const void* result) {
    auto* u = static_cast<Dialog_User*>(user);
    State& s = *u->state;
    const auto& r = *static_cast<const portal::File_Result*>(result);
    platform::Ev_Files ev{.token = u->token, .ok = r.response == portal::Response::Success};
    ev.why = r.response == portal::Response::Success     ? platform::Files_Why::Chosen
             : r.response == portal::Response::Cancelled ? platform::Files_Why::Cancelled
                                                         : platform::Files_Why::Not_Shown;
    std::vector<std::string_view> paths;
    // One buffer serves every URI and is overwritten each time round, so `paths` holds what
    // event_text returns rather than views of `path`.
    std::string path;
    if (ev.ok)
        for (std::string_view uri : r.uris)
            if (file_uri_path(uri, path)) paths.push_back(event_text(s, path));
    // A successful answer fails only when none of its URIs names a local file. Of three URIs with
    // one on another machine, the event stays ok with two paths and the third is dropped; the raw
    // URIs are handed on only when no path is left.
    if (ev.ok && paths.empty()) {
        ev.ok = false;
        ev.why = platform::Files_Why::Unusable;
        std::vector<std::string_view> uris;
        for (std::string_view uri : r.uris) uris.push_back(event_text(s, uri));
        ev.uris = keep_list(s, uris);
    }
    ev.paths = keep_list(s, paths);
    // Indexed by the number of ev.why, so the order must match platform::Files_Why, and a new
    // value there needs a name here.
    static constexpr const char* why_names[] = {"Chosen", "Cancelled", "Not_Shown", "Unusable"};
    debugf(s, "file dialog %llu answered %s: %s, %zu path(s)", static_cast<unsigned long long>(u->token),
           portal::name(r.response).data(), why_names[static_cast<int>(ev.why)], paths.size());
    push(s, ev);
    // Comes last because the log line above still reads u->token. The resource is picked as in
    // file_dialog, and memory must go back where it came from, so s.allocator must not change
    // while a dialog is open.
    std::pmr::polymorphic_allocator<Dialog_User>(s.allocator ? s.allocator : std::pmr::get_default_resource())
        .delete_object(u);
}

}  // namespace

bool file_uri_path(std::string_view uri, std::string& out) {
    // Before "::" only namespaces, types and templates are looked up, so this reaches the
    // namespace although the parameter has the same name.
    auto path = uri::file_path(uri);
    // A failure empties `out`, so no path from an earlier call is left in it.
    out = path ? std::move(*path) : std::string();
    return path.has_value();
}

// Builds an array of (name, patterns), each pattern a pair of a kind and a text: "*.png" goes in
// as (0, "*.png"), and "image/png" with `mime` set as (1, "image/png"). The signatures are spelled
// out because an empty array has no item to show its type.
dbus::Value filters_value(std::span<const platform::File_Filter> filters) {
    dbus::Array out{.sig = "(sa(us))"};
    for (const platform::File_Filter& f : filters) {
        dbus::Array patterns{.sig = "(us)"};
        for (const std::string& p : f.patterns)
            patterns.items.push_back(
                dbus::Value(dbus::Struct{{dbus::Value(std::uint32_t{f.mime ? 1u : 0u}), dbus::Value(p)}}));
        out.items.push_back(dbus::Value(dbus::Struct{{dbus::Value(f.name), dbus::Value(std::move(patterns))}}));
    }
    return dbus::Value(std::move(out));
}

// Sent as bytes with a closing NUL, not as a D-Bus string, which must be valid UTF-8 while a path
// need not be.
dbus::Value path_bytes(std::string_view path) {
    dbus::Bytes b(path.begin(), path.end());
    b.push_back(0);
    return dbus::Value(std::move(b));
}

// True means only that the request was started; the user's choice comes later through on_files
// under the same token. On false no event follows from here, so the caller has to deal with it.
bool file_dialog(State& s, const platform::File_Dialog& d, std::string_view parent) {
    if (!s.conn) return false;
    std::string folder = d.folder;
    if (folder.empty())
        folder = home();
    std::pmr::memory_resource* a = s.allocator ? s.allocator : std::pmr::get_default_resource();
    auto* user = std::pmr::polymorphic_allocator<Dialog_User>(a).new_object<Dialog_User>(Dialog_User{&s, d.token});

    std::vector<portal::Option> options;
    options.push_back({"modal", dbus::Value(true)});
    // OpenFile alone gets these two; a suggested name goes only with SaveFile.
    if (!d.save) {
        options.push_back({"multiple", dbus::Value(d.multiple)});
        options.push_back({"directory", dbus::Value(d.directory)});
    }
    if (!d.accept_label.empty()) options.push_back({"accept_label", dbus::Value(d.accept_label)});
    if (d.save && !d.name.empty()) options.push_back({"current_name", dbus::Value(d.name)});
    if (!folder.empty()) options.push_back({"current_folder", path_bytes(folder)});
    if (!d.filters.empty()) options.push_back({"filters", filters_value(d.filters)});

    std::vector<dbus::Value> args{dbus::Value(std::string(parent)), dbus::Value(d.title)};
    bool ok = portal::request_start(s.requests, s.conn.get(), "org.freedesktop.portal.FileChooser",
                                    d.save ? "SaveFile" : "OpenFile", portal::on_file_response, std::move(args),
                                    std::move(options), on_files, user, a);
    // Once started, the request leaves the record to on_files to free; if it did not start, it is
    // freed here. The log below therefore reads d.token and not user->token.
    if (!ok) std::pmr::polymorphic_allocator<Dialog_User>(a).delete_object(user);
    debugf(s, "file dialog %llu (%s), parent \"%.*s\", folder \"%s\": %s", static_cast<unsigned long long>(d.token),
           d.save ? "save" : "open", static_cast<int>(parent.size()), parent.data(), folder.c_str(),
           ok ? "true" : "false");
    return ok;
}

}  // namespace xdg
