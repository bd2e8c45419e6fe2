// The web page of s3cev40-sim in headless Chromium, used as a person would:
// boot, the board in view at 1280 x 720 and on a phone, the help line of
// each screen, the stopwatch by touch, a countdown typed with the keyboard
// (Enter is OK whatever was clicked last), pause, restart, screenshot,
// recording, sensors, a paste into the console, a page taking over the
// streams, stalled request bodies, a stopped board and a lost connection.
// The LCD is read off the page's own canvas. Prints the frame rates the
// page reached and the click latency.
//   node watch.test.mjs --sim build/s3cev40-sim --elf build/firmware/firmware.elf [--chromium PATH] [--out DIR]
//                       [--timing-checks]      (hold the frame rates and latencies to their aims)
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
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
// Frame rates and latencies are real-time figures that a loaded or
// instrumented machine cannot promise: reported, and held to only when asked.
const TIMING_CHECKS = process.argv.includes("--timing-checks");
function checkTiming(ok, what) {
  if (TIMING_CHECKS) check(ok, what);
  else if (!ok) console.log(`below its aim (held to with --timing-checks): ${what}`);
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

// Where panel pixel (x, y) is on the page.
async function lcdPoint(page, x, y) {
  const box = await page.locator("#lcd").boundingBox();
  return [box.x + (x + 0.5) * box.width / 320, box.y + (y + 0.5) * box.height / 240];
}
// A press on the LCD at panel pixel (x, y), held as a finger would.
async function touch(page, x, y, hold = 150) {
  await page.mouse.move(...await lcdPoint(page, x, y));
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
const help = (page) => page.textContent("#help");
async function helpSays(page, screen, words) {
  await waitFor(`the help line of ${screen}`, async () => (await state(page)).screen === screen);
  const text = await help(page);
  for (const w of words) check(text.includes(w), `the help line of ${screen} says "${w}": ${text}`);
}
// Every part of the board inside the window, none cut off.
async function boardInView(page, what) {
  const out = await page.evaluate(() => {
    const ids = ["lcd", "keypad", "pb-left", "pb-right", "led-left", "led-right", "help"];
    const els = ids.map((id) => document.getElementById(id)).concat([document.querySelector(".digit svg")]);
    return els.filter((el) => {
      const r = el.getBoundingClientRect();
      return r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth;
    }).map((el) => el.id || "digit");
  });
  check(out.length === 0, `the board in view ${what}: ${out.join(", ")} outside`);
}
const lcdWidth = (page) => page.evaluate(() => document.getElementById("lcd").getBoundingClientRect().width);
async function setScale(page, s) {
  await page.click(`[data-scale="${s}"]`);
  await sleep(50);
}
// An event stream as a script opens one, and what it got.
function openStream(url) {
  const st = { data: "", ended: false };
  st.req = http.get(url + "events", (res) => {
    res.setEncoding("utf8");
    res.on("data", (d) => { st.data += d; });
    res.on("end", () => { st.ended = true; });
    res.on("error", () => { st.ended = true; });
  });
  st.req.on("error", () => { st.ended = true; });
  return st;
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
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 720 } });
  await context.grantPermissions(["clipboard-read", "clipboard-write", "microphone"], { origin: sim.url });
  const page = await context.newPage();
  page.on("pageerror", (e) => check(false, `page error: ${e.message}`));
  const typed = [];  // what the page sent to the console
  page.on("request", (r) => { if (r.method() === "POST" && r.url().endsWith("/uart")) typed.push(r.postDataBuffer()); });
  await page.goto(sim.url);

  // Boot: calibration by the simulated person, then the main screen.
  await waitFor("the main screen", () => on(page, "main"), 15000);
  const icon = await page.evaluate(async () => (await fetch("/favicon.ico")).status);
  check(icon === 200, "a favicon is served");
  await helpSays(page, "main", ["C", "cA", "G", "Ajustes"]);

  // The board at 1280 x 720: all of it in view, fit as large as that allows, 1x to 3x exact.
  await boardInView(page, "at 1280 x 720, fit");
  check(await lcdWidth(page) >= 600, `fit fills the window (${await lcdWidth(page)} px)`);
  await page.screenshot({ path: path.join(OUT, "board-1280x720.png") });
  for (const [s, w] of [["1", 320], ["2", 640], ["3", 960]]) {
    await setScale(page, s);
    check(await lcdWidth(page) === w, `${s}x is ${w} px wide (${await lcdWidth(page)})`);
  }
  await setScale(page, "2");
  await boardInView(page, "at 1280 x 720, 2x");
  await setScale(page, "fit");

  // The stopwatch, opened and started by touch at real time.
  await setSpeed(page, "1");
  await touch(page, 72, 180);
  await waitFor("the stopwatch", () => on(page, "stopwatch"));
  await helpSays(page, "stopwatch", ["P starts", "back"]);
  await touch(page, 160, 195);
  await waitFor("the stopwatch running", () => on(page, "stopwatchRunning"));
  await helpSays(page, "stopwatch-running", ["V takes a lap", "S stops"]);

  // Frame rate: every new picture the board makes is drawn. At speed 1 the running stopwatch
  // makes one a redraw of its reading; at speed 5 it makes more than the LCD's 59.5 a second
  // of wall time, which the page must keep up with as well.
  const framesOver = async (seconds) => {
    const before = await page.evaluate(() => ({ ...window.simStats, state: null, drawTimes: [] }));
    await sleep(1000 * seconds);
    const after = await page.evaluate(() => ({ ...window.simStats, state: null, drawTimes: [] }));
    return { drawn: after.framesDrawn - before.framesDrawn, made: after.lastChanges - before.lastChanges };
  };
  for (const [speed, least] of [["1", 10], ["2", 20], ["5", 60]]) {
    await setSpeed(page, speed);
    const { drawn, made } = await framesOver(1.2);
    console.log(`frame rate at speed ${speed}, stopwatch running: ${(drawn / 1.2).toFixed(1)} pictures/s drawn, ` +
                `${(made / 1.2).toFixed(1)} made by the board (${(100 * drawn / made).toFixed(1)} % shown)`);
    checkTiming(made / 1.2 >= least, `the running stopwatch makes at least ${least} pictures a second at speed ${speed} (${made} in 1.2 s)`);
    checkTiming(drawn >= 0.97 * made, `every new picture is drawn at speed ${speed} (${drawn} of ${made})`);
  }
  await setSpeed(page, "1");

  // Click latency: from the press in the page to the board applying it (laps on the left button).
  const latencies = [];
  for (let i = 0; i < 6; i++) {
    const applied = (await state(page)).inputs.applied;
    await page.mouse.move(...await lcdPoint(page, 125, 195));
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
  check((await help(page)).startsWith("Paused"), `the help line says the board is paused: ${await help(page)}`);
  const posted = await page.evaluate(() => window.simStats.inputsPosted);
  await touch(page, 195, 195);  // S, were the board running
  await key(page, "5");
  check(await page.evaluate(() => window.simStats.inputsPosted) === posted, "a paused board is sent no input");
  await page.click("#pause");
  await waitFor("running again", async () => (await state(page)).run === "running");
  await waitFor("the reading moving again", async () => held !== await lcdPixels(page), 2000);
  check(await on(page, "stopwatchRunning"), "the touch made while paused did not stop the stopwatch on Resume");

  // Enter is the watch's OK after clicking page buttons: it neither pauses again nor keeps the focus.
  const before = (await state(page)).inputs.applied;
  await key(page, "Enter");
  await waitFor("OK reaching the board", async () => (await state(page)).inputs.applied >= before + 2, 2000);
  await sleep(200);
  check((await state(page)).run === "running", "Enter after Resume does not press Pause again");
  check(await page.evaluate(() => document.activeElement === document.body), "a clicked button keeps no focus");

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

  // Bodies that stall hold no worker: the page is answered while 100 of them wait (they get 408 later): the
  // countdown below is typed beside them.
  const stalled = [];
  const port = Number(new URL(sim.url).port);
  for (let i = 0; i < 100; i++) {
    const sock = net.connect(port, "127.0.0.1");
    sock.on("error", () => {});
    const st = { sock, reply: "" };
    sock.on("data", (d) => { st.reply += d; });
    sock.write(`POST /key HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: application/json\r\n` +
               "Content-Length: 100\r\n\r\n{\"code\":");
    stalled.push(st);
  }
  await sleep(100);
  const asked = Date.now();
  const answered = await page.evaluate(async () => (await fetch("/state")).status);
  const took = Date.now() - asked;
  console.log(`a request of the page beside 100 stalled bodies: answered in ${took} ms`);
  check(answered === 200, "the page's request is answered beside stalled bodies");
  checkTiming(took < 500, `the page's request beside 100 stalled bodies took ${took} ms`);

  // Back to the main screen; the countdown, typed with keyboard shortcuts.
  await touch(page, 50, 37);
  await waitFor("the main screen again", () => on(page, "main"));
  await setSpeed(page, "5");
  await touch(page, 160, 180);
  await waitFor("the keypad legend", () => on(page, "legend"));
  await waitFor("the countdown's entry screen", () => on(page, "entry"));
  await helpSays(page, "countdown-entry", ["hours", "OK", "X clears"]);
  // Hours 0 confirmed with Space on the focused OK key; minutes 0 and seconds 2 with Enter,
  // OK whatever has the focus; the digits are shortcuts all along.
  await key(page, "0");
  await sleep(250);
  await page.focus("#keypad button:nth-child(16)");
  for (const k of [" ", "0", "Enter", "2", "Enter"]) {
    await key(page, k);
    await sleep(250);
  }
  await waitFor("the countdown running", () => on(page, "counting"), 5000);
  await waitFor("the alarm's picture", async () => (await inkShare(page)) > 0.3, 5000);
  await waitFor("the speaker lamp lit", () => page.evaluate(() =>
    document.getElementById("speaker-lamp").classList.contains("on")), 3000);
  check(await page.evaluate(() => document.getElementById("sound").classList.contains("ask")),
        "Sound asks to be switched on while the speaker plays");
  await page.screenshot({ path: path.join(OUT, "alarm.png") });

  // Restart: a fresh boot in the same program; the console says so.
  await setSpeed(page, "max");
  const gen = (await state(page)).generation;
  await page.click("#restart");
  await waitFor("a new board", async () => (await state(page)).generation === gen + 1);
  await waitFor("the main screen after the restart", () => on(page, "main"), 15000);
  // The console is drawn at the next animation frame after the state that tells of the new board.
  await waitFor("the console to mark the restart",
                async () => (await page.textContent("#out")).includes("the board was restarted"), 2000);

  // Sensors: +1 on the heart rate, read back from the console's answer.
  await waitFor("the rates", async () => (await page.textContent("#bpm")) === "60", 5000);
  await page.click('[data-send="1"]');
  await waitFor("61 beats a minute", async () => (await page.textContent("#bpm")) === "61", 5000);
  await key(page, "Enter");
  await sleep(400);
  check((await page.textContent("#bpm")) === "61", "Enter after a sensor button does not send its key again");

  // Ctrl+V and Ctrl+Shift+V paste into the console line: the text goes to the board, no ^V.
  typed.length = 0;
  await page.click("#in");
  for (const [combo, text, spm] of [["Control+V", "7", "59"], ["Control+Shift+V", "5", "60"]]) {
    await page.evaluate((t) => navigator.clipboard.writeText(t), text);
    await page.keyboard.press(combo);
    await waitFor(`${combo} read back`, async () => (await page.textContent("#spm")) === spm, 5000);
  }
  const sent = Buffer.concat(typed).toString("latin1");
  check(sent === "75", `the pastes sent their text and nothing else (${JSON.stringify(sent)})`);
  // A click on a page button takes the keyboard back from the console line to the watch.
  await page.click("#pause");
  await page.click("#pause");
  check(await page.evaluate(() => document.activeElement === document.body), "the console line gave the focus back");

  // Mic without a device: said so, not "not allowed".
  await page.click("#mic");
  await waitFor("the microphone's answer", async () => (await page.textContent("#mic")) !== "Mic: off", 3000);
  const micSays = await page.textContent("#mic");
  console.log(`the microphone without a device: "${micSays}"`);
  check(micSays === "Mic: on" || micSays === "Mic: no device", `the microphone with permission: ${micSays}`);
  if (micSays === "Mic: on") await page.click("#mic");

  // A newer page (here 8 scripts' streams) takes over the oldest stream: this page's, which says so.
  // Paused, so that nine streams of pictures at full speed do not outrun a loaded machine: a page
  // that cannot take its stream for a while loses it and comes back as the newest.
  await page.click("#pause");
  await waitFor("the board paused", async () => (await page.textContent("#badge")) === "paused", 5000);
  const streams = [];
  for (let i = 0; i < 8; i++) streams.push(openStream(sim.url));
  await waitFor("the page taken over", async () => (await page.textContent("#badge")) === "taken over", 5000);
  check((await page.textContent("#alert")).includes("took over"), `the page says why it has no stream: ${await page.textContent("#alert")}`);
  check(streams.every((st) => !st.ended), "the new streams are served");
  for (const st of streams) st.req.destroy();
  await page.click("#reconnect");
  await waitFor("the page back", async () => (await page.textContent("#badge")) === "paused", 5000);
  await page.click("#pause");
  await waitFor("the board running again", async () => (await page.textContent("#badge")) === "running", 5000);

  // A phone: no sideways scrolling, the LCD and the keypad in view together.
  await page.setViewportSize({ width: 375, height: 667 });
  await sleep(150);
  const fit = await page.evaluate(() => {
    const lcd = document.getElementById("lcd").getBoundingClientRect();
    const pad = document.getElementById("keypad").getBoundingClientRect();
    return { scroll: document.documentElement.scrollWidth, inner: innerWidth, height: innerHeight,
             lcd: [lcd.left, lcd.top, lcd.right, lcd.bottom], keypad: [pad.left, pad.top, pad.right, pad.bottom] };
  });
  check(fit.scroll <= fit.inner && fit.lcd[2] <= fit.inner, `no sideways scrolling at 375 px (${JSON.stringify(fit)})`);
  check(fit.lcd[1] >= 0 && fit.keypad[3] <= fit.height, `the LCD and the keypad in view together at 375 x 667 (${JSON.stringify(fit)})`);
  await page.screenshot({ path: path.join(OUT, "narrow.png") });

  await waitFor("the stalled bodies answered at their deadline", async () =>
    stalled.every((st) => st.reply.startsWith("HTTP/1.1 408")), 4000);
  for (const st of stalled) st.sock.destroy();

  // A lost connection: the program goes away; the page says so and takes no input.
  sim.proc.kill("SIGTERM");
  await waitFor("the lost connection shown", async () => page.isVisible("#alert"), 5000);
  check((await page.textContent("#alert")).includes("Lost the connection"), "the alert names the lost connection");
  check(!(await page.textContent("#status")).includes("real time"), "the header shows no speed without a connection");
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
