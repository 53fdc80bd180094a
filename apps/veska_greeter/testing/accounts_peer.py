"""AccountsService as the greeter asks it: ListCachedUsers lists one object per entry of
the parameter "users", each a dictionary of org.freedesktop.Accounts.User properties
(UserName, RealName, IconFile, Session, XSession, LoginTime, SystemAccount, Locked)."""
import dbus

BUS_NAME = "org.freedesktop.Accounts"
MAIN_OBJ = "/org/freedesktop/Accounts"
MAIN_IFACE = "org.freedesktop.Accounts"
SYSTEM_BUS = True

USER_IFACE = "org.freedesktop.Accounts.User"


def typed(name, value):
    if name == "LoginTime":
        return dbus.Int64(value)
    if name in ("SystemAccount", "Locked"):
        return dbus.Boolean(value)
    return dbus.String(value)


def load(mock, parameters):
    paths = []
    for i, user in enumerate(parameters.get("users", [])):
        path = "/org/freedesktop/Accounts/User%d" % (1000 + i)
        mock.AddObject(path, USER_IFACE, {k: typed(k, v) for k, v in user.items()}, [])
        paths.append(dbus.ObjectPath(path))
    answer = parameters.get("answer", "list")
    if answer == "list":
        mock.AddMethod(MAIN_IFACE, "ListCachedUsers", "", "ao", "ret = %r" % [str(p) for p in paths])
    elif answer == "string":
        mock.AddMethod(MAIN_IFACE, "ListCachedUsers", "", "s", "ret = 'no'")
