/*
 * The page's side of the desktop bridge. The desktop shell injects, before the page's scripts run:
 *
 *   window.__REELHOLD__ = {
 *     invoke(cmd: string, args: object, onLeading?: (leading: unknown[]) => void): Promise<unknown>,
 *       // resolves with the command's JSON answer; rejects with the core's message text; a long
 *       // list answer may come in parts, the first of them handed to onLeading once, at once
 *     listen(event: string, handler: (event: { event: string; payload: unknown }) => void): () => void,
 *       // the answer stops the listening (a Promise of it is accepted too)
 *   }
 *
 * Drag strips are elements carrying the bare attribute `data-reelhold-drag-region`; the shell moves the window
 * on a primary-button press on one and toggles maximising on a double click.
 *
 * Without the object the page runs in browser mode: every command wrapper answers canned data.
 */

export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

interface DesktopBridge {
  invoke(
    cmd: string,
    args: Record<string, unknown>,
    onLeading?: (leading: unknown[]) => void,
  ): Promise<unknown>;
  listen(event: string, handler: (event: BridgeEvent) => void): Unlisten | Promise<Unlisten>;
  openUrl?(url: string): Promise<unknown>;
}

declare global {
  interface Window {
    __REELHOLD__?: DesktopBridge;
  }
}

export function hasDesktopBridge(): boolean {
  return typeof window !== "undefined" && window.__REELHOLD__ != null;
}

export async function invokeCommand<T>(
  cmd: string,
  args: Record<string, unknown> = {},
  onLeading?: (leading: unknown[]) => void,
): Promise<T> {
  const bridge = typeof window !== "undefined" ? window.__REELHOLD__ : undefined;
  if (!bridge) throw new Error(`Desktop bridge unavailable for command ${cmd}`);
  return (await bridge.invoke(cmd, args, onLeading)) as T;
}

/** Listens to a core event for as long as the returned function has not been called. */
export async function listenEvent<T>(
  event: string,
  handler: (event: BridgeEvent<T>) => void,
): Promise<Unlisten> {
  const bridge = typeof window !== "undefined" ? window.__REELHOLD__ : undefined;
  if (!bridge) return () => {};
  return await bridge.listen(event, handler as (event: BridgeEvent) => void);
}

/** The text a view shows for a failed call: the core answers plain message texts. */
export function errorMessage(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (
    typeof failure === "object" &&
    failure !== null &&
    "message" in failure &&
    typeof failure.message === "string"
  ) {
    return failure.message;
  }
  return String(failure);
}
