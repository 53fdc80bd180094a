"""A stand-in for NetworkManager's settings interface, as a dbusmock template.

Saved connections carry their settings, the secrets NetworkManager keeps for them (or
an error GetSecrets answers with), and their Flags and Filename. The "scene" parameter
picks the saved connections; "none" starts empty. AddConnection keeps what it is given,
so GetSettings and GetSecrets of the new connection hand it back.
"""

import dbus
import dbusmock

BUS_NAME = "org.freedesktop.NetworkManager"
MAIN_OBJ = "/org/freedesktop/NetworkManager"
MAIN_IFACE = "org.freedesktop.NetworkManager"
SYSTEM_BUS = True

SETTINGS_OBJ = "/org/freedesktop/NetworkManager/Settings"
SETTINGS_IFACE = "org.freedesktop.NetworkManager.Settings"
CONN_IFACE = "org.freedesktop.NetworkManager.Settings.Connection"

U = dbus.UInt32


def sv(d):
    return dbus.Dictionary(d, signature="sv")


def wifi(ident, uuid, ssid, psk_flags, mac=b"\x01\x02\x03\x04\x05\x06"):
    return {
        "connection": sv({"id": ident, "uuid": uuid, "type": "802-11-wireless", "interface-name": "wlan0"}),
        "802-11-wireless": sv({"ssid": dbus.ByteArray(ssid), "mac-address": dbus.ByteArray(mac),
                               "seen-bssids": dbus.Array(["aa:bb:cc:dd:ee:ff"], signature="s")}),
        "802-11-wireless-security": sv({"key-mgmt": "wpa-psk", "psk-flags": U(psk_flags)}),
        "ipv4": sv({"method": "auto", "address-data": dbus.Array([], signature="a{sv}")}),
    }


def scene_connections(scene):
    home = wifi("Home", "11111111-1111-1111-1111-111111111111", b"HomeNet", 0)
    cafe = wifi("Cafe", "22222222-2222-2222-2222-222222222222", b"CafeNet", 1)
    refused = wifi("Office Wi-Fi", "33333333-3333-3333-3333-333333333333", b"OfficeNet", 0)
    wg = {
        "connection": sv({"id": "wg0", "uuid": "44444444-4444-4444-4444-444444444444", "type": "wireguard",
                          "interface-name": "wg0"}),
        "wireguard": sv({"private-key-flags": U(0), "listen-port": U(51820),
                         "peers": dbus.Array([
                             sv({"public-key": "PEER-A", "preshared-key-flags": U(0),
                                 "allowed-ips": dbus.Array(["10.0.0.0/24"], signature="s")}),
                             sv({"public-key": "PEER-B", "preshared-key-flags": U(1)}),
                         ], signature="a{sv}")}),
        "ipv4": sv({"method": "manual", "addresses": dbus.Array([dbus.Array([U(167772161), U(24), U(0)],
                                                                            signature="u")], signature="au")}),
    }
    vpn = {
        "connection": sv({"id": "Office", "uuid": "55555555-5555-5555-5555-555555555555", "type": "vpn"}),
        "vpn": sv({"service-type": "org.freedesktop.NetworkManager.openvpn",
                   "data": dbus.Dictionary({"password-flags": "0", "cert-pass-flags": "1", "remote": "vpn.example"},
                                           signature="ss"),
                   "secrets": dbus.Dictionary({"password": "", "cert-pass": ""}, signature="ss")}),
    }
    wired = {
        "connection": sv({"id": "Wired 802.1X", "uuid": "66666666-6666-6666-6666-666666666666",
                          "type": "802-3-ethernet", "interface-name": "eth0"}),
        "802-3-ethernet": sv({"mac-address": dbus.ByteArray(b"\x0a\x0b\x0c\x0d\x0e\x0f")}),
        "802-1x": sv({"eap": dbus.Array(["peap"], signature="s"), "identity": "ann", "password-flags": U(0)}),
    }
    plain = {"connection": sv({"id": "Wired", "uuid": "77777777-7777-7777-7777-777777777777",
                               "type": "802-3-ethernet"}), "802-3-ethernet": sv({})}
    volatile = wifi("Hotspot", "88888888-8888-8888-8888-888888888888", b"Spot", 0)
    runtime = wifi("Guest", "99999999-9999-9999-9999-999999999999", b"GuestNet", 0)
    if scene == "export":
        return [
            (home, {"802-11-wireless-security": {"802-11-wireless-security": sv({"psk": "home-psk"})}}, 0, "/etc/nm/Home"),
            (cafe, {"802-11-wireless-security": "NoSecrets"}, 0, "/etc/nm/Cafe"),
            (refused, {"802-11-wireless-security": "AccessDenied"}, 0, "/etc/nm/Office"),
            (wg, {"wireguard": {"wireguard": sv({"private-key": "WG-PRIVATE", "peers": dbus.Array([
                sv({"public-key": "PEER-A", "preshared-key": "PSK-A"}),
                sv({"public-key": "PEER-B", "preshared-key": "PSK-B"}),
            ], signature="a{sv}")})}}, 0, "/etc/nm/wg0"),
            (vpn, {"vpn": {"vpn": sv({"secrets": dbus.Dictionary({"password": "vpn-pass", "cert-pass": "cert"},
                                                                 signature="ss")})}}, 0, "/etc/nm/Office"),
            (wired, {"802-1x": {"802-1x": sv({"password": "eap-pass"})}}, 0, "/etc/nm/Wired"),
            (plain, {}, 0, "/etc/nm/Wired"),
            (volatile, {}, 0x4, "/etc/nm/Hotspot"),
            (runtime, {}, 0, "/run/nm/Guest"),
        ]
    if scene == "refusing":
        return [(refused, {"802-11-wireless-security": "AccessDenied"}, 0, "/etc/nm/Office")]
    if scene == "here":
        # A fresh installation that already knows one network by another name.
        return [(wifi("HomeNet 2", "aaaaaaaa-0000-0000-0000-000000000000", b"HomeNet", 0), {}, 0, "/etc/nm/x")]
    return []


