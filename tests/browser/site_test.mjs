// The sites that `mohawk site` writes, loaded in headless Chromium (one browser for every page):
// every page loads with no console error and no failed request; every link inside the folder leads
// to a page and an anchor that exist; a card page's script lines are what mohawk-scripts prints for
// the card; the archive of hostile names shows them as text, runs no script and keeps the CSP;
// axe-core finds no serious or critical violation, in light and dark colours; html-validate finds
// no error on any page.
//
//     node --test site_test.mjs   with MOHAWK, MOHAWK_SCRIPTS, HOSTILE_ARCHIVE_MAKER, EXAMPLE_ARCHIVE
//                                 and WORK_DIR in the environment (CTest sets them)

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL, fileURLToPath } from "node:url";
import { createRequire } from "node:module";
import { chromium } from "playwright-core";
import { HtmlValidate } from "html-validate";

const require = createRequire(import.meta.url);
const axeSource = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

const env = (name) => {
  const value = process.env[name];
  assert.ok(value, `${name} is not set`);
  return value;
};
const mohawk = env("MOHAWK");
const mohawkScripts = env("MOHAWK_SCRIPTS");
const work = env("WORK_DIR");
const exampleArchive = env("EXAMPLE_ARCHIVE");

// The first chromium on the PATH, as a user's own browser may be installed elsewhere than Debian's.
function findChromium() {
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(dir || ".", name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {}
    }
  }
  throw new Error("no chromium on the PATH: run dev/setup");
}

function makeSite(archive, name) {
  const folder = path.join(work, name);
  fs.rmSync(folder, { recursive: true, force: true });
  const run = spawnSync(mohawk, ["site", archive, "-o", folder], { encoding: "latin1" });
  assert.equal(run.stderr, "", `mohawk site ${archive}`);
  assert.equal(run.status, 0);
  return folder;
}

// What mohawk-scripts prints for the card's CARD and HSPT resources, banners left out, read as
// Latin-1 with the control bytes as the pages show them (the control pictures from U+2400).
function dumpLines(archive, id, tags) {
  let text = "";
  for (const tag of tags)
    text += execFileSync(mohawkScripts, [archive, tag, String(id)], { encoding: "latin1", stdio: ["ignore", "pipe", "ignore"] });
  text = text.replace(/\n\nDumping scripts for card \d+( hotspots)?!\n=+\n\n/g, "");
  return text.replace(/[\x00-\x08\x0b-\x1f]/g, (c) => String.fromCharCode(0x2400 + c.charCodeAt(0))).replace(/\x7f/g, "\u2421");
}

let browser;
let context;
const sites = {};
// What each page held, by its file URL without the fragment: its ids and its links.
const loaded = new Map();

// Loads one page and keeps what the checks need; `problems` collects console messages, page
// errors, failed requests and dialogs.
async function visit(url, { colorScheme = "light" } = {}) {
  const page = await context.newPage();
  const problems = [];
  page.on("console", (message) => problems.push(`console ${message.type()}: ${message.text()}`));
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("requestfailed", (request) => problems.push(`request failed: ${request.url()}`));
  page.on("dialog", async (dialog) => {
    problems.push(`dialog: ${dialog.message()}`);
    await dialog.dismiss();
  });
  await page.emulateMedia({ colorScheme });
  const response = await page.goto(url, { waitUntil: "load" });
  assert.ok(response === null || response.ok(), `${url} did not load`);
  return { page, problems };
}

async function pageFacts(page) {
  return page.evaluate(() => {
    const links = [];
    for (const a of document.querySelectorAll("a")) {
      const href = a.getAttribute("href") ?? a.getAttributeNS("http://www.w3.org/1999/xlink", "href");
      if (href !== null) links.push(new URL(href, document.baseURI).href);
    }
    for (const element of document.querySelectorAll("link[href], script[src], img[src]"))
      links.push(element.href || element.src);
    return {
      ids: [...document.querySelectorAll("[id]")].map((element) => element.id),
      links,
      csp: document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content ?? "",
      dump: [...document.querySelectorAll("pre.dump")].map((pre) => pre.textContent).join(""),
      scripts: [...document.scripts].map((script) => script.src),
    };
  });
}

