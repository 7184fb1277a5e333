// The remote page alone in a headless Chromium: Node serves the page on loopback, a fake WebSocket
// put into the page plays the box. Usage:
//   node page_test.mjs --page PRINT_PAGE --chromium /usr/bin/chromium --out DIR [--update-docs]
//   node page_test.mjs --page PRINT_PAGE --firefox /usr/bin/firefox-esr --out DIR
// DIR gets remote-page.png (phone size, a locked state); --update-docs copies it to docs/.
// With --firefox the same checks run in Firefox (WebDriver BiDi) in place of Chromium.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

const { values: args } = parseArgs({
  options: {
    page: { type: "string" },
    chromium: { type: "string", default: "/usr/bin/chromium" },
    firefox: { type: "string" },
    out: { type: "string", default: "." },
    "update-docs": { type: "boolean", default: false },
  },
});
if (!args.page) {
  console.error("page_test: --page PRINT_PAGE is needed");
  process.exit(2);
}
let puppeteer;
try {
  puppeteer = (await import("puppeteer-core")).default;
} catch {
  console.error("page_test: puppeteer-core is missing: run `npm ci` in tests/browser (scripts/install-deps.sh --test does)");
  process.exit(1);
}

const here = path.dirname(fileURLToPath(import.meta.url));
const html = execFileSync(args.page);
const TOKEN = "t0k en/+";
// As strict as the box's server: inline script and style, data: fonts, the socket to the same host.
const POLICY = "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; font-src data:; " +
  "img-src data:; connect-src 'self'; base-uri 'none'; form-action 'none'";

// The box's side of the socket, in the page: each socket the page makes, what it sent, and hooks
// to open, feed and close it.
function fakeSocket() {
  window.__sockets = [];
  window.__violations = [];
  document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective));
  class FakeWebSocket {
    constructor(url) {
      this.url = url;
      this.readyState = 0;
      this.sent = [];
      window.__sockets.push(this);
    }
    send(data) {
      if (this.readyState !== 1) throw new Error("send on a socket that is not open");
      this.sent.push(data);
    }
    close() {
      this.readyState = 3;
    }
    testOpen() {
      this.readyState = 1;
      if (this.onopen) this.onopen({});
    }
    testMessage(state) {
      if (this.onmessage) this.onmessage({ data: JSON.stringify(state) });
    }
    testClose() {
      this.readyState = 3;
      if (this.onclose) this.onclose({ code: 1006 });
    }
  }
  window.WebSocket = FakeWebSocket;
}

const outputs = [
  { name: "Arena", kind: "arena", state: "ok", text: "answering", peers: null },
  { name: "Link", kind: "link", state: "ok", text: "2 peers", peers: 2 },
  { name: "OSC", kind: "osc", state: "waiting", text: "no receiver", peers: null },
  { name: "MIDI clock", kind: "midi", state: "ok", text: "connected to Synth:midi_in", peers: null },
];

function stateOf(changes = {}) {
  return {
    running: true, tempo: "124.0", bpm: 124.02, badge: "LOCKED", stateKey: "locked",
    note: "Locked at 124.0 BPM", error: null,
    beat: { usable: true, nextInSec: 0.2, periodSec: 60 / 124, nextPlace: 1 },
    outputs, tempoRange: { min: 20, max: 500 }, range: { auto: false, loBpm: 96, text: "96–192 BPM" }, ...changes,
  };
}
const idle = {
  running: false, tempo: "000.0", bpm: null, badge: "IDLE", stateKey: "idle", note: "Press Start", error: null,
  beat: { usable: false }, outputs: [], tempoRange: { min: 20, max: 500 }, range: null,
};

let server, browser, base;
const fetched = [];

