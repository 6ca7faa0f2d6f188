// The page's own controls against the real core: the AI notes tool row holds still while a
// transcription starts and ends (its model download held by a loopback model host until the row
// has been measured), the settings' language select shows the language on screen after an unsaved
// switch, a save that the database refuses is shown while the new record stays, the transcription
// bar never falls back and is full at 100 %, the update status stands beside its button, and the
// raw-format list marks only the chosen row. Screenshots of the settings and AI notes views in
// Simplified Chinese dark at 900 px and English light at 1600 px, and of the update status at 900
// and 1600 px, go to e2e/artifacts/.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { copyFileSync, readFileSync, rmSync, statSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
  installTestWhisperModel,
  openPage,
  screenshot,
  startCore,
  startLoopbackHttps,
  startMediaServer,
  startPageServer,
  tempDir,
  writeSettings,
} from "./harness.mjs";

const appId = "com.tarnfield.reelhold";
const itemTitle = "Harbour Lecture";

const texts = {
  en: {
    aiNotes: "AI Notes",
    settings: "Settings",
    history: "History",
    model: "Model",
    language: "Language",
    cancel: "Cancel",
    transcribe: "Transcribe",
    summarize: "Generate Summary",
    light: "Light",
    dark: "Dark",
  },
  "zh-CN": {
    aiNotes: "AI 笔记",
    settings: "设置",
    history: "历史记录",
    model: "模型",
    language: "语言",
    cancel: "取消",
    transcribe: "转录",
    summarize: "生成摘要",
    light: "浅色",
    dark: "深色",
  },
};

const notes = {
  tldr: "A lecture on the harbour's tides.",
  keyPoints: ["Tides follow the moon", "The harbour silts up"],
  chapters: [
    { timestamp: 0, title: "Opening", summary: "Why the harbour matters." },
    { timestamp: 65, title: "The tides", summary: "High and low water." },
    { timestamp: 3725, title: "Questions", summary: "The audience asks." },
  ],
  actionItems: ["Visit the harbour at low tide"],
  tags: ["harbour", "tides"],
  contentSafe: true,
};

function run(file, args) {
  return new Promise((resolve, reject) =>
    execFile(file, args, (error, stdout, stderr) =>
      error ? reject(new Error(`${file}: ${error.message}\n${stderr}`)) : resolve(stdout),
    ),
  );
}

/** One statement on the core's database file, beside the running core. */
const sql = (db, statement) => run("sqlite3", ["-cmd", ".timeout 10000", db, statement]);

/**
 * A model host and the AI notes service on one loopback HTTPS server. A model is sent in two
 * halves; the second waits until the test calls `release(name)`, so a job stays in its model
 * download for as long as the test needs.
 */
async function startRemote(folder, modelFile) {
  const model = readFileSync(modelFile);
  const releases = new Map();
  const gate = (name) => {
    if (!releases.has(name)) {
      let open;
      const opened = new Promise((resolve) => (open = resolve));
      releases.set(name, { open, opened });
    }
    return releases.get(name);
  };
  const server = await startLoopbackHttps(folder, (request, response) => {
    const wanted = /\/ggml-([a-z]+)(?:-v3-turbo)?\.bin$/.exec(request.url ?? "");
    if (request.method === "GET" && wanted) {
      response.writeHead(200, {
        "Content-Type": "application/octet-stream",
        "Content-Length": model.length,
      });
      const half = Math.floor(model.length / 2);
      response.write(model.subarray(0, half));
      void gate(wanted[1]).opened.then(() => response.end(model.subarray(half)));
      return;
    }
    request.resume();
    request.on("end", () => {
      const found = request.method === "POST" && request.url === "/extSummarize";
      response.writeHead(found ? 200 : 404, { "Content-Type": "application/json" });
      response.end(JSON.stringify(found ? { summary: notes, error: null, message: null } : {}));
    });
  });
  return {
    ...server,
    release: (name) => gate(name).open(),
    stop() {
      for (const { open } of releases.values()) open();
      return server.stop();
    },
  };
}