function pagesOf(folder) {
  return fs.readdirSync(folder).filter((name) => name.endsWith(".html")).sort();
}

before(async () => {
  fs.mkdirSync(work, { recursive: true });
  const hostileArchive = path.join(work, "hostile.mhk");
  execFileSync(env("HOSTILE_ARCHIVE_MAKER"), [hostileArchive]);
  sites.example = makeSite(exampleArchive, "example-site");
  sites.hostile = makeSite(hostileArchive, "hostile-site");
  sites.hostileArchive = hostileArchive;

  browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    // Chromium's sandbox cannot start as root; every other user keeps it.
    chromiumSandbox: process.getuid?.() !== 0,
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  // Playwright starts the browser with a new, empty profile of its own.
  context = await browser.newContext();
  for (const name of ["example", "hostile"]) {
    for (const file of pagesOf(sites[name])) {
      const url = pathToFileURL(path.join(sites[name], file)).href;
      const { page, problems } = await visit(url);
      loaded.set(url, { ...(await pageFacts(page)), problems, site: name });
      await page.close();
    }
  }
});

after(async () => {
  await browser?.close();
});

test("every page loads with no console message, page error, failed request or dialog", () => {
  assert.ok(loaded.size >= 10);
  for (const [url, facts] of loaded) assert.deepEqual(facts.problems, [], url);
});

test("every page carries the CSP that allows only the folder's own files", () => {
  for (const [url, facts] of loaded)
    assert.equal(facts.csp, "default-src 'none'; style-src 'self'; script-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'", url);
});

test("every link inside the folder leads to a page and an anchor that exist", () => {
  let checked = 0;
  for (const [url, facts] of loaded) {
    const folder = path.dirname(fileURLToPath(url));
    for (const link of facts.links) {
      assert.ok(link.startsWith("file:"), `${url} links outside the folder: ${link}`);
      const target = new URL(link);
      const file = fileURLToPath(target);
      assert.equal(path.dirname(file), folder, `${url} links outside the folder: ${link}`);
      assert.ok(fs.existsSync(file), `${url} links to a missing file: ${link}`);
      if (target.hash) {
        const page = loaded.get(target.href.slice(0, -target.hash.length));
        assert.ok(page, `${url} links to an anchor of a page that is not HTML: ${link}`);
        assert.ok(page.ids.includes(decodeURIComponent(target.hash.slice(1))), `${url} links to a missing anchor: ${link}`);
      }
      checked++;
    }
  }
  assert.ok(checked > 100);
});

test("the index's map links each card node to the card's page", () => {
  const index = loaded.get(pathToFileURL(path.join(sites.example, "index.html")).href);
  const hasDot = spawnSync("sh", ["-c", "command -v dot"]).status === 0;
  if (!hasDot) return;
  for (const id of [1, 2, 3])
    assert.ok(index.links.includes(pathToFileURL(path.join(sites.example, `card-${id}.html`)).href));
});

test("a card page's script lines are what mohawk-scripts prints for the card", () => {
  const cards = [
    [sites.example, exampleArchive, pagesOf(sites.example).filter((name) => name.startsWith("card-"))],
    [sites.hostile, sites.hostileArchive, ["card-1.html", "card-2.html"]],
  ];
  for (const [folder, archive, pages] of cards) {
    assert.ok(pages.length > 0);
    for (const name of pages) {
      const id = Number(name.match(/card-(\d+)\.html/)[1]);
      const html = fs.readFileSync(path.join(folder, name), "utf8");
      const tags = [];
      if (!html.includes("This card has no CARD resource")) tags.push("CARD");
      if (!html.includes("This card has no HSPT resource")) tags.push("HSPT");
      const facts = loaded.get(pathToFileURL(path.join(folder, name)).href);
      assert.equal(facts.dump, dumpLines(archive, id, tags), name);
    }
  }
});

