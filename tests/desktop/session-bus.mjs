// A private D-Bus session bus for one desktop test: a dbus-daemon of its own whose services folder
// holds the activatable services the test installs. An installed service is not running: the bus
// starts it when a call first names it.
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

/**
 * Starts the bus in `dir`. `services` maps a well-known name to the command line the bus runs to
 * start it. Returns { address, stop() }.
 */
export async function startSessionBus(dir, services = {}) {
  const serviceDir = join(dir, "services");
  mkdirSync(serviceDir, { recursive: true });
  for (const [name, exec] of Object.entries(services)) {
    writeFileSync(join(serviceDir, `${name}.service`), `[D-BUS Service]\nName=${name}\nExec=${exec}\n`);
  }
  const config = join(dir, "session.conf");
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>${serviceDir}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`,
  );
  const proc = spawn("dbus-daemon", [`--config-file=${config}`, "--nofork", "--nopidfile", "--print-address=1"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const address = await new Promise((resolve, reject) => {
    let out = "";
    proc.stdout.on("data", (chunk) => {
      out += chunk;
      const line = out.split("\n");
      if (line.length > 1) resolve(line[0].trim());
    });
    proc.once("exit", (code) => reject(new Error(`dbus-daemon ended (${code}) before it listened`)));
    proc.once("error", reject);
  });
  return {
    address,
    async stop() {
      if (proc.exitCode !== null || proc.signalCode !== null) return;
      const gone = new Promise((resolve) => proc.once("exit", resolve));
      proc.kill();
      await gone;
    },
  };
}

/** Whether `name` has an owner on the bus at `address` (asked with dbus-send). */
export async function nameHasOwner(address, name) {
  const proc = spawn(
    "dbus-send",
    [`--bus=${address}`, "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus.NameHasOwner", `string:${name}`],
    { stdio: ["ignore", "pipe", "inherit"] },
  );
  let out = "";
  proc.stdout.on("data", (chunk) => (out += chunk));
  const code = await new Promise((resolve) => proc.once("exit", resolve));
  if (code !== 0) throw new Error(`dbus-send ended with ${code}`);
  return /boolean true/.test(out);
}
