"""logind as the greeter asks it: CanPowerOff, CanReboot and CanSuspend answer what the
parameters say ("yes" by default; a name listed in "variant" answers inside a variant),
and PowerOff, Reboot and Suspend are taken and recorded by the mock's call log."""
import dbus

BUS_NAME = "org.freedesktop.login1"
MAIN_OBJ = "/org/freedesktop/login1"
MAIN_IFACE = "org.freedesktop.login1.Manager"
SYSTEM_BUS = True


def load(mock, parameters):
    wrapped = parameters.get("variant", [])
    methods = []
    for name in ("CanPowerOff", "CanReboot", "CanSuspend"):
        answer = parameters.get(name, "yes")
        if name in wrapped:
            methods.append((name, "", "v", "ret = dbus.String(%r, variant_level=1)" % answer))
        else:
            methods.append((name, "", "s", "ret = %r" % answer))
    for name in ("PowerOff", "Reboot", "Suspend"):
        methods.append((name, "b", "", ""))
    mock.AddMethods(MAIN_IFACE, methods)
