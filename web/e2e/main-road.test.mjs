// The page against the real core, as a user walks it: fetch, pick 720p, watch the download, find
// it in the history, delete it; and a playlist with two entries selected.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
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

let media;
let pageServer;

before(async () => {
  media = await startMediaServer();
  pageServer = await startPageServer();
});

after(async () => {
  await pageServer?.stop();
  await media?.stop();
});

/** A core with a fresh HOME and a page on it; everything is torn down by the returned stop. */
async function session(settings = {}) {
  const home = tempDir("reelhold-e2e-home-");
  writeSettings(home, settings);
  const core = await startCore({ home });
  const browser = await openPage(core);
  await browser.page.goto(pageServer.base + "/");
  return {
    core,
    page: browser.page,
    problems: browser.problems,
    async stop() {
      await browser.close();
      await core.stop();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

async function fetchAddress(page, url) {
  await page.getByPlaceholder("Paste a video URL or drag it here...").fill(url);
  await page.getByRole("button", { name: "Fetch", exact: true }).click();
}

describe("downloads and history", () => {
  test("main road: fetch, 720p, progress, completed, listed, found, deleted", async () => {
    const s = await session();
    try {
      const { page } = s;
      // Throttled, so the download runs long enough to be watched.
      await fetchAddress(page, media.url("/slow/walk.html"));
      const card = page.getByTestId("metadata-card");
      await card.getByText("Mountain Walk").waitFor();

      const chip = page.getByRole("button", { name: "720p", exact: true });
      await chip.click();
      assert.equal(await chip.getAttribute("aria-pressed"), "true");
      await page.getByRole("button", { name: "Download", exact: true }).click();
      await card.waitFor({ state: "detached" });

      const entry = page.getByTestId("queue-item");
      await entry.getByRole("progressbar").waitFor();
      await entry.getByText(/^\d+\.\d%$/).waitFor();
      await page
        .locator('[data-testid="queue-item"][data-status="completed"]')
        .waitFor({ timeout: 120_000 });
      await entry.getByText("Completed", { exact: true }).waitFor();
      assert.match(await entry.textContent(), /720p/);
      assert.ok(
        s.core.events.some((e) => e.event === "download-progress"),
        "the core reported progress",
      );

      await page.getByRole("link", { name: "History" }).click();
      const listed = page.getByTestId("history-entry");
      await listed.getByText(/Mountain Walk/).waitFor();
      await screenshot(page, "main-road-history");

      const search = page.getByPlaceholder("Search downloads...");
      await search.fill("MOUNTAIN");
      await listed.getByText(/Mountain Walk/).waitFor();
      await search.fill("no such title");
      await page.getByText("No results found").waitFor();
      await search.fill("walk");
      await listed.hover();

      page.once("dialog", (dialog) => void dialog.accept());
      await listed.getByRole("button", { name: "Delete Record" }).click();
      await page.getByText("No downloads yet").waitFor();
      assert.deepEqual(await s.core.call("get_history"), []);
      assert.deepEqual(s.problems, []);
    } finally {
      await s.stop();
    }
  });

  test("a playlist with two entries selected queues two downloads", async () => {
    const s = await session();
    try {
      const { page } = s;
      await fetchAddress(page, media.url("/playlist.html"));
      await page.getByText("Playlist detected: 2 videos").waitFor();
      await page.getByRole("button", { name: "Select All", exact: true }).click();
      const boxes = page.getByRole("checkbox");
      assert.equal(await boxes.count(), 2);
      for (const box of await boxes.all()) assert.ok(await box.isChecked());
      await page.getByRole("button", { name: "Download", exact: true }).click();

      await page.getByRole("heading", { name: "Queue (2)" }).waitFor();
      const entries = page.getByTestId("queue-item");
      assert.equal(await entries.count(), 2);
      await page
        .locator('[data-testid="queue-item"][data-status="completed"]')
        .nth(1)
        .waitFor({ timeout: 120_000 });

      // Each row keeps the address of its playlist entry as the lookup gave it: on this plain
      // page, the address of its own video, not the page's.
      const history = await s.core.call("get_history");
      assert.equal(history.length, 2);
      const metadata = await s.core.call("fetch_metadata", { url: media.url("/playlist.html") });
      assert.deepEqual(
        history.map((item) => item.url).sort(),
        metadata.playlistItems.map((item) => item.url).sort(),
      );
      assert.deepEqual(
        history.map((item) => item.url).sort(),
        [media.url("/second.mp4"), media.url("/video.mp4")],
      );
      assert.notEqual(history[0].id, history[1].id);
      assert.deepEqual(s.problems, []);
    } finally {
      await s.stop();
    }
  });
});

describe("screenshots", () => {
  const historyLabel = { en: "History", "zh-CN": "历史记录" };

  for (const language of ["en", "zh-CN"]) {
    test(`downloads and history views in ${language}, light and dark`, async () => {
      const s = await session({ language });
      try {
        const { page } = s;
        const historyLink = page.getByRole("link", { name: historyLabel[language] });
        await historyLink.waitFor();
        const fetch = async (url) => {
          await page.locator("form input").fill(url);
          await page.locator('form button[type="submit"]').click();
        };
        await fetch(media.url("/walk.html"));
        await page.getByTestId("metadata-card").waitFor();
        await page.getByRole("button", { name: "720p", exact: true }).click();
        await page.getByTestId("download-button").click();
        await page
          .locator('[data-testid="queue-item"][data-status="completed"]')
          .waitFor({ timeout: 120_000 });
        await fetch(media.url("/playlist.html"));
        await page.getByRole("checkbox").first().check();

        const shoot = async (view) => {
          for (const scheme of ["light", "dark"]) {
            // Reduced motion, so no colour transition is caught half way.
            await page.emulateMedia({ colorScheme: scheme, reducedMotion: "reduce" });
            await page.waitForFunction(
              (c) => document.documentElement.classList.contains(c),
              scheme,
            );
            await screenshot(page, `${view}-${language}-${scheme}`);
          }
        };
        await shoot("downloads");
        await historyLink.click();
        await page.getByTestId("history-entry").first().waitFor();
        await shoot("history");
        assert.deepEqual(s.problems, []);
      } finally {
        await s.stop();
      }
    });
  }
});
