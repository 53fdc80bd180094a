"""A stand-in for AccountsService, as a dbusmock template.

One user, named by the parameters "user" (login name), "uid" and "name" (real name),
whose object takes SetRealName and SetIconFile into its RealName and IconFile. Every call
stays in the mock's call list (org.freedesktop.DBus.Mock.GetMethodCalls). The parameter
"refuse" makes SetIconFile fail as a daemon that doesn't take the file would.
"""

import dbus

BUS_NAME = "org.freedesktop.Accounts"
MAIN_OBJ = "/org/freedesktop/Accounts"
MAIN_IFACE = "org.freedesktop.Accounts"
SYSTEM_BUS = True

USER_IFACE = "org.freedesktop.Accounts.User"


def load(mock, parameters):
    user = parameters.get("user", "tester")
    uid = int(parameters.get("uid", 1000))
    path = "/org/freedesktop/Accounts/User%d" % uid
    refuse = bool(parameters.get("refuse", False))
    icon = ('raise dbus.exceptions.DBusException("the file was refused", '
            'name="org.freedesktop.Accounts.Error.Failed")' if refuse
            else 'self.Set("%s", "IconFile", args[0])' % USER_IFACE)
    mock.AddObject(path, USER_IFACE,
                   {"UserName": user, "Uid": dbus.UInt64(uid), "RealName": parameters.get("name", ""),
                    "IconFile": ""},
                   [("SetRealName", "s", "", 'self.Set("%s", "RealName", args[0])' % USER_IFACE),
                    ("SetIconFile", "s", "", icon)])
    mock.AddMethods(MAIN_IFACE, [
        ("FindUserByName", "s", "o",
         'if args[0] != %r:\n'
         '    raise dbus.exceptions.DBusException("no such user", name="org.freedesktop.Accounts.Error.Failed")\n'
         'ret = dbus.ObjectPath(%r)' % (user, path)),
    ])
