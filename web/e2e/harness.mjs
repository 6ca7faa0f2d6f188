// Drives the built page in Debian's Chromium against the real core: the page is served by Vite's
// preview server on 127.0.0.1 under the app's content security policy, and its desktop bridge is
// forwarded to reelhold-headless over that program's JSON-lines pipes.
//
//   npm run e2e       (builds the page, then runs every e2e/*.test.mjs; screenshots go to
//                      e2e/artifacts/). REELHOLD_HEADLESS and REELHOLD_APP name other builds.
import { execFile, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";
import { preview } from "vite";

const webDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const repoDir = path.resolve(webDir, "..");

const appId = "com.tarnfield.reelhold";

export const artifactsDir = path.join(webDir, "e2e", "artifacts");

export const headlessPath =
  process.env.REELHOLD_HEADLESS ??
  path.join(repoDir, "build", "default", "bin", "reelhold-headless");

// The policy the desktop shell sends with the page.
const contentSecurityPolicy =
  "default-src 'self'; img-src 'self' https: data:; style-src 'self' 'unsafe-inline'; " +
  "script-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'none'; " +
  "form-action 'none'; frame-src 'none'";

export function tempDir(prefix) {
  return mkdtempSync(path.join(tmpdir(), prefix));
}

/** Lines of a child's output, one callback per line. */
function onLines(stream, callback) {
  readline.createInterface({ input: stream }).on("line", callback);
}

function exited(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.once("exit", () => resolve());
  });
}

/**
 * The project's test media (ffmpeg-made, DASH at several heights, a two-video playlist page) on a
 * loopback server, plus a page of our own around the DASH manifest.
 */
export async function startMediaServer() {
  const folder = path.join(tmpdir(), "reelhold-e2e-media");
  const script = `
import os, sys
sys.path.insert(0, ${JSON.stringify(path.join(repoDir, "tests", "support"))})
import media_server
folder = media_server.make_media(${JSON.stringify(folder)})
with open(os.path.join(folder, "walk.html"), "w") as f:
    f.write('<!doctype html><html><head><title>Mountain Walk</title></head><body>'
            '<video controls><source src="dash/manifest.mpd" type="application/dash+xml"></video>'
            '</body></html>')
with media_server.Server(folder) as server:
    print(server.base, flush=True)
    sys.stdin.read()
`;
  const child = spawn("python3", ["-c", script], { stdio: ["pipe", "pipe", "inherit"] });
  const base = await new Promise((resolve, reject) => {
    onLines(child.stdout, resolve);
    child.once("exit", (code) => reject(new Error(`media server ended (${code})`)));
  });
  return {
    base,
    folder,
    url: (p) => base + p,
    async stop() {
      child.stdin.end();
      await exited(child);
    },
  };
}

/** A certificate authority made for one run and a certificate for 127.0.0.1 signed by it. */
async function makeTestCa(folder) {
  const script = `
import sys
sys.path.insert(0, ${JSON.stringify(path.join(repoDir, "tests", "support"))})
import https_file_server
print("\\n".join(https_file_server.make_test_ca(${JSON.stringify(folder)})))
`;
  const { stdout } = await run("python3", ["-c", script]);
  const [caFile, certFile, keyFile] = stdout.trim().split("\n");
  return { caFile, certFile, keyFile };
}

/**
 * An HTTPS server on 127.0.0.1 with a certificate of a test CA made in `folder`, answering with
 * `handler`. Answers the CA file the core is told to trust, the server's base address, and a stop
 * that ends open connections too.
 */