def add_connection(mock, settings, secrets, flags, filename):
    settings_obj = dbusmock.get_object(SETTINGS_OBJ)
    paths = settings_obj.Get(SETTINGS_IFACE, "Connections")
    path = "%s/%d" % (SETTINGS_OBJ, len(paths) + 1)
    mock.AddObject(path, CONN_IFACE, {"Flags": U(flags), "Filename": filename}, [
        ("GetSettings", "", "a{sa{sv}}", "ret = self.saved_settings"),
        ("GetSecrets", "s", "a{sa{sv}}", "ret = self.answer_secrets(args[0])"),
    ])
    obj = dbusmock.get_object(path)
    obj.saved_settings = settings
    obj.saved_secrets = secrets

    def answer_secrets(setting):
        got = obj.saved_secrets.get(setting)
        if got == "NoSecrets":
            raise dbus.exceptions.DBusException("No agents were available for this request.",
                                                name="org.freedesktop.NetworkManager.AgentManager.NoSecrets")
        if got == "AccessDenied":
            raise dbus.exceptions.DBusException("Not allowed.", name="org.freedesktop.NetworkManager.PermissionDenied")
        return got if got is not None else {}

    obj.answer_secrets = answer_secrets
    settings_obj.Set(SETTINGS_IFACE, "Connections", dbus.Array(list(paths) + [dbus.ObjectPath(path)], signature="o"))
    return path


def load(mock, parameters):
    mock.AddObject(SETTINGS_OBJ, SETTINGS_IFACE, {"Connections": dbus.Array([], signature="o")}, [
        ("ListConnections", "", "ao", "ret = self.Get('%s', 'Connections')" % SETTINGS_IFACE),
        ("AddConnection", "a{sa{sv}}", "o", "ret = self.add_from_restore(args[0])"),
    ])
    settings_obj = dbusmock.get_object(SETTINGS_OBJ)
    refuse = parameters.get("refuse", "")

    def add_from_restore(settings):
        ident = str(settings["connection"].get("id", ""))
        if refuse and ident == refuse:
            raise dbus.exceptions.DBusException("The connection was not valid: bad key.",
                                                name="org.freedesktop.NetworkManager.Settings.InvalidConnection")
        secrets = {}
        for name, keys in settings.items():
            secrets[name] = {name: keys}
        return add_connection(mock, settings, secrets, 0, "/etc/nm/added")

    settings_obj.add_from_restore = add_from_restore
    for settings, secrets, flags, filename in scene_connections(parameters.get("scene", "none")):
        add_connection(mock, settings, secrets, flags, filename)
