// The real application window under Xvfb, kept as a screenshot of the downloads view it opens on.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, rmSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { setTimeout as pause } from "node:timers/promises";

import { artifactsDir, headlessPath, tempDir, writeSettings } from "./harness.mjs";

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

/** A drawn page has text, so far more than a handful of colours; an empty window has one or two. */
function distinctColours(frame) {
  const seen = new Set();
  for (let i = 0; i + 2 < frame.length; i += 3)
    seen.add((frame[i] << 16) | (frame[i + 1] << 8) | frame[i + 2]);
  return seen.size;
}

test(
  "the app window opens on the downloads view",
  { skip: !existsSync(appPath) && `no ${appPath}` },
  async () => {
    const home = tempDir("reelhold-e2e-app-");
    writeSettings(home, {});
    const { xvfb, display } = await startXvfb();
    const app = spawn("dbus-run-session", ["--", appPath], {
      env: { ...process.env, HOME: home, DISPLAY: display, WEBKIT_DISABLE_COMPOSITING_MODE: "1" },
      stdio: "ignore",
      detached: true,
    });
    try {
      let colours = 0;
      for (let attempt = 0; attempt < 240 && colours < 64; attempt += 1) {
        await pause(250);
        colours = distinctColours(await grab(display));
      }
      assert.ok(colours >= 64, `the window drew the page (${colours} colours)`);
      mkdirSync(artifactsDir, { recursive: true });
      await grab(display, [path.join(artifactsDir, "app-window-downloads.png")]);
    } finally {
      process.kill(-app.pid, "SIGTERM");
      xvfb.kill("SIGTERM");
      rmSync(home, { recursive: true, force: true });
    }
  },
);
