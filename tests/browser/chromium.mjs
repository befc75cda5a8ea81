// The headless Chromium that the browser scripts (screenshots.mjs, timings.mjs) drive: the first
// chromium on the PATH, started as the tests start it, its sandbox off only for root, where it
// cannot start.

import fs from "node:fs";
import path from "node:path";
import { chromium } from "playwright-core";

export const chromiumPath = (process.env.PATH || "")
  .split(path.delimiter)
  .map((dir) => path.join(dir || ".", "chromium"))
  .find((candidate) => fs.existsSync(candidate));

export function launchChromium() {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
}