before(async () => {
  server = createServer((req, res) => {
    fetched.push(req.url);
    if (new URL(req.url, "http://x").pathname !== "/") {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Content-Security-Policy": POLICY });
    res.end(html);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${server.address().port}/?token=${encodeURIComponent(TOKEN)}`;
  browser = await puppeteer.launch(args.firefox
    ? { browser: "firefox", executablePath: args.firefox, headless: true }
    : {
      executablePath: args.chromium,
      headless: true,
      args: ["--no-sandbox", "--disable-dev-shm-usage", "--no-first-run", "--disable-gpu"],
    });
});

after(async () => {
  await browser?.close();
  server?.close();
});

// A fresh page at `viewport`, its socket open; the checks below drive it.
async function openPage(viewport = { width: 390, height: 844 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const requests = [];
  page.on("request", (r) => requests.push(r.url()));
  await page.evaluateOnNewDocument(fakeSocket);
  await page.goto(base, { waitUntil: "load" });
  await page.waitForFunction(() => window.__sockets.length === 1);
  await page.evaluate(() => window.__sockets[0].testOpen());
  return { page, requests };
}

const send = (page, state) => page.evaluate((s) => window.__sockets.at(-1).testMessage(s), state);
const text = (page, sel) => page.$eval(sel, (e) => e.textContent);
const sent = (page) => page.evaluate(() => window.__sockets.flatMap((s) => s.sent).map((m) => JSON.parse(m)));
const lit = (page) => page.$eval("#marks", (e) => Number(e.dataset.lit));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe("remote page", () => {
  it("loads nothing but itself, and connects to /ws with its own token", async () => {
    const { page, requests } = await openPage();
    const url = await page.evaluate(() => window.__sockets[0].url);
    const port = server.address().port;
    assert.equal(url, `ws://127.0.0.1:${port}/ws?token=${encodeURIComponent(TOKEN)}`);
    assert.deepEqual(requests.filter((u) => !u.startsWith("data:")), [base]);
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    // Every face inside loads (a face the policy or a broken file stopped would be "error").
    const faces = await page.evaluate(async () => {
      const all = [...document.fonts];
      await Promise.allSettled(all.map((f) => f.load()));
      return all.map((f) => `${f.family.replaceAll("\"", "")} ${f.weight} ${f.status}`).sort();
    });
    assert.deepEqual(faces, ["Fraunces 500 loaded", "Inter 400 loaded", "Inter 600 loaded",
      "JetBrains Mono 400 loaded", "JetBrains Mono 500 loaded"]);
    await page.close();
  });

  it("shows the tempo, the state and the note it is sent", async () => {
    const { page } = await openPage();
    await send(page, idle);
    assert.equal(await text(page, "#tempo"), "000.0");
    assert.equal(await text(page, "#badge"), "IDLE");
    assert.equal(await text(page, "#note"), "Press Start");
    assert.equal(await page.$eval("#tap", (b) => b.disabled), true);

    await send(page, stateOf({ note: "Locked at 124.0 BPM — \"steady\" <b>not bold</b>" }));
    assert.equal(await text(page, "#tempo"), "124.0");
    assert.equal(await text(page, "#badge"), "LOCKED");
    assert.equal(await page.$eval("#badge", (b) => b.dataset.state), "locked");
    assert.equal(await text(page, "#note"), "Locked at 124.0 BPM — \"steady\" <b>not bold</b>");
    const rows = await page.$$eval("#outputs li", (lis) => lis.map((li) => li.textContent));
    assert.deepEqual(rows, ["Arenaanswering", "Link2 peers", "OSCno receiver", "MIDI clockconnected to Synth:midi_in"]);
    const bad = await page.$$eval(".output-health", (spans) => spans.map((n) => n.classList.contains("bad")));
    assert.deepEqual(bad, [false, false, true, false]);

    await send(page, stateOf({
      error: "Audio input lost",
      outputs: [{ name: "Arena", kind: "arena", state: "silent", text: "no answer 12 s", peers: null }],
    }));
    assert.equal(await text(page, "#note"), "Audio input lost");
    assert.equal(await page.$eval("#note", (n) => n.classList.contains("error")), true);
    assert.equal(await page.$eval(".output-health", (n) => n.className), "output-health bad");
    await page.close();
  });

  it("shows the input's level, no signal as its own state and a silent channel", async () => {
    const { page } = await openPage();
    await send(page, stateOf({ level: { dbfs: -12.4, text: "-12 dBFS" }, silentChannel: null }));
    assert.equal(await text(page, "#levelText"), "-12 dBFS");
    assert.equal(await page.$eval("#silentChannel", (p) => p.hidden), true);
    const line = "channel 1 is silent; channel 2 has signal (--channel 2 or --channel mix)";
    await send(page, stateOf({ badge: "NO SIGNAL", stateKey: "nosignal", note: "no signal",
      level: { dbfs: -120, text: "-inf dBFS" }, silentChannel: line }));
    assert.equal(await text(page, "#badge"), "NO SIGNAL");
    assert.equal(await page.$eval("#badge", (b) => b.dataset.state), "nosignal");
    assert.equal(await text(page, "#note"), "no signal");
    assert.equal(await text(page, "#levelText"), "-inf dBFS");
    assert.equal(await text(page, "#silentChannel"), line);
    assert.equal(await page.$eval("#silentChannel", (p) => p.hidden), false);
    await send(page, idle);
    assert.equal(await text(page, "#levelText"), "—");
    assert.equal(await page.$eval("#silentChannel", (p) => p.hidden), true);
    await page.close();
  });

  it("moves the lit mark on the page's own clock, dark when the beat is not usable", async () => {
    const { page } = await openPage();
    await send(page, stateOf({ beat: { usable: true, nextInSec: 0.3, periodSec: 0.5, nextPlace: 2 } }));
    const seen = [];
    for (let t = 0; t < 1000; t += 50) {
      seen.push(await lit(page));
      await sleep(50);
    }
    // 120 BPM from one message: 1 until the 2 is due 0.3 s on, then 2, 3 each half a second later.
    // The marks are drawn on the next animation frame, which a loaded machine may hold back a little.
    const firstLit = seen.findIndex((p) => p !== 0);
    assert.ok(firstLit >= 0 && firstLit * 50 < 300, `marks seen: ${seen.join(",")}`);
    const fromLit = seen.slice(firstLit);
    const changes = fromLit.filter((p, i) => i === 0 || p !== fromLit[i - 1]);
    assert.deepEqual(changes.slice(0, 3), [1, 2, 3], `marks seen: ${seen.join(",")}`);
    await send(page, stateOf({ stateKey: "glide", badge: "GLIDING", beat: { usable: false } }));
    await sleep(100);
    assert.equal(await lit(page), 0);
    await page.close();
  });

  it("sends each button's command", async () => {
    const { page } = await openPage();
    await send(page, stateOf());
    for (const id of ["#resync", "#tap", "#half", "#double"]) await page.click(id);
    await page.type("#tempoInput", "128.5");
    await page.keyboard.press("Enter");
    await page.type("#tempoInput", "90");
    await page.click("#tempoSet");
    assert.deepEqual(await sent(page), [
      { command: "resync" }, { command: "tap" }, { command: "half" }, { command: "double" },
      { command: "tempo", bpm: 128.5 }, { command: "tempo", bpm: 90 },
    ]);
    assert.equal(await page.$eval("#tempoInput", (i) => i.value), "");
    await page.close();
  });

  it("shows the run's range and switches it", async () => {
    const { page } = await openPage();
    await send(page, idle);
    assert.equal(await page.$eval("#rangeAuto", (b) => b.disabled), true);
    await send(page, stateOf());
    assert.equal(await text(page, "#rangeText"), "96–192 BPM");
    assert.equal(await page.$eval("#rangeAuto", (b) => b.getAttribute("aria-pressed")), "false");
    await page.click("#rangeAuto");
    await send(page, stateOf({ range: { auto: true, loBpm: 62, text: "62–124 BPM" } }));
    assert.equal(await text(page, "#rangeText"), "62–124 BPM");
    assert.equal(await page.$eval("#rangeAuto", (b) => b.getAttribute("aria-pressed")), "true");
    await page.click("#rangeAuto");
    assert.deepEqual(await sent(page), [{ command: "range", auto: true }, { command: "range", auto: false }]);
    await page.close();
  });

  it("refuses a tempo outside 20-500 or no number, and takes the ends", async () => {
    const { page } = await openPage();
    await send(page, stateOf());
    for (const bad of ["19.99", "500.5", "abc", "", "1e3", "-120", "12O"]) {
      await page.$eval("#tempoInput", (i) => (i.value = ""));
      if (bad) await page.type("#tempoInput", bad);
      await page.keyboard.press("Enter");
      assert.notEqual(await text(page, "#tempoError"), "", `"${bad}" has no error shown`);
    }
    assert.deepEqual(await sent(page), []);
    for (const good of ["20", "500", "99,5"]) {
      await page.$eval("#tempoInput", (i) => (i.value = ""));
      await page.type("#tempoInput", good);
      await page.keyboard.press("Enter");
    }
    assert.deepEqual(await sent(page), [
      { command: "tempo", bpm: 20 }, { command: "tempo", bpm: 500 }, { command: "tempo", bpm: 99.5 },
    ]);
    assert.equal(await text(page, "#tempoError"), "");
    await page.close();
  });

  it("shows a closed socket plainly and connects again", async () => {
    const { page } = await openPage();
    await send(page, stateOf({ beat: { usable: true, nextInSec: 0.05, periodSec: 0.5, nextPlace: 1 } }));
    await sleep(100);
    assert.notEqual(await lit(page), 0);
    await page.evaluate(() => window.__sockets[0].testClose());
    assert.equal(await text(page, "#badge"), "Disconnected");
    assert.match(await text(page, "#note"), /^Disconnected — retrying/);
    await sleep(50);
    assert.equal(await lit(page), 0);
    assert.equal(await page.$eval("#resync", (b) => b.disabled), true);
    // The next try comes on its own, soon; a second failure waits longer.
    await page.waitForFunction(() => window.__sockets.length === 2, { timeout: 3000 });
    const firstRetry = Date.now();
    await page.evaluate(() => window.__sockets[1].testClose());
    await page.waitForFunction(() => window.__sockets.length === 3, { timeout: 5000 });
    assert.ok(Date.now() - firstRetry >= 700, "the wait grows");
    await page.evaluate(() => window.__sockets[2].testOpen());
    await send(page, stateOf());
    assert.equal(await text(page, "#badge"), "LOCKED");
    assert.equal(await page.$eval("#resync", (b) => b.disabled), false);
    await page.click("#resync");
    assert.deepEqual(await page.evaluate(() => window.__sockets[2].sent), ['{"command":"resync"}']);
    await page.close();
  });

  // A phone at its narrowest, and a laptop.
  for (const viewport of [{ width: 360, height: 740 }, { width: 1280, height: 800 }]) {
    it(`fits ${viewport.width} px without scrolling sideways, long texts and all`, async () => {
      const { page } = await openPage(viewport);
      const long = "x".repeat(120);
      await send(page, stateOf({
        tempo: "499.9",
        error: "Arena at very-long-hostname.example.local:8080 answered something that is not JSON: " + long,
        outputs: [
          ...outputs,
          { name: "OSC " + long, kind: "osc", state: "failed", text: "failed: " + long, peers: null },
        ],
      }));
      await page.evaluate(() => document.fonts.ready);
      const widths = await page.evaluate(() => ({
        scroll: document.documentElement.scrollWidth,
        client: document.documentElement.clientWidth,
        widest: Math.max(...[...document.querySelectorAll("body *")].map((e) => e.getBoundingClientRect().right)),
      }));
      assert.ok(widths.scroll <= widths.client, JSON.stringify(widths));
      assert.ok(widths.widest <= viewport.width, JSON.stringify(widths));
      await page.close();
    });
  }

  it("takes a picture at phone size", async () => {
    const { page } = await openPage({ width: 390, height: 844, deviceScaleFactor: 2 });
    await send(page, stateOf({
      beat: { usable: true, nextInSec: 30, periodSec: 60 / 124, nextPlace: 2 },
      range: { auto: true, loBpm: 88, text: "88–176 BPM" },
    }));
    await page.evaluate(() => document.fonts.ready);
    await sleep(300);  // the badge's fade
    mkdirSync(args.out, { recursive: true });
    const shot = path.join(args.out, "remote-page.png");
    await page.screenshot({ path: shot, fullPage: true });
    if (args["update-docs"]) copyFileSync(shot, path.join(here, "..", "..", "docs", "remote-page.png"));
    await page.close();
  });
});