let media;
let pageServer;
let remote;
let home;
let remoteFolder;
let core;
let browser;
let page;
let db;
let shown = "en";

before(async () => {
  media = await startMediaServer();
  pageServer = await startPageServer();
  home = tempDir("reelhold-e2e-controls-home-");
  remoteFolder = tempDir("reelhold-e2e-controls-remote-");
  writeSettings(home, {});
  // "base" is installed; the other models are fetched from the held model host when a job needs
  // them, each the same generated model.
  const baseArgs = await installTestWhisperModel(home, "base");
  const modelFile = path.join(home, ".local", "share", appId, "models", "ggml-base.bin");
  const digest = readFileSync(`${modelFile}.sha256`, "utf8").trim();
  const size = statSync(modelFile).size;
  const otherModels = ["tiny", "small"].flatMap((name) => ["--model", `${name}=${size}:${digest}`]);
  remote = await startRemote(remoteFolder, modelFile);
  core = await startCore({
    home,
    args: [
      ...baseArgs,
      ...otherModels,
      "--model-base",
      `${remote.base}/models`,
      "--model-stall-seconds",
      "600",
      "--ca-file",
      remote.caFile,
      "--notes-service-base",
      remote.base,
    ],
  });
  // A finished download of the generated talk, as the downloads view would have listed it.
  await core.call("get_history");
  db = path.join(home, ".config", appId, "reelhold.db");
  const video = path.join(home, "Downloads", `${itemTitle}.mp4`);
  copyFileSync(path.join(media.folder, "video.mp4"), video);
  await sql(
    db,
    "INSERT INTO history (id, url, title, duration, uploader, output_path, format) VALUES " +
      `('item-1', 'http://127.0.0.1/lecture', '${itemTitle}', 3, 'Reelhold Tests', ` +
      `'${video}', 'best')`,
  );
  browser = await openPage(core);
  page = browser.page;
  await page.goto(pageServer.base + "/");
});

after(async () => {
  await browser?.close();
  await core?.stop();
  await remote?.stop();
  await pageServer?.stop();
  await media?.stop();
  for (const folder of [home, remoteFolder]) {
    if (folder) rmSync(folder, { recursive: true, force: true });
  }
});

const sidebarLink = (name) => page.getByRole("navigation").getByRole("link", { name });

/** The language and theme as a user sets them: in the settings view, without saving. */
async function useLook(language, theme) {
  await sidebarLink(texts[shown].settings).click();
  const select = page.getByRole("combobox", { name: texts[shown].language });
  await select.selectOption(language);
  shown = language;
  await page.getByRole("button", { name: texts[language][theme], exact: true }).click();
  await page.waitForFunction((c) => document.documentElement.classList.contains(c), theme);
}

async function openEntry() {
  await sidebarLink(texts[shown].aiNotes).click();
  await page.getByRole("button", { name: new RegExp(`^${itemTitle}`) }).click();
  await page.getByRole("heading", { name: itemTitle }).waitFor();
}

/** The boxes of the tool row's controls, Cancel's kept place included. */
function toolRowBoxes() {
  return page
    .getByRole("combobox", { name: texts[shown].model })
    .locator("..")
    .evaluate((row) =>
      [...row.children].map((child) => {
        const { x, y, width, height } = child.getBoundingClientRect();
        return { text: child.textContent, box: [x, y, width, height].map(Math.round) };
      }),
    );
}

const boxesOnly = (row) => row.map((control) => control.box);

