// The login keyring, notifications and the sleep inhibitor, over the D-Bus client.
#include "apps/tanvo-backup/desktop.hpp"

#include <unistd.h>
#include <yyjson.h>

#include <cstdlib>
#include <cstring>

#include "apps/json/write.hpp"
#include "dbus/logind.hpp"
#include "dbus/prompt.hpp"

namespace backuptool {

namespace {

constexpr int long_call = 10000;
constexpr int short_call = 5000;

std::string str_of(const char* s) {
    return s ? std::string(s) : std::string();
}

dbus::Call_Result call(dbus::Connection& c, std::string_view path, std::string_view iface, std::string_view member,
                       std::vector<dbus::Value> body, int timeout = long_call, std::string_view dest = secrets_name) {
    dbus::Message m = dbus::method_call(std::string(dest), std::string(path), std::string(iface), std::string(member),
                                        std::move(body));
    auto r = dbus::call(c, m, timeout);
    dbus::wipe_values(m.body);
    return r;
}

// The value of a property, variants taken off; none when the call fails.
std::optional<dbus::Value> get_prop(dbus::Connection& c, std::string_view path, std::string_view iface,
                                    std::string_view name) {
    auto r = call(c, path, "org.freedesktop.DBus.Properties", "Get",
                  {dbus::Value(std::string(iface)), dbus::Value(std::string(name))});
    if (r.error != dbus::Error::None || r.reply.body.empty()) return std::nullopt;
    return dbus::unwrap(r.reply.body[0]);
}

std::vector<std::string> paths_of(const dbus::Value& v) {
    std::vector<std::string> out;
    if (auto* a = dbus::as<dbus::Array>(v))
        for (const auto& item : a->items)
            if (auto p = dbus::as_object_path(item)) out.emplace_back(*p);
    return out;
}

std::string attribute(const std::vector<std::pair<std::string, std::string>>& attrs, std::string_view key) {
    for (const auto& [k, v] : attrs)
        if (k == key) return v;
    return {};
}

dbus::Value string_dict(const std::vector<std::pair<std::string, std::string>>& pairs) {
    dbus::Dict d{.key_sig = "s", .value_sig = "s", .entries = {}};
    for (const auto& [k, v] : pairs) d.entries.push_back({dbus::Value(k), dbus::Value(v)});
    return dbus::Value(std::move(d));
}

std::vector<std::pair<std::string, std::string>> machine_attributes(const std::string& repo_id) {
    return {{"service", "Tanvo Backups"}, {"account", repo_id}, {"application", "veska"}};
}

}  // namespace

std::string system_bus_address() {
    return dbus::system_bus_address();
}

Secret keyring_items_json(const std::vector<Keyring_Item>& items) {
    yyjson_mut_doc* doc = yyjson_mut_doc_new(json::wiping_alc());
    yyjson_mut_val* arr = yyjson_mut_arr(doc);
    yyjson_mut_doc_set_root(doc, arr);
    for (const Keyring_Item& item : items) {
        yyjson_mut_val* o = yyjson_mut_arr_add_obj(doc, arr);
        yyjson_mut_obj_add_strncpy(doc, o, "label", item.label.c_str(), item.label.size());
        yyjson_mut_val* attrs = yyjson_mut_obj_add_obj(doc, o, "attributes");
        for (const auto& [k, v] : item.attributes)
            yyjson_mut_obj_add(attrs, yyjson_mut_strncpy(doc, k.data(), k.size()),
                               yyjson_mut_strncpy(doc, v.data(), v.size()));
        Secret b64 = backupcore::secret_of(backupcore::b64(item.secret));
        yyjson_mut_obj_add_strncpy(doc, o, "secret", b64.empty() ? "" : reinterpret_cast<const char*>(b64.data()),
                                   b64.size());
        yyjson_mut_obj_add_strncpy(doc, o, "content_type", item.content_type.c_str(), item.content_type.size());
    }
    std::size_t len = 0;
    char* text = yyjson_mut_write_opts(doc, YYJSON_WRITE_ALLOW_INVALID_UNICODE, json::wiping_alc(), &len, nullptr);
    Secret out;
    if (text) {
        out.assign(text, text + len);
        json::wiping_alc()->free(nullptr, text);
    }
    yyjson_mut_doc_free(doc);
    return out;
}

std::optional<std::vector<Keyring_Item>> parse_keyring_items(std::string_view json) {
    yyjson_doc* doc = yyjson_read_opts(const_cast<char*>(json.data()), json.size(), YYJSON_READ_ALLOW_INVALID_UNICODE,
                                       json::wiping_alc(), nullptr);
    if (!doc) return std::nullopt;
    yyjson_val* root = yyjson_doc_get_root(doc);
    if (!yyjson_is_arr(root)) {
        yyjson_doc_free(doc);
        return std::nullopt;
    }
    std::vector<Keyring_Item> items;
    std::size_t i, n;
    yyjson_val* el;
    yyjson_arr_foreach(root, i, n, el) {
        if (!yyjson_is_obj(el)) continue;
        Keyring_Item item;
        item.label = str_of(yyjson_get_str(yyjson_obj_get(el, "label")));
        if (yyjson_val* attrs = yyjson_obj_get(el, "attributes"); yyjson_is_obj(attrs)) {
            std::size_t j, m;
            yyjson_val *k, *v;
            yyjson_obj_foreach(attrs, j, m, k, v) {
                item.attributes.emplace_back(str_of(yyjson_get_str(k)), str_of(yyjson_get_str(v)));
            }
        }
        yyjson_val* secret = yyjson_obj_get(el, "secret");
        if (auto bytes = backupcore::unb64(std::string_view(str_of(yyjson_get_str(secret))))) {
            item.secret.assign(bytes->begin(), bytes->end());
            secret::wipe(bytes->data(), bytes->size());
        } else {
            item.decodes = false;
        }
        item.content_type = str_of(yyjson_get_str(yyjson_obj_get(el, "content_type")));
        items.push_back(std::move(item));
    }
    yyjson_doc_free(doc);
    return items;
}

std::optional<Secret_Session> open_secret_session() {
    auto bus = dbus::connect_session(long_call);
    if (!bus || !*bus) return std::nullopt;
    Secret_Session s{std::move(*bus), {}};
    auto r = call(*s.bus, secrets_path, "org.freedesktop.Secret.Service", "OpenSession",
                  {dbus::Value(std::string("plain")), dbus::variant(dbus::Value(std::string()))});
    if (r.error != dbus::Error::None || r.reply.body.size() < 2) {
        dbus::disconnect(s.bus);
        return std::nullopt;
    }
    if (auto p = dbus::as_object_path(r.reply.body[1])) s.session = std::string(*p);
    s.owner = r.reply.sender;
    return s;
}

void close_secret_session(Secret_Session& s) {
    if (!s.bus) return;
    if (!s.session.empty()) (void)call(*s.bus, s.session, "org.freedesktop.Secret.Session", "Close", {}, short_call);
    dbus::disconnect(s.bus);
}

std::vector<std::string> unlock_quiet(dbus::Connection& c, const std::vector<std::string>& paths) {
    if (paths.empty()) return {};
    dbus::Array list{.sig = "o", .items = {}};
    for (const auto& p : paths) list.items.push_back(dbus::object_path(p));
    auto r = call(c, secrets_path, "org.freedesktop.Secret.Service", "Unlock", {dbus::Value(std::move(list))});
    if (r.error != dbus::Error::None || r.reply.body.empty() || !dbus::as<dbus::Array>(r.reply.body[0])) return {};
    std::vector<std::string> out;
    for (auto& p : paths_of(r.reply.body[0]))
        if (!p.empty()) out.push_back(std::move(p));
    return out;
}

std::string write_collection(dbus::Connection& c) {
    if (!unlock_quiet(c, {std::string(login_collection)}).empty()) return std::string(login_collection);
    auto r =
        call(c, secrets_path, "org.freedesktop.Secret.Service", "ReadAlias", {dbus::Value(std::string("default"))});
    if (r.error != dbus::Error::None || r.reply.body.empty()) return {};
    auto p = dbus::as_object_path(r.reply.body[0]);
    if (!p || p->empty() || *p == "/") return {};
    std::string path(*p);
    auto unlocked = unlock_quiet(c, {path});
    return !unlocked.empty() && unlocked[0] == path ? path : std::string();
}

Keyring_Ready make_login_keyring(std::int32_t prompt_limit_ms) {
    auto s = open_secret_session();
    if (!s) return Keyring_Ready::Unreachable;
    struct Closer {
        Secret_Session& s;
        ~Closer() { close_secret_session(s); }
    } closer{*s};
    dbus::Connection& c = *s->bus;
    if (!write_collection(c).empty()) return Keyring_Ready::Ready;
    auto cols = get_prop(c, secrets_path, "org.freedesktop.Secret.Service", "Collections");
    if (!cols || !dbus::as<dbus::Array>(*cols)) return Keyring_Ready::Unreachable;
    for (const auto& p : paths_of(*cols))
        if (p == login_collection) return Keyring_Ready::Locked;
    auto alias =
        call(c, secrets_path, "org.freedesktop.Secret.Service", "ReadAlias", {dbus::Value(std::string("default"))});
    if (alias.error != dbus::Error::None || alias.reply.body.empty()) return Keyring_Ready::Unreachable;
    if (auto p = dbus::as_object_path(alias.reply.body[0]); p && !p->empty() && *p != "/") return Keyring_Ready::Locked;

    dbus::Dict props{.key_sig = "s", .value_sig = "v", .entries = {}};
    props.entries.push_back({dbus::Value(std::string("org.freedesktop.Secret.Collection.Label")),
                             dbus::variant(dbus::Value(std::string("Login")))});
    auto r = call(c, secrets_path, "org.freedesktop.Secret.Service", "CreateCollection",
                  {dbus::Value(std::move(props)), dbus::Value(std::string("default"))});
    if (r.error != dbus::Error::None || r.reply.body.size() < 2) return Keyring_Ready::Unreachable;
    auto real = [](std::optional<std::string_view> p) { return p && !p->empty() && *p != "/"; };
    if (!real(dbus::as_object_path(r.reply.body[0]))) {
        auto prompt = dbus::as_object_path(r.reply.body[1]);
        if (!real(prompt)) return Keyring_Ready::Unreachable;
        auto asked = dbus::run_secret_prompt(c, *prompt, s->owner, long_call, prompt_limit_ms);
        if (asked.end == dbus::Prompt_End::Dismissed || asked.end == dbus::Prompt_End::Unanswered)
            return Keyring_Ready::Cancelled;
        if (asked.end != dbus::Prompt_End::Done) return Keyring_Ready::Unreachable;
    }
    return write_collection(c).empty() ? Keyring_Ready::Unreachable : Keyring_Ready::Made;
}

Secret keyring_export() {
    auto s = open_secret_session();
    if (!s) return {};
    std::vector<Keyring_Item> items;
    if (auto cols = get_prop(*s->bus, secrets_path, "org.freedesktop.Secret.Service", "Collections");
        cols && dbus::as<dbus::Array>(*cols)) {
        std::vector<std::string> kept;
        for (auto& p : paths_of(*cols))
            if (!p.empty() && !p.ends_with("/session")) kept.push_back(std::move(p));
        std::vector<std::string> all_items;
        for (const auto& col : unlock_quiet(*s->bus, kept))
            if (auto its = get_prop(*s->bus, col, "org.freedesktop.Secret.Collection", "Items"))
                for (auto& p : paths_of(*its)) all_items.push_back(std::move(p));
        for (const auto& path : all_items) {
            Keyring_Item item;
            if (auto label = get_prop(*s->bus, path, "org.freedesktop.Secret.Item", "Label"))
                if (auto t = dbus::as_string(*label)) item.label = std::string(*t);
            if (auto attrs = get_prop(*s->bus, path, "org.freedesktop.Secret.Item", "Attributes"))
                if (auto* d = dbus::as<dbus::Dict>(*attrs))
                    for (const auto& e : d->entries)
                        item.attributes.emplace_back(std::string(dbus::as_string(e.key).value_or("")),
                                                     std::string(dbus::as_string(e.value).value_or("")));
            if (attribute(item.attributes, "service") == "Tanvo Backups" &&
                attribute(item.attributes, "application") == "veska")
                continue;
            auto r = call(*s->bus, path, "org.freedesktop.Secret.Item", "GetSecret", {dbus::object_path(s->session)});
            if (r.error != dbus::Error::None || r.reply.body.empty()) continue;
            const dbus::Struct* st = dbus::as_struct(r.reply.body[0]);
            if (!st || st->fields.size() < 4) {
                dbus::wipe_values(r.reply.body);
                continue;
            }
            auto value = dbus::as_bytes(st->fields[2]);
            if (!value) {
                dbus::wipe_values(r.reply.body);
                continue;
            }
            item.secret.assign(value->begin(), value->end());
            item.content_type = std::string(dbus::as_string(st->fields[3]).value_or(""));
            dbus::wipe_values(r.reply.body);
            items.push_back(std::move(item));
        }
    }
    Secret out;
    if (!items.empty()) out = keyring_items_json(items);
    close_secret_session(*s);
    return out;
}

bool create_item(Secret_Session& s, const std::string& collection, const std::string& label,
                 const std::vector<std::pair<std::string, std::string>>& attributes, backupcore::Byte_View secret,
                 std::string_view content_type) {
    dbus::Dict props{.key_sig = "s", .value_sig = "v", .entries = {}};
    props.entries.push_back(
        {dbus::Value(std::string("org.freedesktop.Secret.Item.Label")), dbus::variant(dbus::Value(label))});
    props.entries.push_back(
        {dbus::Value(std::string("org.freedesktop.Secret.Item.Attributes")), dbus::variant(string_dict(attributes))});
    dbus::Struct sec;
    sec.fields.push_back(dbus::object_path(s.session));
    sec.fields.push_back(dbus::Value(dbus::Bytes{}));
    sec.fields.push_back(dbus::Value(dbus::Bytes(secret.begin(), secret.end())));
    sec.fields.push_back(dbus::Value(std::string(content_type)));
    auto r = call(*s.bus, collection, "org.freedesktop.Secret.Collection", "CreateItem",
                  {dbus::Value(std::move(props)), dbus::Value(std::move(sec)), dbus::Value(true)});
    if (r.error != dbus::Error::None || r.reply.body.empty()) return false;
    auto p = dbus::as_object_path(r.reply.body[0]);
    return p && !p->empty() && *p != "/";
}

std::optional<Secret> machine_key(const std::string& repo_id) {
    auto s = open_secret_session();
    if (!s) return std::nullopt;
    std::optional<Secret> key;
    if (!s->session.empty()) {
        auto r = call(*s->bus, secrets_path, "org.freedesktop.Secret.Service", "SearchItems",
                      {string_dict(machine_attributes(repo_id))});
        std::vector<std::string> found;
        if (r.error == dbus::Error::None && !r.reply.body.empty()) found = paths_of(r.reply.body[0]);
        if (!found.empty()) {
            auto g =
                call(*s->bus, found[0], "org.freedesktop.Secret.Item", "GetSecret", {dbus::object_path(s->session)});
            if (g.error == dbus::Error::None && !g.reply.body.empty())
                if (const dbus::Struct* st = dbus::as_struct(g.reply.body[0]); st && st->fields.size() >= 3)
                    if (auto bytes = dbus::as_bytes(st->fields[2])) key = Secret(bytes->begin(), bytes->end());
            dbus::wipe_values(g.reply.body);
        }
    }
    close_secret_session(*s);
    return key;
}

bool keep_machine_key(const std::string& repo_id, backupcore::Byte_View hex) {
    auto s = open_secret_session();
    if (!s) return false;
    bool made = false;
    if (std::string col = write_collection(*s->bus); !col.empty())
        made = create_item(*s, col, "Tanvo Backups — " + repo_id, machine_attributes(repo_id), hex, "text/plain");
    close_secret_session(*s);
    return made;
}

std::uint32_t notify(const std::string& summary, const std::string& body, std::uint32_t replaces) {
    auto bus = dbus::connect_session(short_call);
    if (!bus || !*bus) return 0;
    dbus::Dict hints{.key_sig = "s", .value_sig = "v", .entries = {}};
    hints.entries.push_back(
        {dbus::Value(std::string("desktop-entry")), dbus::variant(dbus::Value(std::string("tanvo-settings")))});
    auto r =
        call(**bus, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify",
             {dbus::Value(std::string("Backups")), dbus::Value(replaces), dbus::Value(std::string("drive-harddisk")),
              dbus::Value(summary), dbus::Value(body), dbus::Value(dbus::Array{.sig = "s", .items = {}}),
              dbus::Value(std::move(hints)), dbus::Value(std::int32_t(-1))},
             short_call, "org.freedesktop.Notifications");
    std::uint32_t id = 0;
    if (r.error == dbus::Error::None && !r.reply.body.empty())
        if (auto* v = dbus::as<std::uint32_t>(r.reply.body[0])) id = *v;
    dbus::disconnect(*bus);
    return id;
}

int inhibit_sleep() {
    return dbus::logind_inhibit("sleep", "Backups", "Backing up your files", short_call);
}

}  // namespace backuptool
