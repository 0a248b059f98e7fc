// A throwaway hosted backend for one suite: scripts/backend on a fresh cluster folder and a free
// port, stopped and removed afterwards. The gateway comes from the same build as BRINDLE_BINARY.
import { execFile } from "node:child_process";
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const run = promisify(execFile);
const repo = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");

export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

export async function startBackend() {
  const binary = process.env.BRINDLE_BINARY;
  if (!binary) throw new Error("BRINDLE_BINARY must name the brindle executable");
  // /dev/shm rather than $TMPDIR: when run as root the cluster runs as another user, who must be
  // able to reach its folder.
  const buildDir = process.env.BRINDLE_BUILD_DIR ?? resolve(dirname(binary), "..");
  const gateway = join(buildDir, "backend/gateway/brindle-backend");
  if (!existsSync(gateway)) throw new Error(`${gateway} is not built (cmake --build build --target brindle-backend)`);
  const dir = mkdtempSync(join("/dev/shm", "brindle-backend-"));
  chmodSync(dir, 0o755);
  const port = await freePort();
  const env = {
    ...process.env,
    BRINDLE_BACKEND_DIR: dir,
    BRINDLE_BACKEND_PORT: String(port),
    BRINDLE_BUILD_DIR: buildDir,
  };
  const script = join(repo, "scripts/backend");
  let stdout;
  try {
    ({ stdout } = await run(script, ["start"], { env, timeout: 180000 }));
  } catch (error) {
    await run(script, ["stop"], { env }).catch(() => undefined);
    rmSync(dir, { recursive: true, force: true });
    throw error;
  }
  const value = (name) => new RegExp(`^${name}=(.*)$`, "m").exec(stdout)?.[1];
  const url = value("BRINDLE_BACKEND_URL");
  const anonKey = value("BRINDLE_BACKEND_ANON_KEY");
  if (!url || !anonKey) throw new Error(`scripts/backend start did not name the backend: ${stdout}`);
  return {
    url,
    anonKey,
    env: { BRINDLE_BACKEND_URL: url, BRINDLE_BACKEND_ANON_KEY: anonKey },
    /** Mails sent to `to`, newest first: [{ to, subject, text, link }]. */
    async mail(to) {
      // The mailbox holds every account's links: it answers only to the service key.
      const serviceKey = readFileSync(join(dir, "secrets/service_role_key"), "utf8").trim();
      const res = await fetch(`${url}/__dev/mail?to=${encodeURIComponent(to)}`, { headers: { apikey: serviceKey } });
      if (!res.ok) throw new Error(`mailbox answered ${res.status}`);
      return res.json();
    },
    /** Runs SQL on the backend's database as its owner; answers the rows as text lines. */
    async sql(query) {
      const { stdout: out } = await run(script, ["psql", "-tA", "-c", query], { env });
      return out.trim();
    },
    async stop() {
      await run(script, ["stop"], { env }).catch(() => undefined);
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
