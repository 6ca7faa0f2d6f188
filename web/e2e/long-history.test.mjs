// A long history against the real core, in Chromium: the history view keeps only a window of its
// cards in the document and still searches, scrolls and selects over every entry; the AI notes
// view lists every entry at once and fills in the marks of the entries in view as the core's
// answers arrive, asking the core about those entries only.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { rmSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { openPage, startCore, startPageServer, tempDir, writeSettings } from "./harness.mjs";

function sqlite(db, sql) {
  return new Promise((resolve, reject) =>
    execFile("sqlite3", [db, sql], (error, stdout, stderr) =>
      error ? reject(new Error(`${error.message}\n${stderr}`)) : resolve(stdout),
    ),
  );
}

/**
 * A home whose history holds `count` entries, newest first item-{count} down to item-00001:
 * every thousandth titled "Harbour lighthouse", the oldest "The very first download".
 */
async function homeWithHistory(count) {
  const home = tempDir("reelhold-e2e-long-");
  writeSettings(home, {});
  const core = await startCore({ home });
  try {
    await core.call("get_history"); // creates the database and its tables
  } finally {
    await core.stop();
  }
  const db = path.join(home, ".config", "com.tarnfield.reelhold", "reelhold.db");
  await sqlite(
    db,
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
     INSERT INTO history (id, url, title, duration, uploader, output_path, format, completed_at)
     SELECT printf('item-%05d', i), 'http://127.0.0.1/v' || i,
            CASE WHEN i = 1 THEN 'The very first download'
                 WHEN i % 1000 = 0 THEN 'Harbour lighthouse ' || i
                 ELSE 'Mountain walk ' || i END,
            i, 'Channel ' || (i % 7), '/nowhere/' || i || '.mp4', 'best',
            datetime('2026-01-01', '+' || i || ' minutes')
     FROM n`,
  );
  return { home, db };
}

let pageServer;
before(async () => {
  pageServer = await startPageServer();
});
after(async () => {
  await pageServer?.stop();
});

describe("the history view with 10,000 entries", () => {
  let home;
  let core;
  let browser;
  let page;

  before(async () => {
    ({ home } = await homeWithHistory(10_000));
    core = await startCore({ home });
    browser = await openPage(core);
    page = browser.page;
    page.on("dialog", (dialog) => void dialog.accept());
    await page.goto(pageServer.base + "/history");
    await page.getByText("Mountain walk 9999", { exact: true }).waitFor();
  });

  after(async () => {
    await browser?.close();
    await core?.stop();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  const entries = () => page.getByTestId("history-entry");
  const scroller = () => page.locator("main .overflow-y-auto").first();

  /** Scrolls the page's box to its end until `text` is shown: rows are measured as they come. */
  async function scrollToEndUntil(text) {
    const target = page.getByText(text, { exact: true });
    for (let step = 0; step < 50 && !(await target.isVisible()); step += 1) {
      await scroller().evaluate((box) => box.scrollTo({ top: box.scrollHeight }));
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
    }
    await target.waitFor();
  }

  test("only a window of the cards is in the document", async () => {
    const inDocument = await entries().count();
    assert.ok(inDocument > 0 && inDocument < 100, `${inDocument} cards in the document`);
  });

  test("every key typed into the search box stays, and the list follows it", async () => {
    const box = page.getByLabel("Search downloads...");
    await box.pressSequentially("lighthouse");
    assert.equal(await box.inputValue(), "lighthouse");
    await page.waitForFunction(
      () => document.querySelectorAll('[data-testid="history-entry"]').length === 10,
    );
    const titles = await entries().allInnerTexts();
    assert.ok(
      titles.every((text) => text.includes("Harbour lighthouse")),
      titles.join(" | "),
    );
    await box.fill("");
    await page.getByText("Mountain walk 9999", { exact: true }).waitFor();
  });

  test("scrolling to the end shows the last entry, in the grid and in the list", async () => {
    await scrollToEndUntil("The very first download");
    await page.getByRole("button", { name: "List" }).click();
    await scrollToEndUntil("The very first download");
    const inDocument = await entries().count();
    assert.ok(inDocument < 100, `${inDocument} rows in the document`);
  });

  test("a selection made far apart survives scrolling and is deleted whole", async () => {
    await page.getByRole("button", { name: "Select", exact: true }).click();
    // The oldest entry, at the end of the list, then the newest, at its top.
    await scrollToEndUntil("The very first download");
    await page.getByText("The very first download", { exact: true }).click();
    await scroller().evaluate((box) => box.scrollTo({ top: 0 }));
    await page.getByText("Harbour lighthouse 10000", { exact: true }).click();
    await page.getByRole("button", { name: "Delete Selected (2)" }).waitFor();

    // Scrolled away and back, the oldest entry is still marked as selected.
    await scrollToEndUntil("The very first download");
    const oldest = entries().filter({ hasText: "The very first download" });
    assert.match(await oldest.getAttribute("class"), /border-blue-500/);

    await page.getByRole("button", { name: "Delete Selected (2)" }).click();
    await page.getByRole("button", { name: "Select", exact: true }).waitFor();
    const left = await core.call("get_history");
    assert.equal(left.length, 9_998);
    assert.ok(!left.some((item) => item.id === "item-00001" || item.id === "item-10000"));
    assert.deepEqual(browser.problems, []);
  });
});

describe("the AI notes view with 2,000 entries", () => {
  let home;
  let core;
  let browser;
  let page;
  /** Ids of the page's calls for stored records, and their answers while they are held back. */
  const recordCalls = new Set();
  let held = [];
  let holding = true;
  let deliver;

  before(async () => {
    let db;
    ({ home, db } = await homeWithHistory(2_000));
    // Every third entry has a transcript, every fifth notes; item-00015's transcript row cannot
    // be read (its model is not text), so the core fails that one call.
    await sqlite(
      db,
      `WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 3 FROM n WHERE i < 2000)
       INSERT INTO transcriptions (id, history_item_id, file_path, model, language, full_text,
                                   segments_json)
       SELECT 't' || i, printf('item-%05d', i), '/nowhere/' || i || '.mp4',
              CASE WHEN i = 15 THEN X'01' ELSE 'base' END, 'en', 'Hello world.',
              '[{"start":0,"end":1,"text":"Hello world."}]'
       FROM n;
       WITH RECURSIVE n(i) AS (SELECT 5 UNION ALL SELECT i + 5 FROM n WHERE i < 2000)
       INSERT INTO ai_summaries (id, history_item_id, tldr, key_points_json, chapters_json,
                                 action_items_json)
       SELECT 's' || i, printf('item-%05d', i), 'Short.', '[]', '[]', '[]' FROM n;`,
    );
    core = await startCore({ home });
    const send = core.send;
    core.send = (line) => {
      const call = JSON.parse(line);
      if (call.cmd === "get_transcription" || call.cmd === "get_ai_summary") {
        recordCalls.add(call.id);
      }
      send(line);
    };
    browser = await openPage(core);
    page = browser.page;
    deliver = core.onMessage;
    core.onMessage = (message) => {
      if (holding && recordCalls.has(message.id)) held.push(message);
      else deliver(message);
    };
    await page.goto(pageServer.base + "/ai-notes");
  });

  after(async () => {
    await browser?.close();
    await core?.stop();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  const entry = (title) =>
    page.getByTestId("notes-entry").filter({ has: page.getByText(title, { exact: true }) });

  test("the list shows before any mark has arrived, with few record calls sent", async () => {
    await entry("Mountain walk 1995").waitFor();
    assert.equal(await page.getByTestId("notes-entry").getByText("Transcript").count(), 0);
    assert.equal(await page.getByTestId("notes-entry").getByText("Summary").count(), 0);
    const inDocument = await page.getByTestId("notes-entry").count();
    assert.ok(inDocument < 100, `${inDocument} entries in the document`);
    // Nothing answered yet, so no more than a few calls are under way.
    assert.ok(recordCalls.size > 0 && recordCalls.size <= 4, `${recordCalls.size} calls sent`);
  });

  test("marks appear as the answers come; a failed answer leaves its entry without", async () => {
    holding = false;
    for (const message of held) deliver(message);
    held = [];
    await entry("Mountain walk 1995").getByText("Summary").waitFor();
    await entry("Mountain walk 1998").getByText("Transcript").waitFor();
    assert.equal(
      await entry("Mountain walk 1997")
        .getByText(/Transcript|Summary/)
        .count(),
      0,
    );

    // The failed transcript of item-00015, near the end of the list: only its notes show, once
    // it is in view.
    const list = page.getByTestId("notes-entry").first().locator("xpath=ancestor::ul/../..");
    await list.evaluate((box) => box.scrollTo({ top: box.scrollHeight }));
    const failed = entry("Mountain walk 15");
    await failed.scrollIntoViewIfNeeded();
    await failed.filter({ hasText: "Summary" }).waitFor();
    await entry("Mountain walk 18").getByText("Transcript").waitFor();
    assert.equal(await failed.getByText("Transcript").count(), 0);
    await assert.rejects(core.call("get_transcription", { historyItemId: "item-00015" }));
    assert.deepEqual(browser.problems, []);
  });
});

describe("the AI notes view with 30,000 entries", () => {
  let home;
  let core;
  let browser;
  let page;
  /** The page's calls for stored records as the core received them: command and item id. */
  const asked = [];
  const underWay = new Set();
  let mostUnderWay = 0;

  before(async () => {
    let db;
    ({ home, db } = await homeWithHistory(30_000));
    // Every tenth entry has a transcript, so every screenful of the list holds one; the newest
    // but one has notes.
    await sqlite(
      db,
      `WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 10 FROM n WHERE i < 30000)
       INSERT INTO transcriptions (id, history_item_id, file_path, model, language, full_text,
                                   segments_json)
       SELECT 't' || i, printf('item-%05d', i), '/nowhere/' || i || '.mp4', 'base', 'en',
              'Hello world.', '[{"start":0,"end":1,"text":"Hello world."}]'
       FROM n;
       INSERT INTO ai_summaries (id, history_item_id, tldr, key_points_json, chapters_json,
                                 action_items_json)
       VALUES ('s29999', 'item-29999', 'Short.', '[]', '[]', '[]');`,
    );
    core = await startCore({ home });
    const send = core.send;
    core.send = (line) => {
      const call = JSON.parse(line);
      if (call.cmd === "get_transcription" || call.cmd === "get_ai_summary") {
        asked.push(`${call.cmd} ${call.args.historyItemId}`);
        underWay.add(call.id);
        mostUnderWay = Math.max(mostUnderWay, underWay.size);
      }
      send(line);
    };
    browser = await openPage(core);
    page = browser.page;
    const deliver = core.onMessage;
    core.onMessage = (message) => {
      underWay.delete(message.id);
      deliver(message);
    };
    await page.goto(pageServer.base + "/ai-notes");
  });

  after(async () => {
    await browser?.close();
    await core?.stop();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  const entry = (title) =>
    page.getByTestId("notes-entry").filter({ has: page.getByText(title, { exact: true }) });
  const list = () => page.getByTestId("notes-entry").first().locator("xpath=ancestor::ul/../..");

  /** The generator's number of a title: item-{number}. */
  const numberOf = (title) =>
    title === "The very first download" ? 1 : Number(title.slice(title.lastIndexOf(" ") + 1));
  const itemId = (number) => `item-${String(number).padStart(5, "0")}`;

  /**
   * The entries whose rows show in the list's box (its padding counted with it), as numbers,
   * with the marks each shows.
   */
  const shown = () =>
    page.evaluate(() => {
      const rows = [...document.querySelectorAll('[data-testid="notes-entry"]')];
      const box = rows[0].closest(".overflow-y-auto").getBoundingClientRect();
      return rows
        .filter((row) => {
          const rect = row.getBoundingClientRect();
          return rect.bottom > box.top && rect.top < box.bottom;
        })
        .map((row) => ({
          title: row.querySelector("[title]").getAttribute("title"),
          transcript: row.textContent.includes("Transcript"),
          summary: row.textContent.includes("Summary"),
        }));
    });

  /** Waits until no call for stored records has been sent for a second and none is under way. */
  async function quiet() {
    for (let seen = -1; seen !== asked.length || underWay.size > 0;) {
      seen = asked.length;
      await new Promise((done) => setTimeout(done, 1000));
    }
  }

  /** Each entry shown has been asked about, both calls once; nothing else has been asked. */
  async function assertAskedAbout(rows, before) {
    const expected = new Set(before);
    for (const row of rows) {
      const id = itemId(numberOf(row.title));
      expected.add(`get_transcription ${id}`);
      expected.add(`get_ai_summary ${id}`);
    }
    assert.deepEqual([...asked].sort(), [...expected].sort());
  }

  test("asks about the entries in view only, a few calls at a time, and shows their marks", async () => {
    await entry("Mountain walk 29999").getByText("Summary").waitFor();
    await entry("Mountain walk 29990").getByText("Transcript").waitFor();
    await quiet();
    const rows = await shown();
    assert.ok(rows.length > 5, `${rows.length} entries in view`);
    await assertAskedAbout(rows, []);
    for (const row of rows) {
      assert.equal(row.transcript, numberOf(row.title) % 10 === 0, row.title);
      assert.equal(row.summary, row.title === "Mountain walk 29999", row.title);
    }
    assert.ok(mostUnderWay <= 4, `${mostUnderWay} calls under way at once`);
  });

  test("scrolled far down, asks about the entries come into view; back at the top, nothing", async () => {
    const before = [...asked];
    const top = await shown();
    await list().evaluate((box) => box.scrollTo({ top: box.scrollHeight / 2 }));
    await page.waitForFunction(() => !document.querySelector('[title="Mountain walk 29999"]'));
    await quiet();
    const middle = await shown();
    assert.ok(
      middle.every((row) => numberOf(row.title) < 20_000 && numberOf(row.title) > 10_000),
      middle.map((row) => row.title).join(" | "),
    );
    await assertAskedAbout(middle, before);
    const marked = middle.filter((row) => numberOf(row.title) % 10 === 0);
    assert.ok(marked.length > 0);
    for (const row of middle) {
      assert.equal(row.transcript, numberOf(row.title) % 10 === 0, row.title);
    }

    // The entries at the top were asked about on the way in: their marks are kept, not asked for.
    const sent = asked.length;
    await list().evaluate((box) => box.scrollTo({ top: 0 }));
    await entry("Mountain walk 29990").getByText("Transcript").waitFor();
    await new Promise((done) => setTimeout(done, 1000));
    assert.equal(asked.length, sent);
    assert.deepEqual(
      (await shown()).map((row) => row.title),
      top.map((row) => row.title),
    );
    assert.ok(mostUnderWay <= 4, `${mostUnderWay} calls under way at once`);
  });

  test("a chosen entry shows its transcript without asking again", async () => {
    const sent = asked.length;
    await entry("Mountain walk 29990").click();
    await page.getByRole("tabpanel").getByText("Hello world.").waitFor();
    assert.equal(asked.length, sent);
    assert.deepEqual(browser.problems, []);
  });
});
