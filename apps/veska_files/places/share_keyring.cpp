// Share passwords in the keyring: items of the service "tanvo-files" with the share's
// address as its "server" attribute and the user name as "username", through the toolkit's
// Secret Service client. tanvo-backup reads the same items and picks among them the same way
// (backupdest::saved_share_for).
#include "apps/backupdest/backupdest.hpp"
#include "apps/veska_files/places/network.hpp"
#include "veska/run/secret.hpp"

namespace veska_files {

namespace {

constexpr std::string_view share_service = "tanvo-files";

std::string attr_of(const veska::Secret_Item& item, std::string_view name) {
    for (const auto& [k, v] : item.attrs)
        if (k == name) return v;
    return {};
}

}  // namespace

std::vector<Saved_Share> keyring_items() {
    veska::Secret_Op op;
    op.kind = veska::Cmd_Kind::Secret_Get;
    op.all = true;
    op.attrs = {{"service", std::string(share_service)}};
    op.prompt_limit_ms = 5000;
    veska::secret_run(op);
    std::vector<Saved_Share> out;
    for (const veska::Secret_Item& item : op.found) {
        Saved_Share s{attr_of(item, "server"), attr_of(item, "username"),
                      secret::Bytes(item.value.begin(), item.value.end())};
        if (!s.server.empty() && !s.secret.empty()) out.push_back(std::move(s));
    }
    return out;  // op wipes what it read
}

Saved_Share keyring_share_lookup(std::string_view uri) {
    std::vector<Saved_Share> items = keyring_items();
    std::vector<std::string> servers;
    for (const Saved_Share& s : items) servers.push_back(s.server);
    const std::ptrdiff_t at = backupdest::saved_share_for(uri, servers);
    return at >= 0 ? std::move(items[std::size_t(at)]) : Saved_Share{};
}

void keyring_share_store(std::string_view uri, std::string_view user, std::string_view password) {
    // Every earlier item for the same share goes, whatever form of its address it was saved under.
    const std::string key = backupdest::share_key(uri).share;
    std::vector<std::string> cleared;
    for (const Saved_Share& s : keyring_items()) {
        if (backupdest::share_key(s.server).share != key || std::ranges::find(cleared, s.server) != cleared.end())
            continue;
        cleared.push_back(s.server);
        veska::Secret_Op del;
        del.kind = veska::Cmd_Kind::Secret_Delete;
        del.attrs = {{"service", std::string(share_service)}, {"server", s.server}};
        del.prompt_limit_ms = 5000;
        veska::secret_run(del);
    }
    veska::Secret_Op op;
    op.kind = veska::Cmd_Kind::Secret_Set;
    op.attrs = {{"service", std::string(share_service)}, {"server", std::string(uri)}, {"username", std::string(user)}};
    op.label = "Tanvo Files: " + std::string(uri);
    op.value.assign(password.begin(), password.end());
    op.prompt_limit_ms = 5000;
    veska::secret_run(op);
}

}  // namespace veska_files