describe("the page's controls against the real core", () => {
  test("the language select shows the page's language after an unsaved switch", async () => {
    await sidebarLink("Settings").click();
    await page.getByRole("combobox", { name: "Language" }).selectOption({ label: "简体中文" });
    await sidebarLink("历史记录").click();
    await page.getByRole("heading", { name: "历史记录" }).waitFor();
    await sidebarLink("设置").click();
    const select = page.getByRole("combobox", { name: "语言" });
    assert.equal(await select.inputValue(), "zh-CN");
    assert.equal(await select.locator("option:checked").textContent(), "简体中文");

    // Picking English is a change again, and the whole page follows it.
    await select.selectOption({ label: "English" });
    await sidebarLink("History").waitFor();
    assert.equal(await page.getByRole("combobox", { name: "Language" }).inputValue(), "en");

    // Save stores the language on screen, not the one the view loaded.
    await page.getByRole("combobox", { name: "Language" }).selectOption({ label: "简体中文" });
    await sidebarLink("历史记录").click();
    await sidebarLink("设置").click();
    await page.getByRole("button", { name: "保存", exact: true }).click();
    await page.getByText("设置已保存").waitFor();
    assert.equal((await core.call("get_settings")).language, "zh-CN");
    shown = "zh-CN";
    assert.deepEqual(browser.problems, []);
  });

  const widths = [900, 1100, 1600];
  /** The tool row at every width, resizing the window under the page. */
  async function boxesAtEveryWidth() {
    const boxes = [];
    for (const width of widths) {
      await page.setViewportSize({ width, height: 800 });
      boxes.push(boxesOnly(await toolRowBoxes()));
    }
    return boxes;
  }

  for (const { language, theme, model } of [
    { language: "zh-CN", theme: "dark", model: "tiny" },
    { language: "en", theme: "light", model: "small" },
  ]) {
    test(`the tool row holds still through a job (${language}, ${widths} px)`, async () => {
      await useLook(language, theme);
      await openEntry();
      await page.getByRole("combobox", { name: texts[language].model }).selectOption(model);
      const before = await boxesAtEveryWidth();
      const cancel = page.getByRole("button", { name: texts[language].cancel, exact: true });
      assert.equal(await cancel.count(), 0, "Cancel is not offered while nothing runs");

      await page.getByRole("button", { name: texts[language].transcribe, exact: true }).click();
      await cancel.waitFor();
      assert.deepEqual(await boxesAtEveryWidth(), before, "the boxes while the job runs");
      // The selects refuse to open and look it.
      for (const name of [texts[language].model, texts[language].language]) {
        const select = page.getByRole("combobox", { name });
        assert.equal(await select.isDisabled(), true);
        assert.equal(await select.evaluate((s) => getComputedStyle(s).opacity), "0.5");
      }
      await page.setViewportSize({ width: 900, height: 800 });
      await screenshot(page, `ai-notes-job-${language}-${theme}-900`);

      remote.release(model);
      await page.getByRole("status").waitFor({ state: "detached", timeout: 120_000 });
      await page.getByText("This is a test.", { exact: true }).waitFor();
      assert.equal(await cancel.count(), 0);
      assert.deepEqual(await boxesAtEveryWidth(), before, "the boxes after the job");
      assert.equal(await page.getByRole("alert").count(), 0);
      assert.deepEqual(browser.problems, []);
    });
  }

  test("a save the database refuses is shown, and the new record stays shown", async () => {
    await page.setViewportSize({ width: 1100, height: 800 });
    await useLook("en", "light");
    await openEntry();
    const before = await core.call("get_transcription", { historyItemId: "item-1" });
    for (const table of ["transcriptions", "ai_summaries"]) {
      await sql(
        db,
        `CREATE TRIGGER refuse_${table} BEFORE INSERT ON ${table} ` +
          `BEGIN SELECT RAISE(ABORT, 'the disk is full (${table})'); END;`,
      );
    }
    try {
      await page.getByRole("combobox", { name: "Model" }).selectOption("base");
      await page.getByRole("button", { name: "Transcribe", exact: true }).click();
      const alert = page.getByRole("alert");
      await alert.waitFor({ timeout: 120_000 });
      assert.match(await alert.textContent(), /the disk is full \(transcriptions\)/);
      await page.getByText("Hello world.", { exact: true }).waitFor();
      assert.deepEqual(
        await core.call("get_transcription", { historyItemId: "item-1" }),
        before,
        "nothing new was stored",
      );

      await page.getByRole("button", { name: "Generate Summary" }).click();
      await page.getByText(notes.tldr).waitFor();
      await alert.getByText(/the disk is full \(ai_summaries\)/).waitFor();
      assert.equal(await core.call("get_ai_summary", { historyItemId: "item-1" }), null);
    } finally {
      for (const table of ["transcriptions", "ai_summaries"]) {
        await sql(db, `DROP TRIGGER refuse_${table}`);
      }
    }
    // A save that works clears the box and keeps the notes for the next visit.
    await page.getByRole("button", { name: "Generate Summary" }).click();
    await page.getByRole("alert").waitFor({ state: "detached" });
    await page.getByText(notes.tldr).waitFor();
    assert.equal((await core.call("get_ai_summary", { historyItemId: "item-1" })).tldr, notes.tldr);
    assert.deepEqual(browser.problems, []);
  });

  test("chapter titles start in one column whatever the width of their times", async () => {
    await page.getByRole("tab", { name: "Summary" }).click();
    const panel = page.getByRole("tabpanel");
    const starts = [];
    for (const { title } of notes.chapters) {
      starts.push((await panel.getByText(title, { exact: true }).boundingBox()).x);
    }
    assert.equal(new Set(starts).size, 1, `title starts ${starts}`);
  });

  test("the transcription bar never moves back and is full when it reads 100%", async () => {
    await page.setViewportSize({ width: 1100, height: 800 });
    await useLook("en", "light");
    await openEntry();
    await page.getByRole("combobox", { name: "Model" }).selectOption("base");
    // Every state of the bar as the page lays it out, caught at each change of the document:
    // its text, its value and the share of the track its fill covers at that moment.
    await page.evaluate(() => {
      window.barStates = [];
      const record = () => {
        const bar = document.querySelector('[role="progressbar"]');
        if (!bar) return;
        const fill = bar.firstElementChild.getBoundingClientRect().width;
        const state = {
          text: document.getElementById(bar.getAttribute("aria-labelledby")).textContent,
          value: bar.hasAttribute("aria-valuenow")
            ? Number(bar.getAttribute("aria-valuenow"))
            : null,
          share: fill / bar.getBoundingClientRect().width,
        };
        const last = window.barStates.at(-1);
        if (JSON.stringify(last) !== JSON.stringify(state)) window.barStates.push(state);
      };
      window.barObserver = new MutationObserver(record);
      window.barObserver.observe(document.body, {
        subtree: true,
        childList: true,
        attributes: true,
        characterData: true,
      });
    });
    // Everything after the job's last percent waits until the bar at 100 % has been seen.
    const deliver = core.onMessage;
    let held = null;
    core.onMessage = (message) => {
      if (held) return void held.push(message);
      deliver(message);
      const { event, payload } = message;
      if (event === "transcription-progress" && payload.progress === 100) held = [];
    };
    try {
      await page.getByRole("button", { name: "Transcribe", exact: true }).click();
      await page.getByText("Transcribing… 100%", { exact: true }).waitFor({ timeout: 120_000 });
      const bar = page.getByRole("progressbar");
      const [fill, track] = await Promise.all([
        bar.locator("div").boundingBox(),
        bar.boundingBox(),
      ]);
      assert.equal(fill.width, track.width, "the bar is full at 100%");
    } finally {
      core.onMessage = deliver;
      for (const message of held ?? []) deliver(message);
    }
    await page.getByRole("status").waitFor({ state: "detached", timeout: 120_000 });
    const states = await page.evaluate(() => {
      window.barObserver.disconnect();
      return window.barStates;
    });

    const stage = (text) => text.replace(/\d+/g, "");
    for (const [i, state] of states.entries()) {
      if (state.value !== null) {
        assert.ok(Math.abs(state.share - state.value / 100) < 0.01, JSON.stringify(state));
      }
      const before = states[i - 1];
      if (before && before.value !== null && state.value !== null) {
        if (stage(before.text) === stage(state.text)) {
          assert.ok(state.value >= before.value, `${before.text} then ${state.text}`);
        }
      }
    }
    assert.ok(states.some((state) => state.text === "Transcribing… 100%" && state.value === 100));
    assert.deepEqual(browser.problems, []);
  });

  test("the update status stands beside its button at 900, 1100 and 1600 px", async () => {
    await useLook("en", "light");
    const button = page.getByRole("button", { name: "Check for App Update" });
    await button.click();
    // This core runs from its build folder, so it answers with a long reason why it cannot update.
    const status = page.getByTestId("update-status");
    await status.getByText(/Updater not available/).waitFor();
    for (const width of widths) {
      await page.setViewportSize({ width, height: 800 });
      await button.scrollIntoViewIfNeeded();
      const [b, s] = [await button.boundingBox(), await status.boundingBox()];
      const at = `${width} px: button ${JSON.stringify(b)}, status ${JSON.stringify(s)}`;
      assert.ok(s.y >= b.y && s.y <= b.y + b.height, `on the button's row; ${at}`);
      assert.ok(s.x >= b.x + b.width, `right of the button; ${at}`);
      if (width !== 1100) {
        await page.mouse.move(0, 999);
        await screenshot(page, `settings-update-status-${width}`);
      }
    }
    assert.deepEqual(browser.problems, []);
  });

  test("screenshots: settings and AI notes, zh-CN dark at 900 px, en light at 1600 px", async () => {
    for (const { width, language, theme } of [
      { width: 900, language: "zh-CN", theme: "dark" },
      { width: 1600, language: "en", theme: "light" },
    ]) {
      await page.setViewportSize({ width, height: 1000 });
      await page.emulateMedia({ reducedMotion: "reduce" });
      await useLook(language, theme);
      await page.getByRole("heading", { name: texts[language].settings, level: 1 }).waitFor();
      await page.mouse.move(0, 999);
      await screenshot(page, `settings-${language}-${theme}-${width}`);
      await page.getByRole("heading", { name: texts[language].settings, level: 1 }).evaluate(
        // The AI section with its model select, scrolled into the view.
        (heading) => heading.closest(".overflow-y-auto").scrollBy(0, 700),
      );
      await screenshot(page, `settings-${language}-${theme}-${width}-lower`);

      await openEntry();
      await page.getByRole("tab", { name: "Summary" }).click();
      await page.getByText(notes.tldr).waitFor();
      await page.mouse.move(0, 999);
      await screenshot(page, `ai-notes-${language}-${theme}-${width}`);
    }
    assert.deepEqual(browser.problems, []);
  });

  test("the raw-format list marks only the chosen row, in the accent colour", async () => {
    await sidebarLink("Downloads").click();
    await page
      .getByPlaceholder("Paste a video URL or drag it here...")
      .fill(media.url("/walk.html"));
    await page.getByRole("button", { name: "Fetch", exact: true }).click();
    await page
      .getByTestId("metadata-card")
      .getByText("Mountain Walk")
      .waitFor({ timeout: 120_000 });
    await page.getByRole("button", { name: "Advanced options" }).click();
    const list = page.getByRole("listbox", { name: "Raw formats:" });
    const options = list.getByRole("option");
    assert.ok((await options.count()) > 1);
    assert.equal(await list.locator('[aria-selected="true"]').count(), 0, "a preset marks none");
    for (const text of await options.allTextContents()) assert.notEqual(text.trim(), "");

    await options.nth(1).click();
    const chosen = list.locator('[aria-selected="true"]');
    assert.equal(await chosen.count(), 1);
    assert.equal(await chosen.textContent(), await options.nth(1).textContent());
    await page.getByRole("button", { name: "Fetch", exact: true }).focus();
    const accent = await chosen.evaluate((row) => getComputedStyle(row).backgroundColor);
    const blue600 = await page.evaluate(() => {
      const probe = document.createElement("div");
      probe.className = "bg-blue-600";
      document.body.append(probe);
      const colour = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return colour;
    });
    assert.equal(accent, blue600, "the chosen row keeps the accent colour without the focus");
    assert.equal(
      await page.getByRole("button", { name: "Best", exact: true }).getAttribute("aria-pressed"),
      "false",
    );
    await screenshot(page, "downloads-raw-formats");
    assert.deepEqual(browser.problems, []);
  });
});
