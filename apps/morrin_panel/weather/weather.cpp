// The weather: its settings, the worker thread that fetches the forecast with curl, and
// the loop's side that asks and applies.
#include "apps/morrin_panel/weather/weather.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "apps/conf/conf.hpp"
#include "apps/morrin_panel/core/msg.hpp"
#include "sys/spawn/spawn.hpp"
#include "wl/process.hpp"
#include "wl/wl.hpp"

namespace morrin_panel {

namespace {

// Shared with the worker: the address to fetch and the latest result with its number.
struct Worker {
    // Guards the fields below, which the loop and the worker both use.
    std::mutex mu;
    std::condition_variable wake;
    std::string url;
    // `asked` is what the worker waits for, so a request made before it starts waiting is not lost
    // and a stray wake-up does nothing. `started` keeps the loop from starting a second thread.
    bool asked = false, started = false;
    std::optional<panelconf::Weather_Now> result;  // none: the last fetch failed
    // Goes up after a failed fetch as well, so the loop learns of every outcome by comparing it
    // with Weather_State::applied. Both begin at 0, meaning nothing has been fetched yet.
    std::int64_t seq = 0;
};
// Never destroyed: the thread outlives the process's static objects.
Worker& worker() {
    static Worker* shared = new Worker;
    return *shared;
}

// The worker's endless loop. There is one slot for the address, so requests made while curl is
// busy merge and the latest address is fetched next.
void fetch_forever() {
    Worker& w = worker();
    while (true) {
        std::string url;
        {
            std::unique_lock lock(w.mu);
            w.wake.wait(lock, [&] { return w.asked; });
            w.asked = false;
            url = w.url;
        }
        if (url.empty()) continue;
        // No lock while curl runs: curl gives up after 10 s, timeout stops it after 12.
        std::string out =
            wl::tq_popen("timeout -k 3 12 curl -fsS --max-time 10 " + spawn::sh_quote(url) + " 2>/dev/null", 16384,
                         std::chrono::seconds(20));
        // No output, as when curl fails or is stopped, counts as a failed fetch and is not parsed.
        auto now = out.empty() ? std::nullopt : panelconf::weather_parse(out);
        std::lock_guard lock(w.mu);
        // The result and its number change under one lock, so weather_turn can't see a new number
        // with the old result.
        w.result = std::move(now);
        ++w.seq;
    }
}

}  // namespace

void read_weather_conf(Panel& p) {
    p.weather.conf = panelconf::weather_conf_read(config_dir() + "/weather.conf", config_dir() + "/panel.conf");
}

// A wind setting wins over the locale, and a set value other than these two spellings means mph.
bool wx_wind_kmh(const Weather_State& w) {
    if (w.conf.wind) return *w.conf.wind == "km/h" || *w.conf.wind == "kmh";
    return panelconf::locale_wind_kmh();
}

std::string wx_url(const Weather_State& w) {
    return panelconf::weather_base() +
           panelconf::weather_query(w.conf.lat, w.conf.lon, wx_wind_kmh(w), w.conf.fahrenheit);
}

std::string_view wx_label(int code) {
    // Comes before the shared table so that both hail codes get this wording.
    if (code == 96 || code == 99) return "Thunderstorm + hail";
    std::string_view l = panelconf::weather_label(code);
    return l.empty() ? "—" : l;
}

// `day` matters only for clear or partly cloudy skies and showers (0 to 2, 80 to 82). Code 3 and
// unknown codes fall to the plain cloud.
std::string_view wx_glyph(int code, bool day) {
    switch (code) {
        case 0:
        case 1:
            return day ? "\uf185" : "\uf186";
        case 2:
            return day ? "\uf6c4" : "\uf6c3";
        case 45:
        case 48:
            return "\uf75f";
        case 51:
        case 53:
        case 55:
        case 56:
        case 57:
            return "\uf73d";
        case 61:
        case 63:
        case 65:
        case 66:
        case 67:
            return "\uf740";
        case 71:
        case 73:
        case 75:
        case 77:
        case 85:
        case 86:
            return "\uf2dc";
        case 80:
        case 81:
        case 82:
            return day ? "\uf743" : "\uf73c";
        case 95:
        case 96:
        case 99:
            return "\uf76c";
        default:
            return "\uf0c2";
    }
}

std::string wx_day_name(const panelconf::Weather_Day& d) {
    // The weekday check has to come first: sscanf alone would accept "2025-6-2", which must be
    // shown as it stands.
    if (d.weekday >= 0) {
        int y = 0, m = 0, day = 0;
        if (std::sscanf(d.date.c_str(), "%4d-%2d-%2d", &y, &m, &day) == 3)
            if (std::string name = wl::tq_wday_name_ymd(y, m, day); !name.empty()) return name;
    }
    return d.date;
}

void weather_turn(Panel& p, std::int64_t now) {
    Weather_State& wx = p.weather;
    if (!wx.conf.on) return;
    Worker& w = worker();
    {
        std::lock_guard lock(w.mu);
        // If several results came in between two turns, only the latest is applied.
        if (w.seq != wx.applied) {
            wx.applied = w.seq;
            if (w.result) {
                wx.have = true;
                wx.now = *w.result;
                // %l pads the hour with a space, so " 9:05 AM" is trimmed to "9:05 AM".
                wx.updated = std::string(conf::trim(wl::tq_strftime(p.clock_24h ? "%H:%M" : "%l:%M %p")));
            }
            // Set for a failure too, so the next regular try is again 30 minutes away.
            wx.fetch_ms = now;
            p.dirty = true;
        }
    }
    // Zero means due at once: either nothing has been fetched yet or the pop-up was just opened.
    bool due = wx.fetch_ms == 0 || now - wx.fetch_ms > 1800000;
    // While a first fetch is running it stays due on each turn; the minute since req_ms keeps
    // those turns from asking again.
    if (!due || now - wx.req_ms <= 60000 || wx.conf.lat.empty() || wx.conf.lon.empty()) return;
    wx.req_ms = now;
    std::lock_guard lock(w.mu);
    // The thread starts with the first real request, so a panel with the weather off or no
    // location set has none.
    if (!w.started) {
        w.started = true;
        std::thread(fetch_forever).detach();
    }
    w.url = wx_url(wx);
    w.asked = true;
    w.wake.notify_one();
}

bool weather_update(Panel& p, const Msg& m) {
    switch (m.kind) {
        case Kind::Weather_Open:
            p.weather.open = !p.weather.open;
            if (p.weather.open) {
                close_popups(p, Popup::Weather);
                p.weather.x = -1;
                // Makes the next weather_turn ask again, provided the last request is more than a
                // minute old.
                p.weather.fetch_ms = 0;
            }
            return true;
        case Kind::Weather_Settings:
            wl::spawn("tanvo-settings --page=panel");
            p.weather.open = false;
            return true;
        default:
            return false;
    }
}

}  // namespace morrin_panel