export async function startLoopbackHttps(folder, handler) {
  const { caFile, certFile, keyFile } = await makeTestCa(folder);
  const server = createServer(
    { cert: readFileSync(certFile), key: readFileSync(keyFile) },
    handler,
  );
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    caFile,
    base: `https://127.0.0.1:${server.address().port}`,
    stop() {
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

function run(file, args, options = {}) {
  return new Promise((resolve, reject) => {
    execFile(file, args, options, (error, stdout, stderr) =>
      error ? reject(new Error(`${file}: ${error.message}\n${stderr}`)) : resolve({ stdout }),
    );
  });
}

/**
 * The core keeps the API key in the session's Secret Service, so a test that stores one needs a
 * session bus of its own with gnome-keyring-daemon on it, its login keyring unlocked
 * (tests/support/private_bus.py; the bus activates nothing, so no password prompt can start).
 * `env` holds the bus address for startCore.
 */
export async function startSecretService() {
  const folder = tempDir("reelhold-e2e-secrets-");
  const script = path.join(repoDir, "tests", "support", "private_bus.py");
  const child = spawn("python3", [script, path.join(folder, "bus"), "e2e keyring password"], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const stop = async () => {
    child.stdin.end();
    await exited(child);
    rmSync(folder, { recursive: true, force: true });
  };
  try {
    const address = await new Promise((resolve, reject) => {
      onLines(child.stdout, resolve);
      child.once("error", reject);
      child.once("exit", (code) => reject(new Error(`the private bus ended (${code})`)));
    });
    return { env: { DBUS_SESSION_BUS_ADDRESS: address }, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

/**
 * Installs the generated test model (tests/support/make_whisper_model.py: whisper-cli writes
 * "Hello world." and "This is a test." for any audio) as Whisper model `name` in HOME's models
 * folder, with its digest marker. Answers the core's arguments that make its size and digest the
 * table's, so the model counts as installed and nothing is downloaded.
 */
export async function installTestWhisperModel(home, name = "base") {
  const folder = path.join(home, ".local", "share", appId, "models");
  mkdirSync(folder, { recursive: true });
  const model = path.join(folder, `ggml-${name}.bin`);
  const script = path.join(repoDir, "tests", "support", "make_whisper_model.py");
  const { stdout } = await run("python3", [script, "--speech", model, "--print-sha256"]);
  const digest = stdout.trim();
  writeFileSync(`${model}.sha256`, digest);
  return ["--model", `${name}=${statSync(model).size}:${digest}`];
}

/** Writes the settings file the core reads at start, the defaults with the given changes. */
export function writeSettings(home, changes) {
  const folder = path.join(home, ".config", appId);
  mkdirSync(folder, { recursive: true });
  const settings = {
    outputFolder: path.join(home, "Downloads"),
    filenameTemplate: "%(title)s.%(ext)s",
    defaultFormat: "best",
    concurrency: 2,
    language: "en",
    theme: "system",
    whisperModel: "base",
    aiApiKey: "",
    ...changes,
  };
  writeFileSync(path.join(folder, "settings.json"), JSON.stringify(settings, null, 2));
}

/**
 * reelhold-headless with a temporary HOME and `env`'s variables on top (such as the bus of
 * startSecretService). Answers to the page's calls and every event go to `onMessage` in the order
 * the core wrote them; `call` is for the test's own calls.
 */
export async function startCore({ home, args = [], env: extraEnv = {} }) {
  const env = { ...process.env, HOME: home, ...extraEnv };
  for (const name of ["XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"]) delete env[name];
  mkdirSync(path.join(home, "Downloads"), { recursive: true });
  const child = spawn(headlessPath, args, { env, stdio: ["pipe", "pipe", "pipe"] });
  const stderr = [];
  child.once("error", (error) => stderr.push(`cannot start ${headlessPath}: ${error.message}`));
  onLines(child.stderr, (line) => stderr.push(line));
  const own = new Map();
  const events = [];
  let nextOwnId = 1;
  const core = {
    home,
    events,
    stderr,
    onMessage: () => {},
    send(line) {
      child.stdin.write(line.endsWith("\n") ? line : `${line}\n`);
    },
    call(cmd, callArgs = {}) {
      const id = `test-${nextOwnId++}`;
      return new Promise((resolve, reject) => {
        own.set(id, { resolve, reject });
        core.send(JSON.stringify({ id, cmd, args: callArgs }));
      });
    },
    async stop() {
      child.stdin.end();
      await exited(child);
    },
  };
  onLines(child.stdout, (line) => {
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      stderr.push(`unreadable line: ${line}`);
      return;
    }
    if ("event" in message) events.push(message);
    const waiting = typeof message.id === "string" ? own.get(message.id) : undefined;
    if (waiting) {
      own.delete(message.id);
      if (message.ok) waiting.resolve(message.value);
      else waiting.reject(new Error(message.error));
      return;
    }
    core.onMessage(message);
  });
  return core;
}

/** Vite's preview server for the built page (run `npm run build` first), on 127.0.0.1. */
export async function startPageServer() {
  const server = await preview({
    root: webDir,
    logLevel: "silent",
    preview: {
      host: "127.0.0.1",
      port: 0,
      strictPort: false,
      open: false,
      headers: { "Content-Security-Policy": contentSecurityPolicy },
    },
  });
  const address = server.httpServer.address();
  return {
    base: `http://127.0.0.1:${address.port}`,
    async stop() {
      await server.close();
    },
  };
}

// The page side of the bridge, with the shape the desktop shell injects.
function installBridge() {
  const pending = new Map();
  const listeners = new Map();
  const load = Math.random().toString(36).slice(2);
  let nextId = 1;
  window.__reelholdDeliver = (message) => {
    if ("event" in message) {
      for (const [id, handler] of listeners.get(message.event) ?? []) {
        handler({ event: message.event, id, payload: message.payload });
      }
      return;
    }
    const waiting = pending.get(message.id);
    if (!waiting) return;
    pending.delete(message.id);
    if (message.ok) waiting.resolve(message.value);
    else waiting.reject(message.error);
  };
  window.__REELHOLD__ = {
    invoke(cmd, args) {
      const id = `page-${load}-${nextId++}`;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        window.__reelholdSend(JSON.stringify({ id, cmd, args: args ?? {} }));
      });
    },
    listen(event, handler) {
      const id = nextId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, handler);
      return () => listeners.get(event)?.delete(id);
    },
  };
}

const chromiumArgs = [
  "--headless",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  // Nothing but this machine: every other host name fails to resolve.
  "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
];

/**
 * Chromium with a new empty profile, one page whose bridge reaches `core`. Answers and events
 * reach the page one at a time in the core's order, as the desktop shell delivers them.
 */
export async function openPage(core, { colorScheme = "light" } = {}) {
  const profile = tempDir("reelhold-e2e-profile-");
  const runningAsRoot = process.getuid?.() === 0;
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.REELHOLD_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    chromiumSandbox: !runningAsRoot,
    args: runningAsRoot ? [...chromiumArgs, "--no-sandbox"] : chromiumArgs,
    viewport: { width: 1100, height: 750 },
    colorScheme,
    locale: "en-US",
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const problems = [];
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(message.text());
  });
  page.on("pageerror", (error) => problems.push(String(error)));

  await page.exposeBinding("__reelholdSend", (_source, line) => core.send(line));
  await page.addInitScript(installBridge);

  let delivering = Promise.resolve();
  core.onMessage = (message) => {
    delivering = delivering.then(() =>
      page.evaluate((m) => window.__reelholdDeliver?.(m), message).catch(() => {}),
    );
  };

  return {
    page,
    problems,
    async close() {
      core.onMessage = () => {};
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export async function screenshot(page, name) {
  mkdirSync(artifactsDir, { recursive: true });
  // Two frames first, so after a change of appearance every element is painted in its new colours.
  await page.evaluate(
    () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
  );
  await page.screenshot({ path: path.join(artifactsDir, `${name}.png`) });
}
