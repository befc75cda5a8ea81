// Takes the screenshots of the example archive's site that the README shows: the index and card 1 (its
// summary first), each in light and in dark colours, as examples/site-<page>-<scheme>.png; the search
// box's results for "c", as examples/site-search-light.png; and card 1 on a phone, 390 pixels wide, as
// examples/site-phone-dark.png.
//
//     node screenshots.mjs SITE_DIR OUTPUT_DIR      (`cmake --build <dir> --target example-site-screenshots`)

import path from "node:path";
import { pathToFileURL } from "node:url";
import { chromiumPath, launchChromium } from "./chromium.mjs";

const [site, output] = process.argv.slice(2);
if (!site || !output || !chromiumPath) {
  console.error("usage: node screenshots.mjs SITE_DIR OUTPUT_DIR (with chromium on the PATH)");
  process.exit(2);
}

const browser = await launchChromium();
for (const colorScheme of ["light", "dark"]) {
  const context = await browser.newContext({ viewport: { width: 960, height: 720 }, colorScheme });
  const page = await context.newPage();
  for (const [name, file] of [["index", "index.html"], ["card", "card-1.html"]]) {
    await page.goto(pathToFileURL(path.join(site, file)).href);
    await page.screenshot({ path: path.join(output, `site-${name}-${colorScheme}.png`), fullPage: true });
  }
  if (colorScheme === "light") {
    await page.goto(pathToFileURL(path.join(site, "card-2.html")).href);
    await page.getByLabel("Search").fill("c");
    await page.locator("#search-results li").first().waitFor();
    await page.screenshot({ path: path.join(output, "site-search-light.png") });
  }
  await context.close();
}
const phone = await browser.newContext({ viewport: { width: 390, height: 844 }, colorScheme: "dark", deviceScaleFactor: 1 });
const page = await phone.newPage();
await page.goto(pathToFileURL(path.join(site, "card-1.html")).href);
await page.screenshot({ path: path.join(output, "site-phone-dark.png") });
await browser.close();
