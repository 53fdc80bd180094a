// Each local file URI of a request starts tanvo-files (with --select to show an item in
// its folder); other URIs are left alone. A call hands over at most a few URIs, so no
// program can open windows without end.
#include "apps/tanvo-shelld/filemanager.hpp"

#include <cstring>
#include <vector>

#include "sys/uri/uri.hpp"

namespace tanvo_shelld {

std::optional<std::string> filemanager_path_of(std::string_view u) {
    return uri::file_path(u);
}

namespace {

constexpr const char* filemanager_name = "org.freedesktop.FileManager1";
constexpr const char* filemanager_path = "/org/freedesktop/FileManager1";

struct {
    shelld* s = nullptr;
    slot_ptr vtable_slot;
} filemanager_state;

int show(sd_bus_message* m, sd_bus_error* error, bool select) {
    char** uris = nullptr;
    const char* startup_id = nullptr;
    int r = sd_bus_message_read_strv(m, &uris);
    if (r >= 0) r = sd_bus_message_read(m, "s", &startup_id);
    std::vector<std::string> list;
    for (char** u = uris; u && *u; ++u) {
        list.emplace_back(*u);
        std::free(*u);
    }
    std::free(uris);
    if (r < 0) return r;
    if (list.size() > filemanager_max_uris)
        return sd_bus_error_setf(error, error_limit_exceeded, "Up to %zu files can be shown at a time",
                                 filemanager_max_uris);
    int left = 0;
    for (const std::string& uri : list) {
        auto path = filemanager_path_of(uri);
        if (!path) {
            ++left;
            continue;
        }
        if (select)
            shelld_spawn(filemanager_state.s, {"tanvo-files", "--select", *path});
        else
            shelld_spawn(filemanager_state.s, {"tanvo-files", *path});
    }
    if (left) shelld_log("info", "filemanager: left %d that aren't local files alone", left);
    return sd_bus_reply_method_return(m, "");
}

int method_show_folders(sd_bus_message* m, void*, sd_bus_error* error) {
    return show(m, error, false);
}

int method_show_items(sd_bus_message* m, void*, sd_bus_error* error) {
    return show(m, error, true);
}

const sd_bus_vtable filemanager_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD_WITH_ARGS("ShowFolders", SD_BUS_ARGS("as", uris, "s", startup_id), SD_BUS_NO_RESULT,
                            method_show_folders, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("ShowItems", SD_BUS_ARGS("as", uris, "s", startup_id), SD_BUS_NO_RESULT, method_show_items,
                            SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD_WITH_ARGS("ShowItemProperties", SD_BUS_ARGS("as", uris, "s", startup_id), SD_BUS_NO_RESULT,
                            method_show_items, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

int filemanager_init(shelld* s) {
    filemanager_state.s = s;
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_add_object_vtable(s->bus, &slot, filemanager_path, filemanager_name, filemanager_vtable, nullptr);
    if (r < 0) {
        shelld_log("warning", "filemanager: no %s: %s", filemanager_name, std::strerror(-r));
        return 0;
    }
    filemanager_state.vtable_slot.reset(slot);
    r = shelld_request_name(s, filemanager_name);
    if (r < 0) shelld_log("warning", "filemanager: no %s: %s", filemanager_name, std::strerror(-r));
    return 0;
}

void filemanager_finish() {
    filemanager_state.vtable_slot.reset();
    filemanager_state.s = nullptr;
}

}  // namespace tanvo_shelld
