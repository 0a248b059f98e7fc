// The device a row came from, as the core's user-agent parser describes it.
import type { DeviceInfo } from "./profile-bridge";

export function DeviceLine({ device }: { device?: DeviceInfo | null }) {
  if (!device) return null;
  return (
    <p className="text-xs text-muted-foreground">
      {device.device_name} · {device.browser} · {device.os}
    </p>
  );
}