test("hostile names show as text and run nothing", async () => {
  const card = loaded.get(pathToFileURL(path.join(sites.hostile, "card-1.html")).href);
  assert.deepEqual(card.scripts, []);
  const { page, problems } = await visit(pathToFileURL(path.join(sites.hostile, "card-1.html")).href);
  // A title's white space is collapsed; the heading keeps the line feed.
  assert.equal(await page.title(), 'Card 1: <script>alert(3)</script>"& \u00e9');
  assert.equal(await page.locator("h1").textContent(), 'Card 1: <script>alert(3)</script>"&\n\u00e9');
  assert.equal(await page.locator("pre.dump a").first().textContent(), "<img src=x onerror=alert(2)>");
  assert.equal(await page.locator('a[href="x1.html"]').first().textContent(), "x\"y&z'<b>");
  assert.equal(await page.locator("img").count(), 0);
  // The map's boxes: a name cut to its box and whole in the box's title, the tooltip.
  assert.equal(await page.locator("svg.local-map g.c text").textContent(), "1 <script>alert(3)</s\u2026");
  assert.equal(await page.locator("svg.local-map g.c title").textContent(), '1 <script>alert(3)</script>"&\n\u00e9');
  // Card 2 leads here and is led to twice.
  assert.deepEqual(await page.locator('svg.local-map a[href="card-2.html"] text').allTextContents(), [
    "2 </title><script>ale\u2026",
    "2 </title><script>\u2026\u00d72",
  ]);
  // The CSP holds: a script put into the page is refused, and says so on the console.
  await page.evaluate(() => {
    const script = document.createElement("script");
    script.textContent = "window.ranInline = true;";
    document.body.appendChild(script);
  });
  assert.equal(await page.evaluate(() => window.ranInline), undefined);
  assert.equal(problems.length, 1);
  assert.match(problems[0], /^console error: .*Content Security Policy/);
  await page.close();

  const index = loaded.get(pathToFileURL(path.join(sites.hostile, "index.html")).href);
  assert.deepEqual(index.scripts, [pathToFileURL(path.join(sites.hostile, "site.js")).href]);
  const second = await visit(pathToFileURL(path.join(sites.hostile, "card-2.html")).href);
  assert.equal(await second.page.title(), "Card 2: </title><script>alert(4)</script>");
  assert.deepEqual(second.problems, []);
  await second.page.close();
});

test("the card table's filter hides the rows that do not match", async () => {
  const { page, problems } = await visit(pathToFileURL(path.join(sites.example, "index.html")).href);
  await page.getByLabel("Filter cards").fill("clock");
  assert.deepEqual(await page.locator("#cards tbody tr:not([hidden]) td:first-child").allTextContents(), ["2"]);
  await page.getByLabel("Filter cards").fill("");
  assert.equal(await page.locator("#cards tbody tr:not([hidden])").count(), 3);
  assert.deepEqual(problems, []);
  await page.close();
});

test("axe-core finds no serious or critical violation on the index and a card page", async () => {
  for (const colorScheme of ["light", "dark"]) {
    for (const name of ["index.html", "card-1.html"]) {
      const { page } = await visit(pathToFileURL(path.join(sites.example, name)).href, { colorScheme });
      // Evaluated through the driver, which the page's CSP does not govern.
      await page.evaluate(axeSource);
      const results = await page.evaluate(() => window.axe.run(document, { resultTypes: ["violations"] }));
      const serious = results.violations
        .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
        .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(" ")).join(", ")}`);
      assert.deepEqual(serious, [], `${name} (${colorScheme})`);
      await page.close();
    }
  }
});

test("html-validate finds no error on any page of the example site", async () => {
  const validator = new HtmlValidate({
    extends: ["html-validate:recommended"],
    rules: {
      // The card map is Graphviz's SVG as it draws it.
      "no-inline-style": "off",
    },
  });
  for (const name of pagesOf(sites.example)) {
    const report = await validator.validateFile(path.join(sites.example, name));
    const errors = report.results.flatMap((result) => result.messages.map((m) => `${m.line}:${m.column} ${m.ruleId} ${m.message}`));
    assert.deepEqual(errors, [], name);
  }
});
