// The web page of s3cev40-sim in headless Chromium, used as a person would:
// boot, the main screen, the stopwatch by touch, a countdown typed with the
// keyboard, pause, restart, screenshot, recording, sensors, a narrow window,
// a stopped board and a lost connection. The LCD is read off the page's own
// canvas. Prints the frame rate the page reached and the click latency.
//   node watch.test.mjs --sim build/s3cev40-sim --elf build/firmware/firmware.elf [--chromium PATH] [--out DIR]
//                       [--no-timing-checks]   (instrumented builds: figures printed, not held to)
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const arg = (name, dflt) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : dflt;
};
const SIM = arg("sim"), ELF = arg("elf");
const OUT = arg("out", fs.mkdtempSync(path.join(os.tmpdir(), "browser-test-")));
fs.mkdirSync(OUT, { recursive: true });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const started = Date.now();
let failures = 0;
function check(ok, what) {
  if (ok) return;
  failures++;
  console.log(`FAILED: ${what}`);
}
// Frame rates and latencies are real-time figures: a sanitizer's build runs
// several times slower, so there they are only reported.
const TIMING_CHECKS = !process.argv.includes("--no-timing-checks");
function checkTiming(ok, what) {
  if (TIMING_CHECKS) check(ok, what);
  else if (!ok) console.log(`not held to (--no-timing-checks): ${what}`);
}

