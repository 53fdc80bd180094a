// show: what a backup kept besides the files — its apps, its saved secrets (by label and
// attributes, never their values) and its network connections.
#include "apps/tanvo-backup/desktop.hpp"
#include "apps/tanvo-backup/networks.hpp"
#include "apps/tanvo-backup/tool.hpp"

namespace backuptool {

// Prints one document that a backup keeps beside its files. cmd_show picks the snapshot, takes an
// object id from one of its three fields, reads that object and turns it into lines of text. The
// apps document goes out as it is, while networks and secrets are parsed first and printed entry
// by entry, by name and attributes. It returns 2 for too few words, 1 when something is missing or
// doesn't read, and 0 otherwise.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out;
}

namespace {

std::string connection_line(const Net_Connection& c) {
    std::vector<std::string> kept;
    // Only the names are taken; the values under them never reach the line.
    for (const auto& [name, keys] : c.secrets) kept.push_back(name);
    std::string secrets = kept.empty() ? std::string("no secrets of its own") : "secrets kept: " + joined(kept);
    if (!c.missing.empty()) secrets += "; couldn't be read: " + joined(c.missing);
    return c.id + "  (" + net_kind_words(c.type) + ", " + secrets + ")" + (c.unreadable ? "  — doesn't read" : "");
}

}  // namespace

int cmd_show(Repo& repo, Args args) {
    if (args.size() < 2) {
        usage();
        return 2;
    }
    auto snap = pick(repo, args[0]);
    if (!snap) return 1;
    const std::string& what = args[1];
    // The match is exact: any word other than "apps" or "networks", "Apps" included, picks the
    // secrets.
    const std::string& field = what == "apps" ? snap->manifest : what == "networks" ? snap->networks : snap->secrets;
    auto id = backupcore::parse_id(field);
    // The field is empty when the document wasn't kept, as after --no-networks.
    if (field.empty() || !id) {
        say_err("That backup didn't keep one.");
        return 1;
    }
    Reading reading(repo);
    backupcore::Reader reader(repo);
    auto bytes = backupcore::read_object(reader, *id);
    backupcore::reader_destroy(reader);
    if (!bytes) {
        say_err(format("Couldn't read it: %s", std::string(error_value(bytes.error())).c_str()));
        return 1;
    }
    Secret text(bytes->begin(), bytes->end());
    // The plain buffer is overwritten once its content has been copied into text.
    secret::wipe(bytes->data(), bytes->size());
    const std::string_view view = backupcore::as_text(text);
    if (what == "apps") {
        say_out(view);
        return 0;
    }
    if (what == "networks") {
        auto list = net_parse(view);
        if (!list) {
            say_err("It doesn't read.");
            return 1;
        }
        for (auto& c : *list) {
            say_out(connection_line(c));
            // The parsed list holds secrets too, so each entry is wiped after its line.
            wipe_secrets(c);
        }
        return 0;
    }
    auto items = parse_keyring_items(view);
    if (!items) {
        say_err("It doesn't read.");
        return 1;
    }
    for (const auto& item : *items) say_out(shown(item.label) + "  (" + shown(map_text(item.attributes)) + ")");
    return 0;
}

}  // namespace backuptool
