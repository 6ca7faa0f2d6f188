// The AI notes and settings views against the real core, as one user's road: a downloaded talk
// is transcribed by the real whisper-cli (a generated model that hears "Hello world." and "This
// is a test." in any audio), summarized by a loopback stand-in for the AI notes service, cut into
// clips by ffmpeg and exported as Markdown; then the settings change the theme and the language,
// refuse a bad filename template, store an API key in a private Secret Service and show the
// open-source notices. The steps share one core and one page, in order; a failed step skips the
// ones after it.
import assert from "node:assert/strict";
import { existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
  artifactsDir,
  installTestWhisperModel,
  openPage,
  screenshot,
  startCore,
  startLoopbackHttps,
  startMediaServer,
  startPageServer,
  startSecretService,
  tempDir,
  writeSettings,
} from "./harness.mjs";

const title = 'Morning Talk: "Tides"';
// yt-dlp numbers the one video it finds on a page.
const shownTitle = `${title} (1)`;
const segments = ["Hello world.", "This is a test."];

const notes = {
  tldr: "A greeting, then a line that checks the recording.",
  keyPoints: ["It opens with a greeting", "It closes with a test line"],
  chapters: [
    { timestamp: 0, title: "Greeting", summary: "Hello to everyone listening." },
    { timestamp: 1, title: "Test line", summary: "The recording is checked." },
  ],
  actionItems: ["Record the whole talk"],
  tags: ["greeting", "test"],
  contentSafe: true,
};

/** The AI notes service on 127.0.0.1, answering every POST to /extSummarize with `notes`. */
async function startNotesService(folder) {
  const requests = [];
  const server = await startLoopbackHttps(folder, (request, response) => {
    const chunks = [];
    request.on("data", (chunk) => chunks.push(chunk));
    request.on("end", () => {
      requests.push({
        method: request.method,
        url: request.url,
        body: Buffer.concat(chunks).toString(),
      });
      const found = request.method === "POST" && request.url === "/extSummarize";
      const body = JSON.stringify(
        found ? { summary: notes, error: null, message: null } : { error: "NOT_FOUND" },
      );
      response.writeHead(found ? 200 : 404, { "Content-Type": "application/json" });
      response.end(body);
    });
  });
  return { ...server, requests };
}

let media;
let pageServer;
let secrets;
let service;
let home;
let serviceFolder;
let core;
let browser;
let page;
let item;
let failedStep = null;

const failureShot = "ai-notes-settings-failure";

before(async () => {
  rmSync(path.join(artifactsDir, `${failureShot}.png`), { force: true });
  media = await startMediaServer();
  writeFileSync(
    path.join(media.folder, "talk.html"),
    `<!doctype html><html><head><title>${title.replaceAll('"', "&quot;")}</title></head>` +
      '<body><video controls src="/video.mp4"></video></body></html>',
  );
  pageServer = await startPageServer();
  secrets = await startSecretService();
  home = tempDir("reelhold-e2e-notes-home-");
  serviceFolder = tempDir("reelhold-e2e-notes-service-");
  service = await startNotesService(serviceFolder);
  writeSettings(home, {});
  const modelArgs = await installTestWhisperModel(home, "base");
  core = await startCore({
    home,
    env: secrets.env,
    args: [...modelArgs, "--ca-file", service.caFile, "--notes-service-base", service.base],
  });
  browser = await openPage(core);
  page = browser.page;
  await page.goto(pageServer.base + "/");
});

after(async () => {
  await browser?.close();
  await core?.stop();
  await service?.stop();
  await secrets?.stop();
  await pageServer?.stop();
  await media?.stop();
  if (failedStep && core?.stderr.length) console.log(core.stderr.join("\n"));
  for (const folder of [home, serviceFolder]) {
    if (folder) rmSync(folder, { recursive: true, force: true });
  }
});

/** One step of the road; it is skipped when an earlier one failed. */
function step(name, body) {
  test(name, async (t) => {
    if (failedStep) {
      t.skip(`after the failed step "${failedStep}"`);
      return;
    }
    try {
      await body();
      assert.deepEqual(browser.problems, [], "no errors in the page's console");
    } catch (error) {
      failedStep = name;
      await screenshot(page, failureShot).catch(() => {});
      throw error;
    }
  });
}

