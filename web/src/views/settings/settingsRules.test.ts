import { describe, expect, it } from "vitest";

import type { BridgeEvent, Unlisten } from "../../lib/bridge";
import type { AppUpdateProgressPayload } from "../../lib/types";
import {
  checkFailureStatus,
  followUpdateProgress,
  installButtonLabel,
  installFailureText,
  nextUpdatePercent,
} from "./settingsRules";

describe("update check failures", () => {
  it.each<[unknown, ReturnType<typeof checkFailureStatus>]>([
    ["Network error: HTTP 404 Not Found", { kind: "noUpdate" }],
    ["latest.json missing", { kind: "noUpdate" }],
    [new Error("release Not Found"), { kind: "noUpdate" }],
    [404, { kind: "noUpdate" }],
    ["resource not found", { kind: "failed", text: "resource not found" }],
    ["LATEST.JSON unreadable", { kind: "failed", text: "LATEST.JSON unreadable" }],
    [new Error("Network error: timed out"), { kind: "failed", text: "Network error: timed out" }],
    [{ code: 7 }, { kind: "failed", text: "[object Object]" }],
  ])("%j reads as %j", (failure, status) => {
    expect(checkFailureStatus(failure)).toEqual(status);
  });
});

describe("install failures", () => {
  it.each<[unknown, string]>([
    [new Error("Updates need the desktop app"), "Updates need the desktop app"],
    ["Network error: Download failed: bad signature", "Install failed"],
    [null, "Install failed"],
  ])("%j shows %j", (failure, text) => {
    expect(installFailureText(failure)).toBe(text);
  });
});

describe("install button", () => {
  it.each<[boolean, number | null, ReturnType<typeof installButtonLabel>]>([
    [false, null, { key: "settings.updateInstall" }],
    [false, 57, { key: "settings.updateInstall" }],
    [true, null, { key: "settings.updateInstalling" }],
    [true, 0, { key: "settings.updateDownloading", percent: 0 }],
    [true, 57, { key: "settings.updateDownloading", percent: 57 }],
    [true, 99, { key: "settings.updateDownloading", percent: 99 }],
    [true, 100, { key: "settings.updateInstalling" }],
  ])("installing %j at %j reads %j", (installing, percent, label) => {
    expect(installButtonLabel(installing, percent)).toEqual(label);
  });
});

describe("progress events", () => {
  it.each<[number | null, AppUpdateProgressPayload | null, number | null]>([
    [null, { status: "downloading", percent: 0 }, 0],
    [12, { status: "downloading", percent: 57 }, 57],
    [12, { status: "downloading" }, 12],
    [null, { status: "downloading" }, null],
    [57, { status: "installing" }, 100],
    [null, { status: "installing" }, 100],
    [40, { status: "finished", percent: 90 }, 40],
    [40, null, 40],
  ])("from %j, %j gives %j", (before, payload, after) => {
    expect(nextUpdatePercent(before, payload)).toBe(after);
  });

  it("ignores a percentage that is not a number", () => {
    const payload = { status: "downloading", percent: "57" } as unknown as AppUpdateProgressPayload;
    expect(nextUpdatePercent(3, payload)).toBe(3);
  });
});

/** A stand-in for the desktop shell's event registry, whose listening begins when told to. */
function deferredListen() {
  const handlers: ((event: BridgeEvent<AppUpdateProgressPayload>) => void)[] = [];
  let stops = 0;
  let begin: () => void = () => {};
  const listen = <T>(event: string, handler: (event: BridgeEvent<T>) => void) =>
    new Promise<Unlisten>((resolve) => {
      expect(event).toBe("app-update-progress");
      handlers.push(handler as (event: BridgeEvent<AppUpdateProgressPayload>) => void);
      begin = () =>
        resolve(() => {
          stops += 1;
        });
    });
  const emit = (payload: AppUpdateProgressPayload) =>
    handlers.forEach((handler) => handler({ event: "app-update-progress", payload }));
  return { listen, emit, begin: () => begin(), stops: () => stops };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("following update progress", () => {
  it("hands on payloads until closed, then stops once", async () => {
    const shell = deferredListen();
    const seen: AppUpdateProgressPayload[] = [];
    const close = followUpdateProgress((payload) => seen.push(payload), shell.listen);
    shell.begin();
    await settle();
    shell.emit({ status: "downloading", percent: 5 });
    close();
    close();
    shell.emit({ status: "installing" });
    expect(seen).toEqual([{ status: "downloading", percent: 5 }]);
    expect(shell.stops()).toBe(1);
  });

  it("stops as soon as the listening begins when closed before", async () => {
    const shell = deferredListen();
    const seen: AppUpdateProgressPayload[] = [];
    const close = followUpdateProgress((payload) => seen.push(payload), shell.listen);
    close();
    expect(shell.stops()).toBe(0);
    shell.begin();
    await settle();
    expect(shell.stops()).toBe(1);
    shell.emit({ status: "installing" });
    expect(seen).toEqual([]);
  });

  it("survives a listening that fails to begin", async () => {
    const close = followUpdateProgress(
      () => {},
      () => Promise.reject(new Error("no event module")),
    );
    await settle();
    expect(close).not.toThrow();
  });
});
