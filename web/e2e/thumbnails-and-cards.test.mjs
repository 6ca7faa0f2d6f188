// Thumbnails and history cards against the real core, in Chromium. A page whose picture address
// leads to a closed port on 127.0.0.1 is fetched and downloaded: the metadata card, the queue row
// and the history show their own "no thumbnail" placeholders, never a broken image; the queue's
// Clear Completed button reads its text in every language; and a selected history card is tinted
// as a selected row is, in light and dark. Screenshots of each go to e2e/artifacts/.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import {
  openPage,
  screenshot,
  startCore,
  startMediaServer,
  startPageServer,
  tempDir,
  writeSettings,
} from "./harness.mjs";

const appId = "com.tarnfield.reelhold";
const lostTitle = "Lost Picture";
// A one-pixel PNG: a thumbnail that loads under the page's content security policy.
const shownThumbnail =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

/** A port on 127.0.0.1 where nothing listens: taken from the system, then let go. */
async function closedPort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

function sqlite(db, sql) {
  return new Promise((resolve, reject) =>
    execFile("sqlite3", [db, sql], (error, stdout, stderr) =>
      error ? reject(new Error(`${error.message}\n${stderr}`)) : resolve(stdout),
    ),
  );
}

let media;
let pageServer;
let home;
let core;
let browser;
let page;

before(async () => {
  media = await startMediaServer();
  pageServer = await startPageServer();
  writeFileSync(
    path.join(media.folder, "lost-picture.html"),
    `<!doctype html><html><head><title>${lostTitle}</title>` +
      `<meta property="og:image" content="https://127.0.0.1:${await closedPort()}/gone.jpg">` +
      '</head><body><video controls><source src="video.mp4" type="video/mp4"></video></body></html>',
  );
  home = tempDir("reelhold-e2e-thumbnails-");
  writeSettings(home, {});
  // Two finished downloads beside the one the test makes: one whose thumbnail loads, one without.
  const seeding = await startCore({ home });
  try {
    await seeding.call("get_history");
  } finally {
    await seeding.stop();
  }
  await sqlite(
    path.join(home, ".config", appId, "reelhold.db"),
    "INSERT INTO history (id, url, title, thumbnail, duration, output_path, format, completed_at) " +
      `VALUES ('shown', 'http://127.0.0.1/a', 'Harbour at Dawn', '${shownThumbnail}', 3, ` +
      "'/nowhere/a.mp4', 'best', '2026-01-01 10:00:00'), " +
      "('none', 'http://127.0.0.1/b', 'Quiet Street', NULL, 3, '/nowhere/b.mp4', 'best', " +
      "'2026-01-01 09:00:00')",
  );
  core = await startCore({ home });
  browser = await openPage(core);
  page = browser.page;
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.goto(pageServer.base + "/");
});

after(async () => {
  await browser?.close();
  await core?.stop();
  await pageServer?.stop();
  await media?.stop();
  if (home) rmSync(home, { recursive: true, force: true });
});

/** What the console reported beside the failed thumbnail loads themselves. */
const otherProblems = () =>
  browser.problems.filter((p) => p !== "Failed to load resource: net::ERR_CONNECTION_REFUSED");

const sidebarLink = (route) => page.locator(`nav a[href="${route}"]`);

/** Images the page holds that have finished loading with nothing to show. */
const brokenImages = () =>
  page.evaluate(() =>
    [...document.images].filter((img) => img.complete && img.naturalWidth === 0).map((i) => i.src),
  );

const historyEntry = (title) =>
  page.getByTestId("history-entry").filter({ has: page.getByText(title) });

/** The markup of an entry's picture area: the first child of a card's or a row's picture box. */
const pictureOf = (entry) =>
  entry.evaluate((element) => {
    const box = element.tagName === "LI" ? element.querySelector("div") : element.firstElementChild;
    return box.firstElementChild.outerHTML;
  });

