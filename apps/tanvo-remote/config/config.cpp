#include "apps/tanvo-remote/config/config.hpp"

#include <winpr/string.h>

#include <cstdlib>

#include "apps/conf/conf.hpp"

namespace remote {

std::optional<std::string> process_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

namespace {
std::string non_empty(Env env, const char* name) {
    auto v = env(name);
    return v ? *v : std::string{};
}
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
bool starts_with_word(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if ((text[i] | 0x20) != word[i]) return false;
    return true;
}
}  // namespace

std::expected<Paths, Paths_Error> paths_from(Env env) {
    std::string home = non_empty(env, "HOME");
    if (home.empty()) return std::unexpected(Paths_Error::No_Home);
    Paths p;
    std::string xdg = non_empty(env, "XDG_CONFIG_HOME");
    p.config = (xdg.empty() ? home + "/.config" : xdg) + "/tanvo";
    p.remote = p.config + "/remote";
    p.conf = p.config + "/remote.conf";
    p.runtime = non_empty(env, "XDG_RUNTIME_DIR");
    if (!p.runtime.empty()) {
        p.session = p.runtime + "/tanvo-remote.session";
        p.socket = p.runtime + "/tanvo-remote.sock";
        p.fleet = p.runtime + "/tanvo-remote.fleet";
    }
    p.log = home + "/.cache/tanvo/remote.log";
    return p;
}

Auth parse_auth(std::string_view text) {
    Auth a;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with("user=")) {
            a.user = std::string(line.substr(5, 63));
        } else if (line.starts_with("nthash=")) {
            std::string_view v = line.substr(7);
            if (v.size() < 32) continue;
            bool ok = true;
            for (std::size_t i = 0; i < 32; ++i) ok = ok && is_hex(v[i]);
            if (!ok) continue;
            Nt_Hash h{};
            for (std::size_t i = 0; i < 16; ++i)
                h[i] = static_cast<std::uint8_t>(hex_value(v[2 * i]) << 4 | hex_value(v[2 * i + 1]));
            a.hash = h;
        }
    }
    return a;
}

std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::string format_auth(std::string_view user, const Nt_Hash& hash) {
    return "user=" + std::string(user) + "\nnthash=" + hex(hash) + "\n";
}

Nt_Hash md4(std::span<const std::uint8_t> msg) {
    std::uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    auto rotl = [](std::uint32_t x, int s) { return x << s | x >> (32 - s); };
    auto block = [&](const std::uint8_t* p) {
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = std::uint32_t(p[4 * i]) | std::uint32_t(p[4 * i + 1]) << 8 | std::uint32_t(p[4 * i + 2]) << 16 |
                   std::uint32_t(p[4 * i + 3]) << 24;
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        static constexpr int r1[4] = {3, 7, 11, 19}, r2[4] = {3, 5, 9, 13}, r3[4] = {3, 9, 11, 15};
        static constexpr int o2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
        static constexpr int o3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
        for (int i = 0; i < 16; ++i) {
            std::uint32_t f = (b & c) | (~b & d);
            std::uint32_t t = rotl(a + f + x[i], r1[i % 4]);
            a = d, d = c, c = b, b = t;
        }
        for (int i = 0; i < 16; ++i) {
            std::uint32_t g = (b & c) | (b & d) | (c & d);
            std::uint32_t t = rotl(a + g + x[o2[i]] + 0x5a827999u, r2[i % 4]);
            a = d, d = c, c = b, b = t;
        }
        for (int i = 0; i < 16; ++i) {
            std::uint32_t k = b ^ c ^ d;
            std::uint32_t t = rotl(a + k + x[o3[i]] + 0x6ed9eba1u, r3[i % 4]);
            a = d, d = c, c = b, b = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d;
        volatile std::uint32_t* wipe = x;
        for (int i = 0; i < 16; ++i) wipe[i] = 0;
    };
    std::size_t n = msg.size();
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) block(msg.data() + i);
    std::uint8_t tail[128] = {};
    std::size_t rest = n - i;
    for (std::size_t k = 0; k < rest; ++k) tail[k] = msg[i + k];
    tail[rest] = 0x80;
    std::size_t total = rest + 9 <= 64 ? 64 : 128;
    std::uint64_t bits = static_cast<std::uint64_t>(n) * 8;
    for (int k = 0; k < 8; ++k) tail[total - 8 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
    block(tail);
    if (total == 128) block(tail + 64);
    volatile std::uint8_t* wipe = tail;
    for (std::size_t k = 0; k < sizeof tail; ++k) wipe[k] = 0;
    Nt_Hash out{};
    for (int k = 0; k < 16; ++k) out[k] = static_cast<std::uint8_t>(h[k / 4] >> (8 * (k % 4)));
    return out;
}

std::optional<Nt_Hash> nt_hash(std::string_view password) {
    // Into a buffer of our own that is wiped after: no copy of the password is left behind.
    std::array<WCHAR, 512> wide{};
    std::optional<Nt_Hash> out;
    if (password.size() < wide.size()) {
        SSIZE_T n = password.empty() ? 0 : ConvertUtf8NToWChar(password.data(), password.size(), wide.data(), wide.size());
        if (n >= 0)
            out = md4({reinterpret_cast<const std::uint8_t*>(wide.data()), static_cast<std::size_t>(n) * sizeof(WCHAR)});
    }
    volatile WCHAR* w = wide.data();
    for (std::size_t i = 0; i < wide.size(); ++i) w[i] = 0;
    return out;
}

Options parse_options(std::span<const std::string_view> args) {
    Options o;
    if (!args.empty() && args[0] == "--set-password") {
        o.mode = Mode::Set_Password;
        if (args.size() > 1) o.set_password_user = std::string(args[1].substr(0, 63));
        return o;
    }
    if (!args.empty() && args[0] == "--autostart") o.mode = Mode::Autostart;
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "--hub") {
            o.hub = std::string(args[i + 1]);
        } else if (args[i] == "--port") {
            auto n = conf::whole_number(args[i + 1]);
            if (n && *n >= 1 && *n <= 65535) o.port = static_cast<int>(*n);
        }
    }
    return o;
}

