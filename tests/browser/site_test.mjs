// The sites that `mohawk site` writes, loaded in headless Chromium (one browser for every page): of
// the example archive, of an archive of hostile names and of the benchmark's title of 2,000 cards.
// Every page loads with no console error and no failed request; every link inside the folder leads
// to a page and an anchor, or a line (#L<n>), that exist; a card page's script lines are what
// mohawk-scripts prints for the card; the archive of hostile names shows them as text, runs no
// script and keeps the CSP; no page scrolls sideways at 390 and 1280 pixels wide; the card filter,
// the search and the highlight of a line work as a reader uses them; axe-core finds no violation of
// the WCAG 2.2 AA rules, in light and dark colours; html-validate finds no error on any page.
//
//     node --test site_test.mjs   with MOHAWK, MOHAWK_SCRIPTS, HOSTILE_ARCHIVE_MAKER,
//                                 TITLE_ARCHIVE_MAKER, EXAMPLE_ARCHIVE and WORK_DIR in the
//                                 environment (CTest sets them)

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

// The archive is named by its file name from its own folder: the index's title shows the path, and
// html-validate holds a title to 70 characters whatever folder the build stands in.
function makeSite(archive, name) {
  const folder = path.join(work, name);
  fs.rmSync(folder, { recursive: true, force: true });
  const run = spawnSync(mohawk, ["site", path.basename(archive), "-o", folder], {
    encoding: "latin1",
    cwd: path.dirname(archive),
  });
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
async function visit(url, { colorScheme = "light", on = context } = {}) {
  const page = await on.newPage();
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
      // The lines of the scripts, as site.js counts them: each ends with a line feed that stands
      // directly in its <pre>.
      lines: [...document.querySelectorAll("pre.dump")]
        .flatMap((pre) => [...pre.childNodes])
        .filter((node) => node.nodeType === Node.TEXT_NODE)
        .reduce((count, node) => count + node.data.split("\n").length - 1, 0),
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
  const titleArchive = path.join(work, "title.mhk");
  execFileSync(env("TITLE_ARCHIVE_MAKER"), ["cards", titleArchive]);
  sites.title = makeSite(titleArchive, "title-site");
  sites.titleArchive = titleArchive;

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
        const line = target.hash.match(/^#L([1-9][0-9]*)$/);
        if (line) assert.ok(Number(line[1]) <= page.lines, `${url} links to a missing line: ${link}`);
        else assert.ok(page.ids.includes(decodeURIComponent(target.hash.slice(1))), `${url} links to a missing anchor: ${link}`);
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
  assert.deepEqual(card.scripts, [pathToFileURL(path.join(sites.hostile, "site.js")).href]);
  const { page, problems } = await visit(pathToFileURL(path.join(sites.hostile, "card-1.html")).href);
  // A title's white space is collapsed; the heading keeps the line feed.
  assert.equal(await page.title(), 'Card 1: <script>alert(3)</script>"& \u00e9');
  assert.equal(await page.locator("h1").textContent(), 'Card 1: <script>alert(3)</script>"&\n\u00e9');
  assert.equal(await page.locator("pre.dump a[href^=v]").first().textContent(), "<img src=x onerror=alert(2)>");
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

// The title's pages that the checks of every page look at beside the small sites' own: the list
// pages, cards at the ends and in the middle (card 1661 has the most links here), and a page of each
// kind of cross-reference.
const titleSample = [
  "index.html", "variables.html", "commands.html", "opcodes.html", "card-1.html", "card-2.html", "card-500.html",
  "card-999.html", "card-1000.html", "card-1661.html", "card-1999.html", "card-2000.html", "v0.html", "v5.html",
  "v99.html", "x0.html", "x9.html", "o2.html", "o8.html", "o27.html",
];

// Runs `check` on each item, a few at a time: the title's pages are large, and the browser does the
// work of several at once.
async function inParallel(items, check, count = 6) {
  const queue = [...items];
  await Promise.all(Array.from({ length: count }, async () => {
    while (queue.length > 0) await check(queue.shift());
  }));
}

function samplePages() {
  const pages = [];
  for (const name of ["example", "hostile"]) for (const file of pagesOf(sites[name])) pages.push([name, file]);
  for (const file of titleSample) pages.push(["title", file]);
  return pages;
}

test("no page scrolls sideways at 390 and 1280 pixels wide, in light and dark colours", async () => {
  for (const width of [390, 1280]) {
    for (const colorScheme of ["light", "dark"]) {
      const wide = await browser.newContext({ viewport: { width, height: 844 }, colorScheme });
      await inParallel(samplePages(), async ([name, file]) => {
        const { page, problems } = await visit(pathToFileURL(path.join(sites[name], file)).href, { colorScheme, on: wide });
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
        assert.equal(overflow, 0, `${name} ${file} at ${width} (${colorScheme}) is ${overflow} pixels too wide`);
        assert.deepEqual(problems, []);
        await page.close();
      });
      await wide.close();
    }
  }
});

// The ids of the rows the card table shows.
function shownCards(page) {
  return page.locator("#cards tbody tr:not([hidden]) td:first-child").allTextContents();
}

test("the card filter picks a card by its id or cards by their name, is kept in the address and after Back", async () => {
  const index = pathToFileURL(path.join(sites.title, "index.html")).href;
  const { page, problems } = await visit(index);
  const filter = page.getByLabel("Filter cards");
  await filter.fill("36");
  assert.deepEqual(await shownCards(page), ["36"]);
  assert.equal(new URL(page.url()).searchParams.get("card"), "36");
  await filter.fill("ROOM 136");
  assert.deepEqual(await shownCards(page), ["136", ...Array.from({ length: 10 }, (_, i) => String(1360 + i))]);
  assert.equal(await page.locator(".filter [role=status]").textContent(), "11 of 2000 cards");
  await filter.fill("no such room");
  assert.deepEqual(await shownCards(page), []);
  await filter.fill("");
  // The rows come back a block at a time.
  await page.waitForFunction(() => document.querySelectorAll("#cards tbody tr:not([hidden])").length === 2000);
  assert.equal(new URL(page.url()).search, "");

  // Followed to a card and back: the box and the rows are as they were left.
  await filter.fill("30");
  await page.locator('#cards a[href="card-30.html"]').click();
  await page.waitForURL(/card-30\.html$/);
  await page.goBack();
  await page.waitForURL(/index\.html\?card=30$/);
  assert.equal(await page.getByLabel("Filter cards").inputValue(), "30");
  assert.deepEqual(await shownCards(page), ["30"]);
  // An address that names a filter opens with it.
  await page.goto(`${index}?card=room%201999`);
  assert.deepEqual(await shownCards(page), ["1999"]);
  assert.deepEqual(problems, []);
  await page.close();

  const example = await visit(pathToFileURL(path.join(sites.example, "index.html")).href);
  await example.page.getByLabel("Filter cards").fill("clock");
  assert.deepEqual(await shownCards(example.page), ["2"]);
  assert.deepEqual(example.problems, []);
  await example.page.close();
});

// The text of the line that site.js highlights, and the address's line number.
async function highlighted(page) {
  await page.locator("pre.dump .line.target").waitFor();
  return {
    text: await page.locator("pre.dump .line.target").textContent(),
    line: Number(new URL(page.url()).hash.slice(2)),
    focused: await page.evaluate(() => document.activeElement.classList.contains("target")),
  };
}

test("a search for a variable leads to its page and from there to the line that sets it, highlighted", async () => {
  // The first keystroke, before search.js has loaded, is answered once it has.
  const example = await visit(pathToFileURL(path.join(sites.example, "card-2.html")).href);
  await example.page.getByLabel("Search").fill("clock");
  assert.deepEqual(await example.page.locator("#search-results a").allTextContents(), ["Card 2: clock tower", "Variable 2: clockHour"]);
  assert.deepEqual(example.problems, []);
  await example.page.close();

  const { page, problems } = await visit(pathToFileURL(path.join(sites.title, "card-7.html")).href);
  await page.keyboard.press("/");
  assert.equal(await page.evaluate(() => document.activeElement.id), "site-search");
  await page.keyboard.type("flag5");
  const first = page.locator("#search-results a").first();
  assert.equal(await first.textContent(), "Variable 5: flag5");
  // The title's cards match by their number.
  await page.getByLabel("Search").fill("1661");
  assert.equal(await first.textContent(), "Card 1661: room 1661");
  await page.getByLabel("Search").fill("switchc");
  assert.equal(await first.textContent(), "Opcode 2: switchCard");
  await page.getByLabel("Search").fill("flag5");
  await first.click();
  await page.waitForURL(/v5\.html$/);
  const setter = page.locator("#set + .wide tbody a").first();
  const card = Number(await setter.textContent());
  await setter.click();
  await page.waitForURL(new RegExp(`card-${card}\\.html#L[0-9]+$`));
  const target = await highlighted(page);
  assert.equal(target.text, dumpLines(sites.titleArchive, card, ["CARD", "HSPT"]).split("\n")[target.line - 1]);
  assert.match(target.text, /^\t*flag5 \+?= [0-9]+;$/);
  assert.ok(target.focused);
  // A line of the same page named in the address, as a link within the page does it.
  await page.evaluate(() => (location.hash = "#L1"));
  assert.equal((await highlighted(page)).text, "Stream Type 1:");
  assert.equal(await page.locator("pre.dump .line.target").count(), 1);
  assert.deepEqual(problems, []);
  await page.close();
});

test("every line that a page of the title links to is there", () => {
  // Read from the files: the title's names hold no line feed, so each one in a <pre class="dump">
  // ends a line.
  const lines = new Map();
  const files = pagesOf(sites.title);
  const text = new Map(files.map((file) => [file, fs.readFileSync(path.join(sites.title, file), "utf8")]));
  for (const [file, html] of text) {
    if (!file.startsWith("card-")) continue;
    let count = 0;
    for (const match of html.matchAll(/<pre class="dump"[^>]*>([^]*?)<\/pre>/g)) count += match[1].split("\n").length - 1;
    lines.set(file, count);
  }
  let checked = 0;
  for (const [file, html] of text) {
    for (const match of html.matchAll(/href="(card-[0-9]+\.html)?#L([0-9]+)"/g)) {
      const target = match[1] ?? file;
      assert.ok(Number(match[2]) >= 1 && Number(match[2]) <= lines.get(target), `${file} links to ${match[0]}`);
      checked++;
    }
  }
  assert.ok(checked > 100000, `${checked} links to a line`);
});

test("a card page opened at a line highlights that line of the dump", async () => {
  for (const [name, archive, id, line] of [["example", exampleArchive, 1, 3], ["hostile", sites.hostileArchive, 1, 9], ["title", sites.titleArchive, 1661, 999]]) {
    const { page, problems } = await visit(pathToFileURL(path.join(sites[name], `card-${id}.html`)).href + `#L${line}`);
    const target = await highlighted(page);
    // The hostile archive's variable 1 has a line feed in its name: the dump's lines split there.
    const expected = dumpLines(archive, id, ["CARD", "HSPT"]).replace(/line\nbreak/g, "line\u2424break").split("\n")[line - 1].replace(/\u2424/g, "\n");
    assert.equal(target.text, expected, `${name} card ${id} line ${line}`);
    assert.deepEqual(problems, []);
    await page.close();
  }
});

test("axe-core finds no violation of the WCAG 2.2 AA rules on any page of the small sites and on the title's sample", async () => {
  for (const colorScheme of ["light", "dark"]) {
    await inParallel(samplePages(), async ([name, file]) => {
      const { page } = await visit(pathToFileURL(path.join(sites[name], file)).href, { colorScheme });
      // Evaluated through the driver, which the page's CSP does not govern.
      await page.evaluate(axeSource);
      const results = await page.evaluate(() =>
        window.axe.run(document, {
          runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa", "best-practice"] },
          resultTypes: ["violations"],
        }),
      );
      const violations = results.violations.map(
        (violation) => `${violation.id}: ${violation.nodes.slice(0, 5).map((node) => node.target.join(" ")).join(", ")}`,
      );
      assert.deepEqual(violations, [], `${name} ${file} (${colorScheme})`);
      await page.close();
    });
  }
});

test("html-validate finds no error on any page of the small sites and the title's sample", async () => {
  const validator = new HtmlValidate({
    extends: ["html-validate:recommended"],
    rules: {
      // The card map is Graphviz's SVG as it draws it.
      "no-inline-style": "off",
    },
  });
  // The title's card pages are like the small sites' ones, only longer: two of them, and none of its
  // external commands' pages, of 25,000 rows each (html-validate takes half a minute over one).
  const pages = samplePages().filter(
    ([name, file]) => name !== "title" || /^(card-1|card-1661|[^cx].*)\.html$/.test(file),
  );
  for (const [name, file] of pages) {
    const report = await validator.validateFile(path.join(sites[name], file));
    const errors = report.results.flatMap((result) => result.messages.map((m) => `${m.line}:${m.column} ${m.ruleId} ${m.message}`));
    assert.deepEqual(errors, [], `${name} ${file}`);
  }
});