describe("thumbnails that cannot be loaded, and selected history cards", () => {
  test("the downloads view shows its placeholders for a thumbnail that fails", async () => {
    await page
      .getByPlaceholder("Paste a video URL or drag it here...")
      .fill(media.url("/lost-picture.html"));
    await page.getByRole("button", { name: "Fetch", exact: true }).click();
    const card = page.getByTestId("metadata-card");
    await card.getByText("No thumbnail", { exact: true }).waitFor({ timeout: 120_000 });
    assert.equal(await card.locator("img").count(), 0);
    await card.getByText(lostTitle).waitFor();
    await screenshot(page, "downloads-failed-thumbnail");

    await page.getByTestId("download-button").click();
    const row = page.locator('[data-testid="queue-item"][data-status="completed"]');
    await row.waitFor({ timeout: 120_000 });
    await row.locator("img").waitFor({ state: "detached" });
    assert.deepEqual(await brokenImages(), []);
    assert.deepEqual(otherProblems(), []);
  });

  test("Clear Completed reads its own text in every language", async () => {
    for (const { language, text } of [
      { language: "en", text: "Clear Completed" },
      { language: "zh-CN", text: "清除已完成" },
      { language: "zh-TW", text: "清除已完成" },
    ]) {
      await sidebarLink("/settings").click();
      await page
        .locator("select")
        .filter({ has: page.locator('option[value="zh-TW"]') })
        .selectOption(language);
      await sidebarLink("/").click();
      await page.getByRole("button", { name: text, exact: true }).waitFor();
      await page.mouse.move(0, 999);
      await screenshot(page, `downloads-queue-${language}`);
    }
    await sidebarLink("/settings").click();
    await page
      .locator("select")
      .filter({ has: page.locator('option[value="zh-TW"]') })
      .selectOption("en");
  });

  test("the history shows its play icon for a thumbnail that fails, in grid and list", async () => {
    await sidebarLink("/history").click();
    const lost = historyEntry(lostTitle);
    await lost.waitFor();
    await page.mouse.move(0, 999);
    for (const view of ["Grid", "List"]) {
      await page.getByRole("button", { name: view, exact: true }).click();
      await page.mouse.move(0, 999);
      await lost.locator("img").waitFor({ state: "detached" });
      assert.equal(
        await pictureOf(lost),
        await pictureOf(historyEntry("Quiet Street")),
        `${view}: the placeholder of an entry without a thumbnail`,
      );
      // The thumbnail that loads is still shown.
      await historyEntry("Harbour at Dawn").locator("img").waitFor();
      assert.deepEqual(await brokenImages(), []);
      await screenshot(page, `history-failed-thumbnail-${view.toLowerCase()}`);
    }
  });

  test("a selected card is tinted as a selected row is, in light and dark", async () => {
    await page.getByRole("button", { name: "Grid", exact: true }).click();
    await page.getByRole("button", { name: "Select", exact: true }).click();
    await historyEntry("Quiet Street").click();
    await page.getByRole("button", { name: "Delete Selected (1)" }).waitFor();
    const background = (title) =>
      historyEntry(title).evaluate((entry) => getComputedStyle(entry).backgroundColor);

    for (const scheme of ["light", "dark"]) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.waitForFunction((c) => document.documentElement.classList.contains(c), scheme);
      await page.getByRole("button", { name: "Grid", exact: true }).click();
      await page.mouse.move(0, 999);
      const selectedCard = await background("Quiet Street");
      const plainCard = await background("Harbour at Dawn");
      await screenshot(page, `history-selected-card-${scheme}`);
      await page.getByRole("button", { name: "List", exact: true }).click();
      const selectedRow = await background("Quiet Street");

      assert.notEqual(selectedCard, plainCard, `${scheme}: the selected card stands out`);
      assert.equal(selectedCard, selectedRow, `${scheme}: card and row share the tint`);
    }
    await page.emulateMedia({ colorScheme: "light" });
    assert.deepEqual(otherProblems(), []);
  });
});
