// The real application window under Xvfb, kept as screenshots: the downloads view it opens on, and
// the AI notes view showing a stored transcript.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync, mkdirSync, rmSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { setTimeout as pause } from "node:timers/promises";

import { artifactsDir, headlessPath, startCore, tempDir, writeSettings } from "./harness.mjs";

const appPath = process.env.REELHOLD_APP ?? path.join(path.dirname(headlessPath), "reelhold");
const width = 1280;
const height = 820;

/** Xvfb on a display number of its own choosing. */
async function startXvfb() {
  const xvfb = spawn(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp"],
    {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    },
  );
  const display = await new Promise((resolve, reject) => {
    xvfb.stdio[3].once("data", (data) => resolve(`:${String(data).trim()}`));
    xvfb.once("exit", (code) => reject(new Error(`Xvfb ended (${code})`)));
  });
  return { xvfb, display };
}

/** One frame of the display as raw RGB bytes. */
function grab(display, extra = ["-f", "rawvideo", "-pix_fmt", "rgb24", "-"]) {
  return new Promise((resolve, reject) => {
    const ffmpeg = spawn(
      "ffmpeg",
      [
        "-loglevel",
        "error",
        "-y",
        "-f",
        "x11grab",
        "-video_size",
        `${width}x${height}`,
        "-i",
        display,
        "-frames:v",
        "1",
        ...extra,
      ],
      { stdio: ["ignore", "pipe", "inherit"] },
    );
    const chunks = [];
    ffmpeg.stdout.on("data", (chunk) => chunks.push(chunk));
    ffmpeg.once("exit", (code) =>
      code === 0 ? resolve(Buffer.concat(chunks)) : reject(new Error(`ffmpeg ${code}`)),
    );
  });
}

function xdotool(display, ...args) {
  return new Promise((resolve, reject) => {
    execFile("xdotool", args, { env: { ...process.env, DISPLAY: display } }, (error, stdout) =>
      error ? reject(error) : resolve(stdout),
    );
  });
}

/** A drawn page has text, so far more than a handful of colours; an empty window has one or two. */
function distinctColours(frame) {
  const seen = new Set();
  for (let i = 0; i + 2 < frame.length; i += 3)
    seen.add((frame[i] << 16) | (frame[i + 1] << 8) | frame[i + 2]);
  return seen.size;
}

/** Starts the app on `home` under a fresh Xvfb and waits until the page has drawn. */
async function startApp(home) {
  const { xvfb, display } = await startXvfb();
  const app = spawn("dbus-run-session", ["--", appPath], {
    env: { ...process.env, HOME: home, DISPLAY: display, WEBKIT_DISABLE_COMPOSITING_MODE: "1" },
    stdio: "ignore",
    detached: true,
  });
  const stop = () => {
    process.kill(-app.pid, "SIGTERM");
    xvfb.kill("SIGTERM");
  };
  try {
    let colours = 0;
    for (let attempt = 0; attempt < 240 && colours < 64; attempt += 1) {
      await pause(250);
      colours = distinctColours(await grab(display));
    }
    assert.ok(colours >= 64, `the window drew the page (${colours} colours)`);
  } catch (error) {
    stop();
    throw error;
  }
  return { display, stop };
}

test(
  "the app window opens on the downloads view",
  { skip: !existsSync(appPath) && `no ${appPath}` },
  async () => {
    const home = tempDir("reelhold-e2e-app-");
    writeSettings(home, {});
    let app;
    try {
      app = await startApp(home);
      const { display } = app;
      mkdirSync(artifactsDir, { recursive: true });
      await grab(display, [path.join(artifactsDir, "app-window-downloads.png")]);
    } finally {
      app?.stop();
      rmSync(home, { recursive: true, force: true });
    }
  },
);

/** Waits until two grabs a moment apart are the same, so the view has settled. */
async function settledFrame(display) {
  let previous = await grab(display);
  for (let attempt = 0; attempt < 40; attempt += 1) {
    await pause(250);
    const frame = await grab(display);
    if (frame.equals(previous)) return frame;
    previous = frame;
  }
  return previous;
}

test(
  "the app window shows the AI notes view with a transcript",
  { skip: !existsSync(appPath) && `no ${appPath}` },
  async () => {
    const home = tempDir("reelhold-e2e-app-notes-");
    writeSettings(home, {});
    // A finished download with its transcript, stored the way the app stores them.
    const core = await startCore({ home });
    try {
      await core.call("get_history");
    } finally {
      await core.stop();
    }
    const db = path.join(home, ".config", "com.tarnfield.reelhold", "reelhold.db");
    await new Promise((resolve, reject) =>
      execFile(
        "sqlite3",
        [
          db,
          "INSERT INTO history (id, url, title, duration, uploader, output_path, format) VALUES " +
            "('item-1', 'http://127.0.0.1/talk', 'A Short Talk', 2, 'Reelhold Tests', " +
            `'${path.join(home, "Downloads", "A Short Talk.mp4")}', 'best')`,
        ],
        (error) => (error ? reject(error) : resolve()),
      ),
    );
    const seeding = await startCore({ home });
    try {
      await seeding.call("save_transcription", {
        historyItemId: "item-1",
        result: {
          id: "transcription-1",
          historyItemId: "item-1",
          language: "en",
          model: "base",
          fullText: "Hello world. This is a test.",
          segments: [
            { start: 0, end: 1, text: "Hello world." },
            { start: 1.02, end: 2, text: "This is a test." },
          ],
          createdAt: "2026-12-16T10:00:00.000Z",
        },
      });
    } finally {
      await seeding.stop();
    }

    let app;
    try {
      app = await startApp(home);
      const { display } = app;
      const before = await settledFrame(display);
      // The sidebar's "AI Notes" entry, then the first entry of the notes list.
      await xdotool(display, "mousemove", "77", "72", "click", "1");
      await settledFrame(display);
      await xdotool(display, "mousemove", "330", "60", "click", "1");
      // The pointer leaves the list, so no tooltip covers the entry's marks.
      await xdotool(display, "mousemove", "1000", "600");
      const after = await settledFrame(display);
      assert.ok(!after.equals(before), "the AI notes view replaced the downloads view");
      mkdirSync(artifactsDir, { recursive: true });
      await grab(display, [path.join(artifactsDir, "app-window-ai-notes.png")]);
    } finally {
      app?.stop();
      rmSync(home, { recursive: true, force: true });
    }
  },
);