function findChromium() {
  const given = arg("chromium", process.env.CHROMIUM);
  if (given) return given;
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`]).toString().trim();
    } catch (err) { /* next */ }
  }
  throw new Error("no Chromium: install it (scripts/install-deps) or give --chromium PATH or CHROMIUM=PATH");
}

// The program with its page on a free port, as fast as it goes until the page says otherwise.
function startSim(extra = []) {
  const proc = spawn(SIM, ["--web", "0", "--serial", "none", "--speed", "max", ...extra, ELF],
                     { stdio: ["ignore", "ignore", "pipe"] });
  let err = "";
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no web line: " + err)), 10000);
    proc.stderr.on("data", (d) => {
      err += d;
      const m = err.match(/web: (http:\/\/127\.0\.0\.1:\d+\/)/);
      if (m) { clearTimeout(timer); resolve({ proc, url: m[1] }); }
    });
    proc.on("exit", (code) => reject(new Error(`the program ended (${code}): ${err}`)));
  });
}

async function waitFor(what, fn, timeout = 10000, every = 20) {
  const until = Date.now() + timeout;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(every);
  }
}

// --- the LCD, read off the page's canvas ---------------------------------------------
// Dark (ink) at every point of `dark` and light at every point of `light`.
const looks = (page, dark, light = []) => page.evaluate(([d, l]) => {
  const px = document.getElementById("lcd").getContext("2d").getImageData(0, 0, 320, 240).data;
  const v = ([x, y]) => px[4 * (y * 320 + x)];
  return d.every((p) => v(p) < 128) && l.every((p) => v(p) >= 128);
}, [dark, light]);
const inkShare = (page) => page.evaluate(() => {
  const px = document.getElementById("lcd").getContext("2d").getImageData(0, 0, 320, 240).data;
  let n = 0;
  for (let i = 0; i < px.length; i += 4) n += px[i] < 200;
  return n / (320 * 240);
});
const lcdPixels = (page) => page.evaluate(() =>
  Array.from(document.getElementById("lcd").getContext("2d").getImageData(100, 75, 140, 32).data.filter((_, i) => i % 4 === 0)).join(","));
// The screens, by the outlines of their boxes.
const SCREENS = {
  main: [[[40, 180], [105, 180], [130, 180], [195, 180], [220, 180], [285, 180], [170, 50], [300, 50]], [[115, 180]]],
  stopwatch: [[[90, 90], [240, 90], [130, 195], [190, 195], [20, 40], [80, 40]], [[135, 175]]],
  stopwatchRunning: [[[100, 195], [150, 195], [170, 195], [220, 195]], [[160, 195]]],
  legend: [[[79, 30], [159, 30], [239, 30], [40, 59], [40, 119], [40, 179]], []],
  entry: [[[1, 120], [160, 1], [1, 200]], [[79, 30], [159, 30], [79, 150]]],
  counting: [[[90, 107], [235, 107], [160, 85], [160, 130]], [[1, 120], [316, 120]]],
};
const on = (page, screen) => looks(page, ...SCREENS[screen]);
const state = (page) => page.evaluate(() => window.simStats.state);

// A press on the LCD at panel pixel (x, y), held as a finger would.
async function touch(page, x, y, hold = 150) {
  const box = await page.locator("#lcd").boundingBox();
  const border = 6, w = box.width - 2 * border, h = box.height - 2 * border;
  await page.mouse.move(box.x + border + (x + 0.5) * w / 320, box.y + border + (y + 0.5) * h / 240);
  await page.mouse.down();
  await sleep(hold);
  await page.mouse.up();
}
async function key(page, name, hold = 120) {
  await page.keyboard.down(name);
  await sleep(hold);
  await page.keyboard.up(name);
}
async function setSpeed(page, s) {
  await page.click(`[data-speed="${s}"]`);
  await waitFor(`speed ${s}`, async () => String((await state(page)).speed) === s);
}

const browser = await chromium.launch({
  executablePath: findChromium(),
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});
const sims = [];
try {
  const sim = await startSim();
  sims.push(sim.proc);
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  page.on("pageerror", (e) => check(false, `page error: ${e.message}`));
  await page.goto(sim.url);

  // Boot: calibration by the simulated person, then the main screen.
  await waitFor("the main screen", () => on(page, "main"), 15000);
  const icon = await page.evaluate(async () => (await fetch("/favicon.ico")).status);
  check(icon === 200, "a favicon is served");

  // The stopwatch, opened and started by touch at real time.
  await setSpeed(page, "1");
  await touch(page, 72, 180);
  await waitFor("the stopwatch", () => on(page, "stopwatch"));
  await touch(page, 160, 195);
  await waitFor("the stopwatch running", () => on(page, "stopwatchRunning"));

  // Frame rate: every new picture the board makes is drawn. At speed 1 the running stopwatch
  // makes one a redraw of its reading; at speed 5 it makes more than the LCD's 59.5 a second
  // of wall time, which the page must keep up with as well.
  const framesOver = async (seconds) => {
    const before = await page.evaluate(() => ({ ...window.simStats, state: null, drawTimes: [] }));
    await sleep(1000 * seconds);
    const after = await page.evaluate(() => ({ ...window.simStats, state: null, drawTimes: [] }));
    return { drawn: after.framesDrawn - before.framesDrawn, made: after.lastChanges - before.lastChanges };
  };
  for (const [speed, least] of [["1", 10], ["5", 60]]) {
    await setSpeed(page, speed);
    const { drawn, made } = await framesOver(1.5);
    console.log(`frame rate at speed ${speed}, stopwatch running: ${(drawn / 1.5).toFixed(1)} pictures/s drawn, ` +
                `${(made / 1.5).toFixed(1)} made by the board (${(100 * drawn / made).toFixed(1)} % shown)`);
    checkTiming(made / 1.5 >= least, `the running stopwatch makes at least ${least} pictures a second at speed ${speed} (${made} in 1.5 s)`);
    checkTiming(drawn >= 0.97 * made, `every new picture is drawn at speed ${speed} (${drawn} of ${made})`);
  }
  await setSpeed(page, "1");

  // Click latency: from the press in the page to the board applying it (laps on the left button).
  const latencies = [];
  for (let i = 0; i < 6; i++) {
    const applied = (await state(page)).inputs.applied;
    const box = await page.locator("#lcd").boundingBox();
    await page.mouse.move(box.x + 6 + 125.5 * (box.width - 12) / 320, box.y + 6 + 195.5 * (box.height - 12) / 240);
    await page.mouse.down();
    const s = await waitFor("the press applied", async () => {
      const st = await state(page);
      return st.inputs.applied > applied && st;
    }, 2000, 2);
    const clicked = await page.evaluate(() => window.simStats.lastInputMs);
    latencies.push(s.inputs.at_ms - clicked);
    await sleep(120);
    await page.mouse.up();
    await sleep(150);
  }
  latencies.sort((a, b) => a - b);
  console.log(`click latency (page press to board): median ${latencies[3].toFixed(1)} ms, ` +
              `max ${latencies[latencies.length - 1].toFixed(1)} ms over ${latencies.length} presses`);
  checkTiming(latencies[latencies.length - 1] < 30, "a click reaches the board within 30 ms");

  // Pause holds the picture and virtual time; resume goes on.
  await page.click("#pause");
  await waitFor("paused", async () => (await state(page)).run === "paused");
  const held = await lcdPixels(page), t0 = (await state(page)).time;
  await sleep(300);
  check(held === await lcdPixels(page), "a paused board's picture stands still");
  check((await state(page)).time === t0, "a paused board's time stands still");
  check(await page.textContent("#pause") === "Resume", "the pause button offers to resume");
  await page.click("#pause");
  await waitFor("running again", async () => (await state(page)).run === "running");
  await waitFor("the reading moving again", async () => held !== await lcdPixels(page), 2000);

  // Screenshot and a short recording, both as downloads.
  const [shot] = await Promise.all([page.waitForEvent("download"), page.click("#shot")]);
  const png = fs.readFileSync(await shot.path());
  check(png.subarray(1, 4).toString() === "PNG" && png.readUInt32BE(16) === 320 && png.readUInt32BE(20) === 240,
        "the screenshot is a 320 x 240 PNG");
  await page.click("#rec");
  await waitFor("recording", async () => (await state(page)).record.on);
  await sleep(500);
  const [rec] = await Promise.all([page.waitForEvent("download"), page.click("#rec")]);
  const gif = fs.readFileSync(await rec.path());
  fs.writeFileSync(path.join(OUT, "recording.gif"), gif);
  check(gif.subarray(0, 6).toString() === "GIF89a" && gif.readUInt16LE(6) === 320 && gif.readUInt16LE(8) === 240,
        "the recording is a 320 x 240 GIF");
  check(gif.length > 2000, `the recording holds the running stopwatch (${gif.length} bytes)`);

  // Back to the main screen; the countdown, typed with keyboard shortcuts.
  await touch(page, 50, 37);
  await waitFor("the main screen again", () => on(page, "main"));
  await setSpeed(page, "5");
  await touch(page, 160, 180);
  await waitFor("the keypad legend", () => on(page, "legend"));
  await waitFor("the countdown's entry screen", () => on(page, "entry"));
  // Hours 0 confirmed with Space on the focused OK key; minutes 0 and seconds 2 with Enter, which
  // the focused key takes for itself; the digits are shortcuts all along.
  await key(page, "0");
  await sleep(250);
  await page.focus("#keypad button:nth-child(16)");
  for (const k of [" ", "0", "Enter", "2", "Enter"]) {
    await key(page, k);
    await sleep(250);
  }
  await waitFor("the countdown running", () => on(page, "counting"), 5000);
  await waitFor("the alarm's picture", async () => (await inkShare(page)) > 0.3, 5000);
  await page.screenshot({ path: path.join(OUT, "alarm.png") });

  // Restart: a fresh boot in the same program; the console says so.
  await setSpeed(page, "max");
  const gen = (await state(page)).generation;
  await page.click("#restart");
  await waitFor("a new board", async () => (await state(page)).generation === gen + 1);
  await waitFor("the main screen after the restart", () => on(page, "main"), 15000);
  check((await page.textContent("#out")).includes("the board was restarted"), "the console marks the restart");

  // Sensors: +1 on the heart rate, read back from the console's answer.
  await waitFor("the rates", async () => (await page.textContent("#bpm")) === "60", 5000);
  await page.click('[data-send="1"]');
  await waitFor("61 beats a minute", async () => (await page.textContent("#bpm")) === "61", 5000);

  // A phone-width window: no sideways scrolling, the LCD fits.
  await page.setViewportSize({ width: 375, height: 800 });
  await sleep(100);
  const fit = await page.evaluate(() => ({
    scroll: document.documentElement.scrollWidth, inner: innerWidth,
    lcd: document.getElementById("lcd").getBoundingClientRect().right,
  }));
  check(fit.scroll <= fit.inner && fit.lcd <= fit.inner, `no sideways scrolling at 375 px (${JSON.stringify(fit)})`);
  await page.screenshot({ path: path.join(OUT, "narrow.png"), fullPage: true });

  // A lost connection: the program goes away; the page says so and takes no input.
  sim.proc.kill("SIGTERM");
  await waitFor("the lost connection shown", async () => page.isVisible("#alert"), 5000);
  check((await page.textContent("#alert")).includes("Lost the connection"), "the alert names the lost connection");
  check(await page.isDisabled('#keypad button:nth-child(2)'), "keys are off without a connection");

  // A board that stops: main returns at once (its first instruction made "mov pc, lr").
  const ret = path.join(OUT, "return.bin");
  fs.writeFileSync(ret, Buffer.from([0x0e, 0xf0, 0xa0, 0xe1]));
  const stopping = await startSim(["--preload", `${ret}@0x0c100000`]);
  sims.push(stopping.proc);
  const page2 = await context.newPage();
  await page2.goto(stopping.url);
  await waitFor("the stop shown", async () => page2.isVisible("#alert"), 10000);
  const alert = await page2.textContent("#alert");
  check(/stopped: .*main returned.*pc 0x[0-9a-f]{8}/.test(alert), `the stop shows its reason and pc: ${alert}`);
  check(await page2.textContent("#badge") === "stopped", "the badge says stopped");
  check(await page2.isDisabled('#keypad button:nth-child(2)'), "keys are off on a stopped board");
  check(await page2.isEnabled("#restart"), "restart stays available");
  await page2.screenshot({ path: path.join(OUT, "stopped.png") });
} catch (err) {
  check(false, err.stack || String(err));
} finally {
  for (const p of sims) if (p.exitCode === null) p.kill("SIGTERM");
  await browser.close();
}
console.log(`browser test: ${((Date.now() - started) / 1000).toFixed(1)} s wall; pictures in ${OUT}`);
console.log(failures ? `${failures} check(s) failed` : "all checks passed");
process.exit(failures ? 1 : 0);
