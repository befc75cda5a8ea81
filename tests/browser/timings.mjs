// Measures, in headless Chromium, what a reader of a title's site waits for: the index's load (to its
// load event) and the answer to a keystroke in the card filter and in the search box (from the input
// event to the rows or results laid out). Prints the median and the largest of each
// over RUNS runs; the README reports them. Nothing is asserted: the figures vary with the machine.
//
//     node timings.mjs SITE_DIR [RUNS]     (the site of bench/'s 2,000-card title, for one)

import path from "node:path";
import { pathToFileURL } from "node:url";
import { chromiumPath, launchChromium } from "./chromium.mjs";

const [site, runsText = "11"] = process.argv.slice(2);
const runs = Number(runsText);
if (!site || !chromiumPath || !(runs >= 1)) {
  console.error("usage: node timings.mjs SITE_DIR [RUNS] (with chromium on the PATH)");
  process.exit(2);
}

const browser = await launchChromium();
const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });

// The time from setting the input's value to the page's answer laid out (the handler and the layout
// it leaves, forced at once), and to the end of the work it put off (the card filter shows a large
// number of rows a block at a time), checked each frame.
function keystroke(page, selector, value) {
  return page.evaluate(([selector, value]) => new Promise((resolve) => {
    const input = document.querySelector(selector);
    const start = performance.now();
    input.value = value;
    input.dispatchEvent(new Event("input", { bubbles: true }));
    document.body.offsetHeight;
    const answered = performance.now() - start;
    const rows = selector === "#card-filter" ? [...document.querySelectorAll("#cards tbody tr")] : [];
    (function done() {
      const counted = /^([0-9]+) of/.exec(document.querySelector(".filter [role=status]")?.textContent ?? "");
      const expected = counted ? Number(counted[1]) : rows.length;
      if (rows.filter((row) => !row.hidden).length !== expected) return requestAnimationFrame(done);
      resolve([answered, performance.now() - start]);
    })();
  }), [selector, value]);
}

const figures = { "index load": [], "search keystroke": [] };
const index = pathToFileURL(path.join(site, "index.html")).href;
for (let run = 0; run < runs; run++) {
  const page = await context.newPage();
  await page.goto(index, { waitUntil: "load" });
  figures["index load"].push(await page.evaluate(() => {
    const [navigation] = performance.getEntriesByType("navigation");
    return navigation.loadEventEnd - navigation.startTime;
  }));
  await page.getByLabel("Filter cards").focus();
  for (const [name, value] of [["filter by id", "3"], ["filter by name", "room 1"], ["filter cleared", ""]]) {
    const [answered, done] = await keystroke(page, "#card-filter", value);
    (figures[`${name}, answered`] ??= []).push(answered);
    (figures[`${name}, every row shown`] ??= []).push(done);
  }
  await page.getByLabel("Search").focus();
  await page.waitForFunction(() => window.mohawkSearch !== undefined);
  for (const value of ["f", "room 1"]) figures["search keystroke"].push((await keystroke(page, "#site-search", value))[0]);
  await page.close();
}
await browser.close();

for (const [name, values] of Object.entries(figures)) {
  values.sort((a, b) => a - b);
  const median = values[Math.floor(values.length / 2)];
  console.log(`${name}: median ${median.toFixed(1)} ms, largest ${values[values.length - 1].toFixed(1)} ms (${values.length} measures)`);
}