Hub_Address split_hub(std::string_view hub) {
    std::size_t colon = hub.find(':');
    if (colon != std::string_view::npos && colon != 0 && hub.find(':', colon + 1) == std::string_view::npos)
        return {std::string(hub.substr(0, std::min<std::size_t>(colon, 255))), std::string(hub.substr(colon + 1))};
    return {std::string(hub.substr(0, 255)), "7001"};
}

std::optional<int> quality_to_maxh(std::string_view v) {
    v = conf::trim(v);
    if (v.size() == 4 && (starts_with_word(v, "high"))) return 0;
    if (v.size() == 6 && starts_with_word(v, "native")) return 0;
    if ((v.size() == 8 && starts_with_word(v, "balanced")) || (v.size() == 6 && starts_with_word(v, "medium")))
        return 1080;
    if ((v.size() == 4 && starts_with_word(v, "fast")) || (v.size() == 3 && starts_with_word(v, "low"))) return 720;
    long long n = 0;
    std::size_t i = 0;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9' && n < 1'000'000) n = n * 10 + (v[i++] - '0');
    if (i == 0 || n <= 0) return std::nullopt;
    return static_cast<int>(std::min<long long>(n, 1'000'000));
}

Settings read_settings(const std::string& conf_path) {
    Settings s;
    conf::Settings all = conf::read_all(conf_path);
    auto flag = [&](const char* key) -> std::optional<bool> {
        auto it = all.find(key);
        if (it == all.end()) return std::nullopt;
        return conf::boolean(it->second);
    };
    s.enabled = flag("enabled").value_or(false);
    s.unattended = flag("unattended").value_or(false);
    s.fleet_unattended = flag("fleet_unattended");
    if (auto it = all.find("quality"); it != all.end()) s.quality_maxh = quality_to_maxh(it->second).value_or(0);
    if (auto it = all.find("output"); it != all.end()) s.output = it->second;
    return s;
}

int resolve_maxh(Env env, const Settings& settings) {
    std::string maxh = non_empty(env, "ZVO_MAXH");
    if (!maxh.empty()) {
        long long n = 0;
        std::size_t i = 0;
        while (i < maxh.size() && maxh[i] >= '0' && maxh[i] <= '9' && n < 1'000'000) n = n * 10 + (maxh[i++] - '0');
        return static_cast<int>(std::min<long long>(n, 1'000'000));
    }
    if (auto q = quality_to_maxh(non_empty(env, "ZVO_QUALITY"))) return *q;
    return settings.quality_maxh;
}

Size encoded_size(Size screen, int maxh) {
    if (maxh <= 0 || maxh >= screen.h || screen.h <= 0) return screen;
    long long w = static_cast<long long>(screen.w) * maxh / screen.h;
    w &= ~1LL;
    return {static_cast<int>(std::max<long long>(w, 2)), maxh};
}

std::string safe_host(std::string_view name, std::size_t max) {
    std::string s;
    for (char c : name) {
        if (s.size() >= max) break;
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_';
        if (keep) s += c;
    }
    return s.empty() ? "a remote client" : s;
}

}  // namespace remote
