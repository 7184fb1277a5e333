// The remote page of a live headless run in a headless Chromium: the caller (the listen live test)
// runs the program with the Arena double and music playing, then this opens the page's address and
// checks what a user at the booth would. Usage:
//   node live_page.mjs --url URL --chromium /usr/bin/chromium --near BPM --shot FILE.png
// Prints one line per step; exits 0 when every step held, 1 with the reason otherwise.
import { parseArgs } from "node:util";

const { values: args } = parseArgs({
  options: {
    url: { type: "string" },
    chromium: { type: "string", default: "/usr/bin/chromium" },
    near: { type: "string" },
    shot: { type: "string" },
  },
});
if (!args.url || !args.near) {
  console.error("live_page: --url URL and --near BPM are needed");
  process.exit(2);
}
let puppeteer;
try {
  puppeteer = (await import("puppeteer-core")).default;
} catch {
  console.error("live_page: puppeteer-core is missing: run `npm ci` in tests/browser (scripts/install-deps.sh --test does)");
  process.exit(1);
}

const near = Number(args.near);
const fail = (why) => {
  throw new Error(why);
};
// Waits until `probe` (run in the page) returns something truthy; that value.
async function until(page, what, probe, arg, timeoutMs = 15000) {
  try {
    const handle = await page.waitForFunction(probe, { timeout: timeoutMs, polling: 50 }, arg);
    return await handle.jsonValue();
  } catch {
    const seen = await page.evaluate(() => ({
      badge: document.getElementById("badge").textContent,
      tempo: document.getElementById("tempo").textContent,
      note: document.getElementById("note").textContent,
    }));
    fail(`${what}: not seen within ${timeoutMs} ms (the page shows ${JSON.stringify(seen)})`);
  }
}

const browser = await puppeteer.launch({
  executablePath: args.chromium,
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--no-default-browser-check"],
});
let status = 0;
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
  await page.goto(args.url, { waitUntil: "load" });

  // The run's tempo, locked.
  const tempo = await until(
    page,
    `LOCKED near ${near} BPM`,
    (bpm) => {
      const t = Number(document.getElementById("tempo").textContent);
      const badge = document.getElementById("badge").textContent.trim().toUpperCase();
      return badge === "LOCKED" && Math.abs(t - bpm) < 1 ? t : null;
    },
    near,
    40000,
  );
  console.log(`locked ${tempo}`);

  // The beat marks move on the grid: over two seconds at about 2 beats a second, most places light.
  const places = new Set();
  for (let i = 0; i < 40; ++i) {
    places.add(await page.$eval("#marks", (m) => m.dataset.lit));
    await new Promise((r) => setTimeout(r, 50));
  }
  places.delete("0");
  places.delete(undefined);
  if (places.size < 3) fail(`the beat marks lit only ${[...places].join(",") || "nothing"} over 2 s`);
  console.log(`marks ${[...places].sort().join(",")}`);

  if (args.shot) await page.screenshot({ path: args.shot });

  // ×2: the page shows the doubled tempo the run now follows (Arena's side is checked by the caller).
  await page.click("#double");
  const doubled = await until(
    page,
    "the doubled tempo",
    (bpm) => {
      const t = Number(document.getElementById("tempo").textContent);
      return Math.abs(t - 2 * bpm) < 1 ? t : null;
    },
    tempo,
  );
  console.log(`doubled ${doubled}`);

  await page.click("#resync");
  console.log("resync pressed");
} catch (e) {
  console.error(`live_page: ${e.message}`);
  status = 1;
} finally {
  await browser.close();
}
process.exit(status);