/** Both appearances of the view as it stands, with the page's theme mode left to the system. */
async function shoot(name) {
  for (const scheme of ["light", "dark"]) {
    // Reduced motion, so no colour transition is caught half way.
    await page.emulateMedia({ colorScheme: scheme, reducedMotion: "reduce" });
    await page.waitForFunction((c) => document.documentElement.classList.contains(c), scheme);
    await screenshot(page, `${name}-${scheme}`);
  }
}

/** The text of the next alert, which is accepted. */
function nextAlert() {
  return new Promise((resolve) => {
    page.once("dialog", (dialog) => {
      resolve(dialog.message());
      void dialog.accept();
    });
  });
}

/** An element's text colour as red, green and blue, whatever notation the style gives it in. */
function shownColour(element) {
  const context = document.createElement("canvas").getContext("2d");
  context.fillStyle = getComputedStyle(element).color;
  context.fillRect(0, 0, 1, 1);
  return [...context.getImageData(0, 0, 1, 1).data.slice(0, 3)];
}

const tab = (name) => page.getByRole("tab", { name, exact: true });
const entryButton = () => page.getByRole("button", { name: /^Morning Talk/ });

describe("AI notes and settings against the real core", () => {
  step("a talk is downloaded through the downloads view", async () => {
    await page
      .getByPlaceholder("Paste a video URL or drag it here...")
      .fill(media.url("/talk.html"));
    await page.getByRole("button", { name: "Fetch", exact: true }).click();
    await page.getByTestId("metadata-card").getByText(shownTitle).waitFor();
    await page.getByRole("button", { name: "Download", exact: true }).click();
    await page
      .locator('[data-testid="queue-item"][data-status="completed"]')
      .waitFor({ timeout: 120_000 });
    const history = await core.call("get_history");
    assert.equal(history.length, 1);
    item = history[0];
    assert.equal(item.title, shownTitle);
    // No duration or uploader is known for the page, so the front matter has no lines for them.
    assert.equal(item.duration, null);
    assert.equal(item.uploader, null);
    assert.ok(existsSync(item.filePath), `${item.filePath} exists`);
  });

  step("Transcribe shows its progress, lists the segments and saves them", async () => {
    await page.getByRole("link", { name: "AI Notes" }).click();
    await page.getByText("Select a video to view its notes").waitFor();
    await entryButton().click();
    await page.getByRole("heading", { name: shownTitle }).waitFor();
    assert.equal(await page.getByRole("combobox", { name: "Model" }).inputValue(), "base");
    await tab("Transcript").waitFor();
    await page.getByText('Click "Transcribe" to generate a transcript').waitFor();

    await page.getByRole("button", { name: "Transcribe", exact: true }).click();
    const progress = page.getByRole("status");
    await progress.waitFor();
    assert.match(await progress.textContent(), /Starting…|Reading the audio…|Transcribing… \d+%/);
    await progress.waitFor({ state: "detached", timeout: 120_000 });
    for (const text of segments) await page.getByText(text, { exact: true }).waitFor();
    assert.equal(await page.getByRole("alert").count(), 0, "no error box");
    assert.equal(await tab("Transcript").getAttribute("aria-selected"), "true");
    await entryButton().getByText("Transcript", { exact: true }).waitFor();

    const stored = await core.call("get_transcription", { historyItemId: item.id });
    assert.deepEqual(
      stored.segments.map((segment) => segment.text),
      segments,
    );
    assert.equal(stored.fullText, segments.join(" "));

    const clipFromHere = page.getByRole("button", { name: "Extract clip from here" });
    const search = page.getByPlaceholder("Search transcript...");
    await search.fill("TEST");
    await page.getByText("Hello world.", { exact: true }).waitFor({ state: "detached" });
    await page.getByText("This is a test.", { exact: true }).waitFor();
    assert.equal(await clipFromHere.count(), 1, "one segment matches");
    await search.fill(" hello");
    await page.getByText('No segments match " hello"').waitFor();
    await search.fill("");
    assert.equal(await clipFromHere.count(), 2);
    await search.blur();
    await shoot("ai-notes-transcript-en");
  });

  step("Generate Summary asks the AI notes service and shows its notes", async () => {
    const byok = page.getByRole("checkbox", { name: "Use your own API key" });
    assert.equal(await byok.isChecked(), false);
    await page.getByRole("button", { name: "Generate Summary" }).click();
    await page.getByText(notes.tldr).waitFor();
    assert.equal(await tab("Summary").getAttribute("aria-selected"), "true");

    assert.equal(service.requests.length, 1);
    const [request] = service.requests;
    assert.equal(request.method, "POST");
    assert.equal(request.url, "/extSummarize");
    assert.deepEqual(JSON.parse(request.body), {
      app: "desktop",
      title: shownTitle,
      transcript: segments.join(" "),
    });

    const panel = page.getByRole("tabpanel");
    for (const heading of ["TL;DR", "Key Points", "Chapters", "Action Items"]) {
      await panel.getByRole("heading", { name: heading }).waitFor();
    }
    for (const text of [...notes.tags, ...notes.keyPoints]) {
      await panel.getByText(text, { exact: true }).waitFor();
    }
    for (const [time, chapter] of [
      ["0:00", notes.chapters[0]],
      ["0:01", notes.chapters[1]],
    ]) {
      await panel.getByText(time, { exact: true }).waitFor();
      await panel.getByText(chapter.title, { exact: true }).waitFor();
      await panel.getByText(chapter.summary, { exact: true }).waitFor();
    }
    const action = panel.getByRole("checkbox", { name: notes.actionItems[0] });
    assert.equal(await action.isChecked(), false);
    await entryButton().getByText("Summary", { exact: true }).waitFor();

    const stored = await core.call("get_ai_summary", { historyItemId: item.id });
    assert.equal(stored.historyItemId, item.id);
    assert.equal(stored.tldr, notes.tldr);
    assert.deepEqual(stored.chapters, notes.chapters);
    await shoot("ai-notes-summary-en");
  });

  step("clips of a segment and of a chapter are cut beside the media file", async () => {
    const { dir, name, ext } = path.parse(item.filePath);
    const cases = [
      // The next segment's end; the last segment's scissors add 30 s; the next chapter's start.
      { tab: "Transcript", button: "Extract clip from here", index: 0, suffix: "_clip_0-2" },
      { tab: "Transcript", button: "Extract clip", index: 1, suffix: "_clip_1-32" },
      { tab: "Summary", button: "Extract clip for this chapter", index: 0, suffix: "_clip_0-1" },
    ];
    for (const clip of cases) {
      await tab(clip.tab).click();
      const alert = nextAlert();
      await page.getByRole("button", { name: clip.button, exact: true }).nth(clip.index).click();
      const expected = path.join(dir, `${name}${clip.suffix}${ext}`);
      assert.equal(await alert, `Clip saved: ${expected}`);
      assert.ok(existsSync(expected), `${expected} exists`);
    }
  });

  step("Export gives the notes as Markdown, plain and with front matter", async () => {
    await tab("Export").click();
    await page.getByText("Export your notes in different formats:").waitFor();
    const body = [
      `# ${shownTitle}`,
      "",
      "## TL;DR",
      notes.tldr,
      "",
      "## Key Points",
      "- It opens with a greeting",
      "- It closes with a test line",
      "",
      "## Chapters",
      "### 0:00 - Greeting",
      "Hello to everyone listening.",
      "",
      "### 0:01 - Test line",
      "The recording is checked.",
      "",
      "## Action Items",
      "- [ ] Record the whole talk",
      "",
      "## Tags",
      "#greeting #test",
      "",
      "## Transcript",
      "Hello world. This is a test.",
    ];
    const frontMatter = [
      "---",
      'title: "Morning Talk: \\"Tides\\" (1)"',
      `url: ${media.url("/talk.html")}`,
      `date: ${item.downloadedAt.slice(0, 10)}`,
      "tags: [greeting, test]",
      "---",
      "",
    ];
    for (const [button, lines] of [
      ["Markdown", body],
      ["Obsidian (with frontmatter)", [...frontMatter, ...body]],
    ]) {
      const saved = page.waitForEvent("download");
      await page.getByRole("button", { name: button, exact: true }).click();
      const download = await saved;
      assert.equal(download.suggestedFilename(), "Morning Talk- -Tides- (1).md");
      assert.equal(readFileSync(await download.path(), "utf8"), `${lines.join("\n")}\n`);
    }
  });

  step("settings: a bad template is refused, the key is stored, the notices open", async () => {
    await page.getByRole("link", { name: "Settings" }).click();
    await page.getByRole("heading", { name: "Settings", level: 1 }).waitFor();
    await shoot("settings-en");

    const template = page.getByRole("textbox", { name: "Filename Template" });
    assert.equal(await template.inputValue(), "%(title)s.%(ext)s");
    await template.fill("%(title)s");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    const refusal = page.getByText(/^Settings error: /);
    await refusal.waitFor();
    const [red, green, blue] = await refusal.evaluate(shownColour);
    assert.ok(red > green + 80 && red > blue + 80, `the refusal is red (${red} ${green} ${blue})`);
    assert.equal(await template.inputValue(), "%(title)s");
    assert.equal((await core.call("get_settings")).filenameTemplate, "%(title)s.%(ext)s");
    await template.fill("%(title)s.%(ext)s");

    const key = page.getByPlaceholder("sk-ant-...");
    const saveKey = page.getByRole("button", { name: "Save Key" });
    assert.equal(await saveKey.isDisabled(), true, "Save Key waits for a key");
    const stored = () => page.evaluate(() => window.__REELHOLD__.invoke("get_api_key", {}));
    assert.equal(await stored(), false);
    await key.fill("sk-ant-e2e-key");
    await saveKey.click();
    await page.getByText("Key saved to OS keychain").waitFor();
    assert.equal(await stored(), true);
    assert.equal(await key.inputValue(), "sk-ant-e2e-key", "the field keeps the key");

    await page.getByRole("button", { name: "Open-source licenses" }).click();
    const dialog = page.getByRole("dialog", { name: "Open-source licenses" });
    await dialog.waitFor();
    // The notices' own first heading, below the dialog's title.
    const notices = dialog.locator("h2:not(#notices-title)");
    await notices.first().waitFor();
    assert.equal(await notices.first().textContent(), "Third-party notices");
    assert.equal(await dialog.locator("h1").count(), 0, "nothing is larger than that heading");
    await dialog.getByRole("heading", { level: 3, name: /^FFmpeg / }).waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });

  step("settings: the theme applies at once and after a reload", async () => {
    const dark = page.getByRole("button", { name: "Dark", exact: true });
    const isDark = () => page.evaluate(() => document.documentElement.classList.contains("dark"));
    await page.emulateMedia({ colorScheme: "light" });
    await dark.click();
    assert.equal(await isDark(), true);
    assert.equal(await dark.getAttribute("aria-pressed"), "true");
    await page.reload();
    await dark.waitFor();
    assert.equal(await isDark(), true);
    assert.equal(await dark.getAttribute("aria-pressed"), "true");
    await page.getByRole("button", { name: "System", exact: true }).click();
    assert.equal(await isDark(), false, "System follows the light appearance");
  });

  step("settings: Simplified Chinese applies at once and, once saved, after a reload", async () => {
    const sidebar = page.getByRole("navigation");
    await page.getByRole("combobox", { name: "Language" }).selectOption({ label: "简体中文" });
    for (const name of ["下载", "AI 笔记", "历史记录", "设置"]) {
      await sidebar.getByRole("link", { name }).waitFor();
    }
    // Unsaved, the switch outlives leaving the view; back in it, the select shows it.
    await sidebar.getByRole("link", { name: "历史记录" }).click();
    await page.getByRole("heading", { name: "历史记录" }).waitFor();
    await sidebar.getByRole("link", { name: "设置" }).click();
    await page.getByRole("heading", { name: "设置", level: 1 }).waitFor();
    assert.equal(await page.getByRole("combobox", { name: "语言" }).inputValue(), "zh-CN");
    await page.getByRole("button", { name: "保存", exact: true }).click();
    await page.getByText("设置已保存").waitFor();
    assert.equal((await core.call("get_settings")).language, "zh-CN");
    await page.reload();
    await sidebar.getByRole("link", { name: "设置" }).waitFor();
    await page.getByRole("heading", { name: "设置", level: 1 }).waitFor();
    await shoot("settings-zh-CN");

    await sidebar.getByRole("link", { name: "AI 笔记" }).click();
    await entryButton().click();
    await tab("文字记录").click();
    for (const text of segments) await page.getByText(text, { exact: true }).waitFor();
    await shoot("ai-notes-transcript-zh-CN");
    await tab("Summary").click();
    await page.getByRole("heading", { name: "要点", exact: true }).waitFor();
    await shoot("ai-notes-summary-zh-CN");
  });
});
