// The Devices pane's Bluetooth: the shell services daemon's Bluetooth state read every two
// seconds while the pane is shown, and each request sent in a job of its own. A request
// names its device by address, so a list that changed between the view and the click
// cannot turn it to another device.
#include <algorithm>
#include <cstring>

#include "apps/shellipc/shellipc.hpp"
#include "apps/veska_settings/settings.hpp"
#include "ostel/ucd/ucd.hpp"

namespace veska_settings {

namespace {

// Shows the daemon's Bluetooth state and turns clicks into requests to it. `bt_start` begins a
// chain in which each `Bt_Poll` starts a read job and schedules the next poll; the job posts a
// `Bt_Read` that replaces the snapshot in `Devices_Pane::bt`. A raised generation makes polls and
// readings of an earlier visit void, and `bt_reading` keeps a second read from starting while one
// is out. Requests run in their own jobs and report nothing back: their effect shows in a later
// reading.
enum class Bt_Request_Kind : std::uint8_t { Power, Scan, Connect, Disconnect, Pair, Remove };

// `on` counts for Power and Scan only, `address` for the four kinds that act on a device.
struct Bt_Request {
    Bt_Request_Kind kind = Bt_Request_Kind::Power;
    bool on = false;
    std::string address;
};

void bt_ask_job(veska::Job& job) {
    auto r = job_input<Bt_Request>(job);
    if (!r) return;
    using K = Bt_Request_Kind;
    switch (r->kind) {
        case K::Power:
            shellipc::call(btipc::interface, "SetPowered", {dbus::Value(r->on)});
            break;
        case K::Scan:
            shellipc::call(btipc::interface, r->on ? "StartDiscovery" : "StopDiscovery");
            break;
        case K::Connect:
        case K::Disconnect:
        case K::Pair:
        case K::Remove: {
            // Indexed by the enum's value, with blanks for Power and Scan, which have their own
            // cases. Reordering `Bt_Request_Kind` would send the wrong method.
            static constexpr std::string_view names[] = {"", "", "Connect", "Disconnect", "Pair", "Remove"};
            shellipc::call(btipc::interface, names[std::size_t(r->kind)], {dbus::Value(r->address)});
            break;
        }
    }
}

Cmd bt_ask(Bt_Request_Kind kind, bool on, std::string address = {}) {
    return veska::job<Msg>(bt_ask_job, Bt_Request{kind, on, std::move(address)}, {});
}

// The device of the current snapshot with this address and pairing.
const btipc::Device* bt_find(const Devices_Pane& d, std::string_view address, bool paired) {
    // Empty stands for a closed question or an address too long for the message, and must not
    // match a device.
    if (address.empty()) return nullptr;
    for (const btipc::Device& dev : d.bt.devices)
        if (dev.address == address && dev.paired == paired) return &dev;
    return nullptr;
}

}  // namespace

Bt_Address bt_address(std::string_view address) {
    // The array starts zeroed, so an address of up to 23 bytes stays terminated after the copy.
    Bt_Address a;
    // An address that does not fit names no device: it stays empty rather than cut.
    if (address.size() < sizeof a.text) std::memcpy(a.text, address.data(), address.size());
    return a;
}

// Either way the generation goes up, which ends the poll chain of an earlier visit. If a read is
// still out, its result will be dropped as outdated but frees `bt_reading`, and a later poll
// starts a fresh one.
Cmd bt_start(State& s) {
    Devices_Pane& d = s.devices;
    // A read still out (a daemon that does not answer) is not joined by another.
    if (d.bt_reading) return veska::delay<Msg>(bt_every_ms, Msg{Bt_Poll{++d.bt_gen}});
    d.bt_reading = true;
    return read_and_poll<Bt_Poll>(d.bt_gen, bt_read_job, bt_every_ms);
}

void bt_read_job(veska::Job& job) {
    // With no answer the empty state is posted all the same, because the message is what clears
    // `bt_reading`.
    btipc::Bt bt;
    if (auto props = shellipc::get_all(btipc::interface)) bt = btipc::read(*props);
    veska::job_post(job, Msg{Bt_Read{carry(std::move(bt)), job_gen(job)}});
}

std::vector<btipc::Device> bt_sorted(const Devices_Pane& d, bool paired) {
    std::vector<btipc::Device> out;
    for (const btipc::Device& dev : d.bt.devices) {
        if (dev.paired != paired) continue;
        // Nearby devices without a name are left out of the list to add from; a paired one is kept
        // even when nameless.
        if (!paired && ostel::ucd::trim_white_space(dev.name).empty()) continue;
        out.push_back(dev);
    }
    std::ranges::stable_sort(out, [](const btipc::Device& a, const btipc::Device& b) {
        if (a.connected != b.connected) return a.connected;
        return a.name < b.name;
    });
    return out;
}

Cmd bt_update(State& s, Msg& m) {
    Devices_Pane& d = s.devices;
    using K = Bt_Request_Kind;
    switch (m.kind()) {
        case Msg_Kind::Bt_Read: {
            auto r = std::get<Bt_Read>(m);
            // Cleared before the generation is looked at: an outdated reading also means its job
            // is over, and polls would otherwise never read again.
            d.bt_reading = false;
            auto snap = take_carried<btipc::Bt>(r.snap);
            if (r.gen != d.bt_gen || !snap) return {};  // a reading of an earlier visit
            d.bt = std::move(*snap);
            // The busy mark ends once a reading shows that device connected.
            for (const btipc::Device& dev : d.bt.devices)
                if (dev.connected && !d.bt_busy.empty() && dev.address == d.bt_busy) d.bt_busy.clear();
            return {};
        }
        case Msg_Kind::Bt_Poll: {
            int gen = std::get<Bt_Poll>(m).gen;
            // Returning without a new delay is what stops the polling after the pane is left or
            // entered anew.
            if (gen != d.bt_gen || s.pane != Pane::Devices) return {};
            // Discovery is asked for again on each poll while the dialog is open, so it resumes if
            // it ended in between.
            Cmd scan = d.bt_adding ? bt_ask(K::Scan, true) : Cmd{};
            Cmd read;
            if (!d.bt_reading) {
                d.bt_reading = true;
                read = veska::job<Msg>(bt_read_job, gen_data(gen), {});
            }
            Cmd next = veska::delay<Msg>(bt_every_ms, Msg{Bt_Poll{gen}});
            Cmd all{veska::Cmd_Core(veska::Cmd_Kind::Batch)};
            // Only commands that do something join the batch; the next poll is always among them,
            // even when the read is skipped.
            for (Cmd* c : {&scan, &read, &next})
                if (c->core.kind != veska::Cmd_Kind::None) all.core.cmds.push_back(std::move(c->core));
            return all;
        }
        case Msg_Kind::Bt_Power: {
            bool on = std::get<Bt_Power>(m).on;
            // The switch moves at once; the next reading puts the daemon's real state in its
            // place.
            d.bt.powered = on;
            return bt_ask(K::Power, on);
        }
        case Msg_Kind::Bt_Add: {
            bool open = std::get<Bt_Add>(m).open;
            d.bt_adding = open;
            return bt_ask(K::Scan, open);
        }
        case Msg_Kind::Bt_Device: {
            auto b = std::get<Bt_Device>(m);
            // Looked up again in the present snapshot: a device that is gone or no longer paired
            // gets no request.
            const btipc::Device* dev = bt_find(d, bt_address_text(b.address), true);
            if (!dev) return {};
            if (b.on) d.bt_busy = dev->address;
            return bt_ask(b.on ? K::Connect : K::Disconnect, false, dev->address);
        }
        case Msg_Kind::Bt_Pair: {
            const btipc::Device* dev = bt_find(d, bt_address_text(std::get<Bt_Pair>(m).address), false);
            if (!dev) return {};
            d.bt_busy = dev->address;
            // Cleared along with the stop request, or the next poll would start discovery again
            // during the pairing.
            d.bt_adding = false;
            return veska::batch(bt_ask(K::Pair, false, dev->address), bt_ask(K::Scan, false));
        }
        case Msg_Kind::Bt_Forget: {
            // An empty or unknown address finds nothing, which clears both fields and so closes
            // the question.
            const btipc::Device* dev = bt_find(d, bt_address_text(std::get<Bt_Forget>(m).address), true);
            d.bt_forget = dev ? dev->address : std::string();
            d.bt_forget_name = dev ? dev->name : std::string();
            return {};
        }
        case Msg_Kind::Bt_Forget_Do: {
            if (d.bt_forget.empty()) return {};
            // The address is taken out before the question is closed, and the explicit clear is
            // needed because a moved-from string has no promised content.
            std::string address = std::move(d.bt_forget);
            d.bt_forget.clear();
            d.bt_forget_name.clear();
            return bt_ask(K::Remove, false, std::move(address));
        }
        default:
            return {};
    }
}

}  // namespace veska_settings
