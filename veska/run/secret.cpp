// The Secret Service client: sessions (the encrypted algorithm first, plain when the
// service has no other), searching, storing, reading and deleting items, unlocking and the
// prompts the service may raise on the way.
#include "veska/run/secret.hpp"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <optional>
#include <span>
#include <system_error>

#include "dbus/connection.hpp"
#include "dbus/prompt.hpp"
#include "sys/secret/secret.hpp"
#include "veska/run/runtime.hpp"

namespace veska {

namespace {

// Each request runs as one blocking conversation with the keyring on a thread of its own, and its
// answer comes back to the loop as mail. secret_queue turns a command into a Secret_Op, and
// secret_next starts the worker, whose secret_run connects, opens a session, does the one
// operation and closes up again. secret_deliver then hands the result to the application, joins
// the thread and starts the next request. The worker has the op from the thread's start until the
// mailbox post, and the `busy` flag keeps a second worker from starting meanwhile. Inside a run, a
// helper that fails has already put the status into the op, so its callers just return.
constexpr const char* bus_name = "org.freedesktop.secrets";
constexpr const char* service_path = "/org/freedesktop/secrets";
constexpr const char* service_interface = "org.freedesktop.Secret.Service";
constexpr const char* item_interface = "org.freedesktop.Secret.Item";
constexpr const char* dh_algorithm = "dh-ietf1024-sha256-aes128-cbc-pkcs7";
// How long the bus, for the connection, and the service, for each call, may take to answer:
// a machine short of memory or busy with its disk can hold either still for seconds, and a
// request given up on too soon reads as a keyring that holds nothing.
constexpr int reply_ms = 25'000;
constexpr std::size_t dh_bytes = 128;  // the 1024-bit group of RFC 2409
// AES-128 has a key, a block and a CBC initialisation vector of 16 bytes each, so this one size
// serves all three.
constexpr std::size_t aes_bytes = 16;

void wipe_bytes(std::vector<std::uint8_t>& v) {
    secret::wipe(v);
}

// The status is replaced on each call, but the first text stays: a later, more general failure
// does not hide the reason recorded before it.
void fail(Secret_Op& op, Secret_Status status, std::string_view why) {
    op.status = status;
    if (op.error.empty()) op.error = why;
}

// The Secret Service answers with the path "/" where there is no object: no prompt needed, no item
// made, no default collection. Such a path must not be called, so it counts the same as a missing
// one.
bool real_path(std::optional<std::string_view> p) {
    return p && !p->empty() && *p != "/";
}

// ---- the encrypted session: Diffie-Hellman over the 1024-bit group, HKDF-SHA-256, AES-128-CBC

struct Dh {
    // Both numbers stay null until dh_begin fills them; the BN free functions accept null, so a
    // half-made Dh can be destroyed. The private exponent is cleared as it is freed, the public
    // prime just freed.
    BIGNUM* prime = nullptr;
    BIGNUM* mine = nullptr;  // the private exponent
    std::array<std::uint8_t, dh_bytes> public_key{};
    Dh() = default;
    Dh(const Dh&) = delete;
    Dh& operator=(const Dh&) = delete;
    ~Dh() {
        BN_free(prime);
        BN_clear_free(mine);
    }
};

// Makes the private exponent and 2^mine mod p, the public key. BN_priv_rand_range draws from 0 up
// to but not including its range, so the range is p − 3 and 2 is added after: with p = 23 the draw
// is 0 to 19 and the exponent 2 to 21, which is p − 2.
bool dh_begin(Dh& d) {
    d.prime = BN_get_rfc2409_prime_1024(nullptr);
    d.mine = BN_secure_new();
    BIGNUM* range = BN_new();
    BIGNUM* g = BN_new();
    BIGNUM* pub = BN_new();
    BN_CTX* ctx = BN_CTX_secure_new();
    // The exponent lies in [2, p − 2].
    bool ok = d.prime && d.mine && range && g && pub && ctx && BN_copy(range, d.prime) && BN_sub_word(range, 3) &&
              BN_priv_rand_range(d.mine, range) && BN_add_word(d.mine, 2) && BN_set_word(g, 2);
    if (ok) {
        // Has BN_mod_exp take its constant-time path, so how long it runs does not depend on the
        // bits of the exponent. The flag must be set before the call.
        BN_set_flags(d.mine, BN_FLG_CONSTTIME);
        // The public key is padded with leading zeros to the full 128 bytes; a plain conversion
        // would give fewer whenever the number's top byte is zero.
        ok = BN_mod_exp(pub, g, d.mine, d.prime, ctx) &&
             BN_bn2binpad(pub, d.public_key.data(), int(d.public_key.size())) == int(d.public_key.size());
    }
    BN_CTX_free(ctx);
    BN_free(pub);
    BN_free(g);
    BN_free(range);
    return ok;
}

// The AES key shared with the service whose public key is `theirs`.
bool dh_key(const Dh& d, std::span<const std::uint8_t> theirs, std::array<std::uint8_t, aes_bytes>& key) {
    // A key shorter than 128 bytes is accepted, since the number is read big-endian and leading
    // zeros add nothing to it. A longer one cannot belong to this group.
    if (theirs.empty() || theirs.size() > dh_bytes) return false;
    BIGNUM* y = BN_bin2bn(theirs.data(), int(theirs.size()), nullptr);
    BIGNUM* top = BN_dup(d.prime);
    BIGNUM* shared = BN_secure_new();
    BN_CTX* ctx = BN_CTX_secure_new();
    // The shared number goes into the hash as exactly 128 bytes, leading zeros included. Both
    // sides must hash the same bytes, or about one session in 256 would end up with differing
    // keys.
    std::array<std::uint8_t, dh_bytes> ikm{};
    std::array<std::uint8_t, 32> salt{};  // no salt: as many zeros as the hash is long
    // 1 < y < p − 1, or the shared value is one an attacker can guess.
    bool ok = y && top && shared && ctx && BN_sub_word(top, 1) && BN_cmp(y, BN_value_one()) > 0 && BN_cmp(y, top) < 0 &&
              BN_mod_exp(shared, y, d.mine, d.prime, ctx) &&
              BN_bn2binpad(shared, ikm.data(), int(ikm.size())) == int(ikm.size());
    if (ok) {
        EVP_PKEY_CTX* kdf = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
        // Goes in as the room in `key` and comes back as the number of bytes written; anything but
        // 16 counts as failure.
        std::size_t n = key.size();
        ok = kdf && EVP_PKEY_derive_init(kdf) > 0 && EVP_PKEY_CTX_set_hkdf_md(kdf, EVP_sha256()) > 0 &&
             EVP_PKEY_CTX_set1_hkdf_salt(kdf, salt.data(), int(salt.size())) > 0 &&
             EVP_PKEY_CTX_set1_hkdf_key(kdf, ikm.data(), int(ikm.size())) > 0 &&
             EVP_PKEY_derive(kdf, key.data(), &n) > 0 && n == key.size();
        EVP_PKEY_CTX_free(kdf);
    }
    // Reached on success and on failure alike, so the raw shared value does not outlive the
    // derivation.
    secret::wipe(ikm.data(), ikm.size());
    BN_CTX_free(ctx);
    BN_clear_free(shared);
    BN_free(top);
    BN_free(y);
    return ok;
}

// Encrypts or decrypts in one go with PKCS#7 padding, which OpenSSL applies by default. 20 bytes
// encrypt to 32: Update writes the first 16, Final the padded rest. Decrypting those 32 gives 16
// from Update, which holds the last block back, and 4 from Final. On failure `out` is left empty.
bool aes_cbc(bool encrypt, const std::array<std::uint8_t, aes_bytes>& key, std::span<const std::uint8_t> iv,
             std::span<const std::uint8_t> in, dbus::Bytes& out) {
    if (iv.size() != aes_bytes || in.size() > dbus::max_array_bytes) return false;
    // Padding makes even an empty value one whole block, so a ciphertext that is empty or not a
    // multiple of 16 cannot be genuine.
    if (!encrypt && (in.empty() || in.size() % aes_bytes != 0)) return false;
    EVP_CIPHER_CTX* x = EVP_CIPHER_CTX_new();
    // One block more than the input, because padding can add up to 16 bytes: an input of exactly
    // 16 encrypts to 32.
    out.assign(in.size() + aes_bytes, 0);
    int n = 0, last = 0;
    bool ok = x && EVP_CipherInit_ex(x, EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) > 0 &&
              EVP_CipherUpdate(x, out.data(), &n, in.data(), int(in.size())) > 0 &&
              EVP_CipherFinal_ex(x, out.data() + n, &last) > 0;
    EVP_CIPHER_CTX_free(x);
    if (!ok) {
        secret::wipe(out.data(), out.size());
        out.clear();
        return false;
    }
    // Shrinking a vector leaves the bytes past its new end in memory, so the unused tail is wiped
    // while it is still within the size.
    secret::wipe(out.data() + n + last, out.size() - std::size_t(n + last));
    out.resize(std::size_t(n + last));
    return true;
}

// ---- the session and the calls

struct Session {
    // Empty until a session is open; secret_run closes a session only when this is set.
    std::string path;
    std::string owner;  // the service's unique name: the only sender whose prompt signals count
    bool encrypted = false;
    std::array<std::uint8_t, aes_bytes> key{};
    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() { secret::wipe(key.data(), key.size()); }
};

// One blocking method call on the service. The sent values are wiped once the call is over, as a
// CreateItem body carries the secret, and descriptors that came with the reply are closed, since
// nothing here uses them. The reply's values are left to the caller, so whoever reads a secret
// from them must wipe them.
dbus::Call_Result call(dbus::Connection& c, std::string path, const char* interface, const char* member,
                       std::vector<dbus::Value> body = {}) {
    dbus::Message m = dbus::method_call(bus_name, std::move(path), interface, member, std::move(body));
    dbus::Call_Result r = dbus::call(c, m, reply_ms);
    dbus::wipe_values(m.body);
    dbus::close_fds(r.reply);
    return r;
}

// Searching and storing both build their attributes here, so what was stored under a service and
// account is found again under the same pair. Explicit `attrs` replace the three standard entries
// altogether; they are not merged with them.
dbus::Value attributes(const Secret_Op& op) {
    dbus::Dict d{.key_sig = "s", .value_sig = "s"};
    if (!op.attrs.empty()) {
        for (const auto& [k, v] : op.attrs) d.entries.push_back({dbus::Value(k), dbus::Value(v)});
        return dbus::Value(std::move(d));
    }
    d.entries.push_back({dbus::Value(std::string("service")), dbus::Value(op.service)});
    d.entries.push_back({dbus::Value(std::string("account")), dbus::Value(op.account)});
    d.entries.push_back({dbus::Value(std::string("application")), dbus::Value(std::string("veska"))});
    return dbus::Value(std::move(d));
}

dbus::Value path_array(const std::vector<std::string>& paths) {
    dbus::Array a{.sig = "o"};
    for (const std::string& p : paths) a.items.push_back(dbus::object_path(p));
    return dbus::Value(std::move(a));
}

// One session attempt: the session's path, and the service's public key for the encrypted one.
bool open_with(dbus::Connection& c, Session& s, const char* algorithm, dbus::Value input, const Dh* dh) {
    std::vector<dbus::Value> body;
    body.push_back(dbus::Value(std::string(algorithm)));
    body.push_back(dbus::variant(std::move(input)));
    dbus::Call_Result r = call(c, service_path, service_interface, "OpenSession", std::move(body));
    // OpenSession answers with two values: the algorithm's output, which is the service's public
    // key in the encrypted case, and then the session's path.
    if (r.error != dbus::Error::None || r.reply.body.size() < 2) return false;
    auto path = dbus::as_object_path(r.reply.body[1]);
    if (!path) return false;
    if (dh) {
        auto theirs = dbus::as_bytes(r.reply.body[0]);
        if (!theirs || !dh_key(*dh, *theirs, s.key)) {
            // A session the service opened but this side cannot use: closed again.
            call(c, std::string(*path), "org.freedesktop.Secret.Session", "Close");
            return false;
        }
        // Set only once the key is derived. After a failed encrypted attempt the flag is still
        // false, so a plain session opened next ignores whatever is in `key`.
        s.encrypted = true;
    }
    s.path = *path;
    s.owner = r.reply.sender;
    return true;
}

bool secret_open_session(Secret_Op& op, dbus::Connection& c, Session& s) {
    Dh dh;
    // Failing to make the key pair and failing to agree on the session both lead on to the plain
    // attempt; only when that fails too does the request end as No_Keyring.
    if (dh_begin(dh) &&
        open_with(c, s, dh_algorithm, dbus::Value(dbus::Bytes(dh.public_key.begin(), dh.public_key.end())), &dh))
        return true;
    if (open_with(c, s, "plain", dbus::Value(std::string()), nullptr)) return true;
    fail(op, Secret_Status::No_Keyring, "no Secret Service on this desktop");
    return false;
}

// A value that is not an array gives an empty list, and an element that is not an object path is
// passed over, so callers see a malformed answer as no items.
std::vector<std::string> secret_paths(const dbus::Value& v) {
    std::vector<std::string> out;
    if (auto* a = dbus::as<dbus::Array>(v))
        for (const dbus::Value& item : a->items)
            if (auto p = dbus::as_object_path(item)) out.emplace_back(*p);
    return out;
}

// True only when the prompt was completed; otherwise the op's status is already set and the caller
// just returns. A dismissal is the user's own answer, so it gets the status Denied with no error
// text.
bool secret_prompt(Secret_Op& op, dbus::Connection& c, const Session& s, std::string_view prompt) {
    switch (dbus::run_secret_prompt(c, prompt, s.owner, reply_ms, op.prompt_limit_ms).end) {
        case dbus::Prompt_End::Done:
            return true;
        case dbus::Prompt_End::Dismissed:
            op.status = Secret_Status::Denied;
            return false;
        case dbus::Prompt_End::Unanswered:
            fail(op, Secret_Status::Denied, "the keyring's prompt went unanswered");
            return false;
        case dbus::Prompt_End::Lost:
            fail(op, Secret_Status::Failed, "the bus went away while the prompt was up");
            return false;
        case dbus::Prompt_End::Unheard:
            fail(op, Secret_Status::Failed, "could not listen for the keyring's prompt");
            return false;
        case dbus::Prompt_End::Refused:
            fail(op, Secret_Status::Failed, "the keyring would not prompt");
            return false;
    }
    return false;
}

// No value means the search failed and the status is set; an empty list means it worked and
// nothing matched, which the caller turns into Not_Found.
std::optional<std::vector<std::string>> secret_search(Secret_Op& op, dbus::Connection& c, const Session& s) {
    dbus::Call_Result r = call(c, service_path, service_interface, "SearchItems", {attributes(op)});
    if (r.error != dbus::Error::None || r.reply.body.size() < 2) {
        fail(op, Secret_Status::Failed, "the keyring would not search");
        return std::nullopt;
    }
    std::vector<std::string> unlocked = secret_paths(r.reply.body[0]);
    // One unlocked match is enough: with one unlocked and two locked items, only the first is
    // returned and the user is not prompted.
    if (!unlocked.empty()) return unlocked;
    std::vector<std::string> locked = secret_paths(r.reply.body[1]);
    if (locked.empty()) return unlocked;
    dbus::Call_Result u = call(c, service_path, service_interface, "Unlock", {path_array(locked)});
    if (u.error != dbus::Error::None || u.reply.body.size() < 2) {
        fail(op, Secret_Status::Failed, "the keyring would not unlock");
        return std::nullopt;
    }
    // Unlock answers with the objects it could open at once and a prompt for the rest. If some
    // opened, the search goes on with those alone and the prompt is not raised.
    unlocked = secret_paths(u.reply.body[0]);
    if (!unlocked.empty()) return unlocked;
    auto prompt = dbus::as_object_path(u.reply.body[1]);
    if (!real_path(prompt)) {
        fail(op, Secret_Status::Locked, "the keyring stayed locked");
        return std::nullopt;
    }
    if (!secret_prompt(op, c, s, *prompt)) return std::nullopt;
    // Completing the prompt does not give this function the item paths, so the search is made
    // again and its unlocked list taken.
    dbus::Call_Result again = call(c, service_path, service_interface, "SearchItems", {attributes(op)});
    if (again.error != dbus::Error::None || again.reply.body.empty()) {
        fail(op, Secret_Status::Failed, "the keyring would not search");
        return std::nullopt;
    }
    return secret_paths(again.reply.body[0]);
}

// One item's secret through the session, decrypted; the reason when it can't be had.
std::optional<std::vector<std::uint8_t>> item_secret(dbus::Connection& c, const Session& s, const std::string& path,
                                                     std::string_view& why) {
    std::optional<std::vector<std::uint8_t>> out;
    // The session's path tells the service which key to encrypt with. The answer is a struct whose
    // field 1 holds the parameters, here the initialisation vector, and field 2 the value.
    dbus::Call_Result r = call(c, path, item_interface, "GetSecret", {dbus::object_path(s.path)});
    if (r.error != dbus::Error::None || r.reply.body.empty()) {
        why = "the keyring would not give the secret up";
    } else if (const dbus::Struct* st = dbus::as_struct(r.reply.body[0]); !st || st->fields.size() < 3) {
        why = "the keyring answered with something else";
    } else if (auto bytes = dbus::as_bytes(st->fields[2]); !bytes) {
        why = "the secret had no value";
    } else if (s.encrypted) {
        dbus::Bytes plain;
        auto iv = dbus::as_bytes(st->fields[1]);
        if (!iv || !aes_cbc(false, s.key, *iv, *bytes, plain))
            why = "the keyring answered with something else";
        else
            out.emplace(plain.begin(), plain.end());
        // Comes after the value was copied or decrypted, as it clears the reply that `iv` and
        // `bytes` were read from.
        dbus::wipe_values(r.reply.body);
        std::fill(plain.begin(), plain.end(), std::uint8_t(0));
        return out;
    } else {
        out.emplace(bytes->begin(), bytes->end());
    }
    dbus::wipe_values(r.reply.body);
    return out;
}

// Attributes only accompany a secret, so a failed call gives an empty list instead of an error,
// and secret_read still returns the item's value.
std::vector<std::pair<std::string, std::string>> item_attributes(dbus::Connection& c, const std::string& path) {
    std::vector<std::pair<std::string, std::string>> out;
    dbus::Call_Result r = call(c, path, "org.freedesktop.DBus.Properties", "Get",
                               {dbus::Value(std::string(item_interface)), dbus::Value(std::string("Attributes"))});
    if (r.error != dbus::Error::None || r.reply.body.empty()) return out;
    if (const auto* d = dbus::as<dbus::Dict>(r.reply.body[0]))
        for (const auto& e : d->entries) {
            auto k = dbus::as_string(e.key);
            auto v = dbus::as_string(e.value);
            if (k && v) out.emplace_back(std::string(*k), std::string(*v));
        }
    return out;
}

void secret_read(Secret_Op& op, dbus::Connection& c, const Session& s) {
    auto paths = secret_search(op, c, s);
    if (!paths) return;
    if (paths->empty()) {
        op.status = Secret_Status::Not_Found;
        return;
    }
    std::string_view why;
    // With `all`, each match is returned with its attributes, and an item whose secret can't be
    // had is left out without failing the request. Otherwise only the first match is read, and its
    // failure is the request's.
    if (op.all) {
        for (const std::string& p : *paths) {
            auto value = item_secret(c, s, p, why);
            if (!value) continue;
            op.found.push_back({item_attributes(c, p), std::move(*value)});
        }
        op.status = Secret_Status::Ok;
        return;
    }
    if (auto value = item_secret(c, s, paths->front(), why)) {
        op.value = std::move(*value);
        op.status = Secret_Status::Ok;
    } else {
        fail(op, Secret_Status::Failed, why);
    }
}

void secret_remove(Secret_Op& op, dbus::Connection& c, const Session& s) {
    auto paths = secret_search(op, c, s);
    if (!paths) return;
    if (paths->empty()) {
        op.status = Secret_Status::Not_Found;
        return;
    }
    // Every match is deleted, one after the other, and the first failure or unfinished prompt ends
    // the loop. If the second of three is refused, the first stays deleted, the third is not tried
    // and the status is Failed.
    for (const std::string& p : *paths) {
        dbus::Call_Result r = call(c, p, item_interface, "Delete");
        if (r.error != dbus::Error::None) {
            fail(op, Secret_Status::Failed, "the keyring would not delete it");
            return;
        }
        auto prompt = r.reply.body.empty() ? std::nullopt : dbus::as_object_path(r.reply.body[0]);
        if (real_path(prompt) && !secret_prompt(op, c, s, *prompt)) return;
    }
    op.status = Secret_Status::Ok;
}

// The secret as the session carries it: (session, parameters, value, content type).
std::optional<dbus::Value> secret_struct(const Secret_Op& op, const Session& s) {
    dbus::Struct st;
    st.fields.reserve(4);
    st.fields.push_back(dbus::object_path(s.path));
    if (s.encrypted) {
        // A fresh random vector for each store: with CBC, the same value under the same key and
        // vector would give the same ciphertext. It travels in the parameters field, where the
        // reader needs it.
        dbus::Bytes iv(aes_bytes), sealed;
        if (RAND_bytes(iv.data(), int(iv.size())) != 1 || !aes_cbc(true, s.key, iv, op.value, sealed))
            return std::nullopt;
        st.fields.push_back(dbus::Value(std::move(iv)));
        st.fields.push_back(dbus::Value(std::move(sealed)));
    } else {
        st.fields.push_back(dbus::Value(dbus::Bytes()));
        st.fields.push_back(dbus::Value(dbus::Bytes(op.value.begin(), op.value.end())));
    }
    st.fields.push_back(dbus::Value(std::string("text/plain")));
    return dbus::Value(std::move(st));
}

void secret_store(Secret_Op& op, dbus::Connection& c, const Session& s) {
    // The alias path stands in when the service names no default collection. Its lock state is
    // then not asked for, and a locked one shows up as CreateItem's IsLocked error instead.
    std::string collection = "/org/freedesktop/secrets/aliases/default";
    bool check_lock = false;
    dbus::Call_Result alias =
        call(c, service_path, service_interface, "ReadAlias", {dbus::Value(std::string("default"))});
    if (alias.error == dbus::Error::None && !alias.reply.body.empty()) {
        auto p = dbus::as_object_path(alias.reply.body[0]);
        if (real_path(p)) {
            collection = *p;
            check_lock = true;
        }
    }
    if (check_lock) {
        dbus::Call_Result locked =
            call(c, collection, "org.freedesktop.DBus.Properties", "Get",
                 {dbus::Value(std::string("org.freedesktop.Secret.Collection")), dbus::Value(std::string("Locked"))});
        const bool* is = locked.error == dbus::Error::None && !locked.reply.body.empty()
                             ? dbus::as<bool>(locked.reply.body[0])
                             : nullptr;
        // A null `is` means the lock state could not be read. That is treated as locked, so the
        // code asks for an unlock rather than trying to write blindly.
        if (!is || *is) {
            dbus::Call_Result u = call(c, service_path, service_interface, "Unlock", {path_array({collection})});
            if (u.error != dbus::Error::None || u.reply.body.size() < 2) {
                fail(op, Secret_Status::Failed, "the keyring would not unlock");
                return;
            }
            std::vector<std::string> opened = secret_paths(u.reply.body[0]);
            // The collection missing from the opened list means the service wants a prompt first;
            // with no prompt offered either, there is no way on and the request ends as Locked.
            if (std::ranges::find(opened, collection) == opened.end()) {
                auto prompt = dbus::as_object_path(u.reply.body[1]);
                if (!real_path(prompt)) {
                    fail(op, Secret_Status::Locked, "the keyring is locked and did not ask to be unlocked");
                    return;
                }
                if (!secret_prompt(op, c, s, *prompt)) return;
            }
        }
    }
    auto secret = secret_struct(op, s);
    if (!secret) {
        fail(op, Secret_Status::Failed, "the keyring would not store it");
        return;
    }
    dbus::Dict props{.key_sig = "s", .value_sig = "v"};
    // Without a label of its own the item is named from both parts: service "mail" and account
    // "work" give "mail — work".
    props.entries.push_back(
        {dbus::Value(std::string("org.freedesktop.Secret.Item.Label")),
         dbus::variant(dbus::Value(op.label.empty() ? op.service + " — " + op.account : op.label))});
    props.entries.push_back(
        {dbus::Value(std::string("org.freedesktop.Secret.Item.Attributes")), dbus::variant(attributes(op))});
    std::vector<dbus::Value> body;
    body.reserve(3);
    body.push_back(dbus::Value(std::move(props)));
    body.push_back(std::move(*secret));
    // The replace flag: an item with the same attributes is overwritten, so storing twice for one
    // account does not leave two items.
    body.push_back(dbus::Value(true));
    dbus::Call_Result r = call(c, collection, "org.freedesktop.Secret.Collection", "CreateItem", std::move(body));
    if (r.error == dbus::Error::Remote && r.reply.error_name == "org.freedesktop.Secret.Error.IsLocked") {
        fail(op, Secret_Status::Locked, "the keyring is locked");
        return;
    }
    if (r.error != dbus::Error::None || r.reply.body.size() < 2) {
        fail(op, Secret_Status::Failed, "the keyring would not store it");
        return;
    }
    // CreateItem answers with the item and a prompt. A real item path means it is stored already;
    // "/" means the prompt must be completed first.
    if (real_path(dbus::as_object_path(r.reply.body[0]))) {
        op.status = Secret_Status::Ok;
        return;
    }
    auto prompt = dbus::as_object_path(r.reply.body[1]);
    if (!real_path(prompt)) {
        fail(op, Secret_Status::Failed, "the keyring stored nothing and asked nothing");
        return;
    }
    if (secret_prompt(op, c, s, *prompt)) op.status = Secret_Status::Ok;
}

void secret_main(std::shared_ptr<Secret_Op> op) {
    secret_run(*op);
    // The pointer is copied out before `op` is moved into the mail. Once posted, the op may be
    // used and freed on the loop's thread, so nothing here may touch it, while `mb` keeps the
    // mailbox alive until the post returns.
    std::shared_ptr<Mailbox> mb = op->mailbox;
    if (mb) mailbox_post(*mb, Mail{.item = std::move(op)});  // the last act
}

}  // namespace

// Covers the ops that never reach secret_deliver too, such as those still waiting when
// secrets_shutdown clears the queue.
Secret_Op::~Secret_Op() {
    wipe_bytes(value);
    for (Secret_Item& i : found) wipe_bytes(i.value);
}

void secret_run(Secret_Op& op) {
    auto conn = dbus::connect_session(reply_ms);
    if (!conn) {
        fail(op, Secret_Status::No_Keyring, "no session bus");
        return;
    }
    dbus::Connection& c = **conn;
    Session s;
    if (secret_open_session(op, c, s)) {
        switch (op.kind) {
            case Cmd_Kind::Secret_Get:
                secret_read(op, c, s);
                break;
            case Cmd_Kind::Secret_Set:
                secret_store(op, c, s);
                break;
            case Cmd_Kind::Secret_Delete:
                secret_remove(op, c, s);
                break;
            default:
                fail(op, Secret_Status::Failed, "the keyring was asked for something else");
                break;
        }
    }
    // Closing is skipped when no session was opened or the connection has dropped. The result is
    // ignored, as the op's outcome is settled by now.
    if (!s.path.empty() && c.connected) call(c, s.path, "org.freedesktop.Secret.Session", "Close");
    dbus::disconnect(*conn);
}

void secret_queue(Runtime& rt, Cmd_Core& c) {
    auto op = std::make_shared<Secret_Op>();
    op->kind = c.kind;
    op->service = c.service;
    op->account = c.account;
    if (c.kind == Cmd_Kind::Secret_Set) op->value.assign(c.bytes.begin(), c.bytes.end());
    // The whole allocation is cleared, not just the bytes in use, as the op now has its own copy.
    secret::wipe(c.bytes.data(), c.bytes.capacity());
    op->tag = c.tag;
    op->on_secret = c.on_secret;
    op->mailbox = rt.mailbox;
    rt.secret.waiting.push_back(std::move(op));
    secret_next(rt);
}

// Starts at most one worker. If a thread can't be made, the op is posted back as Failed and the
// loop tries the next one, so one failure does not leave the rest of the queue waiting.
void secret_next(Runtime& rt) {
    Secret_Queue& q = rt.secret;
    while (!q.busy && !q.waiting.empty()) {
        std::shared_ptr<Secret_Op> op = std::move(q.waiting.front());
        q.waiting.pop_front();
        try {
            op->on_worker = true;
            // The thread gets a copy of the pointer, so `op` is still valid in the handler below.
            // `worker` must not be joinable here, as assigning to a running std::thread ends the
            // program; secret_deliver joins it before clearing `busy`.
            q.worker = std::thread(secret_main, op);
            q.busy = true;
            return;
        } catch (const std::system_error&) {
            op->on_worker = false;
            fail(*op, Secret_Status::Failed, "no thread for the keyring");
            mailbox_post(*rt.mailbox, Mail{.item = std::move(op)});
        }
    }
}

void secret_deliver(Runtime& rt, const std::shared_ptr<Secret_Op>& op) {
    Secret_Op& o = *op;
    if (o.on_secret.fn) {
        Ev<Secret> ev{Secret{o.service, o.account, {}, o.status, o.error}, o.tag, {}};
        // The value goes to the application's procedure; the copy it was handed is wiped after.
        if (o.kind == Cmd_Kind::Secret_Get) ev.value.value = std::move(o.value);
        // The event is lent to the procedure for this call only: its value is wiped right after,
        // so a procedure that wants to keep the secret must copy or move it out.
        o.on_secret.call(o.on_secret.fn, ev, rt.msgs);
        wipe_bytes(ev.value.value);
    } else if (!o.on_secret.fixed.empty()) {
        rt.msgs.push_back(o.on_secret.fixed);
    }
    wipe_bytes(o.value);
    // Only an op that ran on the worker ends it; one whose thread failed to start had none.
    if (o.on_worker) {
        if (rt.secret.worker.joinable()) rt.secret.worker.join();
        rt.secret.busy = false;
    }
    secret_next(rt);
}

void secrets_shutdown(Runtime& rt) {
    // Dropping the waiting ops wipes their values through the destructor. The running worker is
    // detached, not joined, because it may be held up by a slow service or an open prompt.
    rt.secret.waiting.clear();
    if (rt.secret.worker.joinable()) rt.secret.worker.detach();  // it posts into the closed mailbox
    rt.secret.busy = false;
}

// The status changes along with the value, so a scrubbed Secret no longer reads as Ok with an
// empty value.
void secret_scrub_value(Secret& s) {
    wipe_bytes(s.value);
    s.status = Secret_Status::Not_Found;
}

}  // namespace veska
