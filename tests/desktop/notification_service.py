#!/usr/bin/python3
# A small org.freedesktop.Notifications service for the desktop tests, started by the session bus
# on demand (an activatable .service file names it). Every call is appended to the file named by
# argv[1], one JSON object a line: {"started": true} first, then {"method", "app", "summary",
# "body", "hints", "timeout"} for each Notify.
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


def record(entry):
    with open(sys.argv[1], "a", encoding="utf-8") as out:
        out.write(json.dumps(entry, ensure_ascii=False) + "\n")


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.last_id = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces_id, icon, summary, body, actions, hints, timeout):
        self.last_id += 1
        record({
            "method": "Notify",
            "app": str(app),
            "summary": str(summary),
            "body": str(body),
            "hints": {str(k): int(v) if isinstance(v, (dbus.Byte, dbus.Int32, dbus.UInt32)) else str(v)
                      for k, v in hints.items()},
            "timeout": int(timeout),
        })
        return dbus.UInt32(self.last_id)

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("brindle-test-notifications", "brindle", "1.0", "1.2")

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        pass


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = Notifications(bus)
    # The name last: the bus holds the caller's message until the name is owned.
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    record({"started": True})
    loop = GLib.MainLoop()
    bus.add_signal_receiver(loop.quit, signal_name="Disconnected", dbus_interface="org.freedesktop.DBus.Local")
    loop.run()
    del service, name


if __name__ == "__main__":
    main()
