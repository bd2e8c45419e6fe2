"use strict";
// The page of the simulated board. Everything the board shows arrives on one
// stream of server-sent events (/events): each new picture of the panel, the
// console output with the virtual time of each line, and the state. Inputs
// and controls go out as small POSTs, one at a time and in order. Page
// buttons never keep the focus, so the keyboard is the watch's keypad
// wherever the focus is not in the console line.
const W = 320, H = 240;
const $ = (id) => document.getElementById(id);
const wallMs = () => performance.timeOrigin + performance.now();
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// What the browser test (and a curious person in the console) can read.
const stats = window.simStats = {
  framesDrawn: 0, lastFrame: 0, lastChanges: 0, changesMissed: 0, drawTimes: [],
  inputsPosted: 0, lastInputMs: 0, state: null,
};

// --- inputs, in order -----------------------------------------------------------
// A release never overtakes its press; a full queue (503) is tried again.
let chain = Promise.resolve();
function post(path, body, type) {
  chain = chain.then(async () => {
    for (let tries = 0; tries < 20; tries++) {
      try {
        const r = await fetch(path, { method: "POST", headers: { "Content-Type": type }, body });
        if (r.status !== 503) return r;
      } catch (err) { return null; }
      await sleep(50);
    }
    return null;
  });
  return chain;
}
const postJson = (path, obj) => post(path, JSON.stringify(obj), "application/json");
// A press only while the board takes inputs; a release always, so that nothing stays held.
function postInput(path, obj) {
  if (obj.down && !inputsAllowed()) return;
  stats.inputsPosted++;
  if (obj.down) stats.lastInputMs = wallMs();
  postJson(path, obj);
}

// --- states: what may be done now ------------------------------------------------
// offline: why the page has no event stream: "connecting" (the first time),
// "gone" (the program does not answer), "refused" (it answers but gave no
// stream), "taken" (a newer page took this one's over); null while connected.
let online = false, state = null, offline = "connecting";
function inputsAllowed() { return online && state && !state.stopped && !state.fatal && state.run !== "paused"; }

function showAvailability() {
  const inputs = inputsAllowed();
  document.body.classList.toggle("inert", !inputs);
  for (const el of document.querySelectorAll(".input")) el.disabled = !inputs;
  for (const el of document.querySelectorAll(".run")) el.disabled = !online;
  $("pause").disabled = !online || !state || state.stopped;
  $("rec").disabled = !online;
  $("shot").disabled = !online;
  if (!inputs) releaseAll();
  const badge = $("badge");
  let text = "", kind = state ? state.run : "offline";
  if (!online && offline === "connecting") {
    kind = "connecting";
    $("status").textContent = "connecting…";
  } else if (!online) {
    kind = offline === "taken" ? "taken" : "offline";
    text = offline === "taken"
      ? `A newer page took over this page's connection: the simulator serves ${takenStreams} pages at once and ` +
        "gives the newest the place of the oldest. Inputs are off here."
      : offline === "refused"
      ? "The simulator runs but gave this page no event stream (too many pages opening at once?); " +
        "trying again every second. Inputs are off."
      : "Lost the connection to the simulator: the program does not answer (did it end?); trying again every " +
        "second. Inputs are off.";
    $("status").textContent = offline === "taken" ? "not connected (taken over)" : "not connected";
  } else if (state && state.stopped) {
    text = `The board stopped: ${state.stop_reason} (pc 0x${state.stop_pc.toString(16).padStart(8, "0")}). ` +
           "Inputs are off; Restart boots it again.";
  } else if (state && state.fatal) {
    kind = "fatal";
    text = `The firmware stopped in a fatal trap: ${state.fatal}. Inputs are off; Restart boots it again.`;
  }
  $("alert").hidden = !text;
  $("alert-text").textContent = text;
  $("reconnect").hidden = !(!online && offline === "taken");
  badge.className = "badge " + kind;
  badge.textContent = kind === "fatal" ? "fatal trap" : kind === "taken" ? "taken over" : kind;
  showHelp();
}

// --- panel -------------------------------------------------------------------------
const lcd = $("lcd"), ctx = lcd.getContext("2d");
const img = ctx.createImageData(W, H);
const grey = new Uint8Array(16).map((_, l) => 255 - 17 * l);  // level 0 white .. 15 black

function drawFrame(f) {
  const bin = atob(f.gray4), px = img.data;
  if (bin.length !== W * H / 2) return;
  for (let i = 0, o = 0; i < bin.length; i++) {
    const b = bin.charCodeAt(i);
    let v = grey[b >> 4];
    px[o] = v; px[o + 1] = v; px[o + 2] = v; px[o + 3] = 255; o += 4;
    v = grey[b & 15];
    px[o] = v; px[o + 1] = v; px[o + 2] = v; px[o + 3] = 255; o += 4;
  }
  ctx.putImageData(img, 0, 0);
  const now = performance.now();
  if (stats.lastChanges && f.changes > stats.lastChanges + 1) stats.changesMissed += f.changes - stats.lastChanges - 1;
  stats.framesDrawn++;
  stats.lastFrame = f.n;
  stats.lastChanges = f.changes;
  stats.drawTimes.push(now);
  while (stats.drawTimes.length && stats.drawTimes[0] < now - 1000) stats.drawTimes.shift();
}

function pixelAt(e) {
  const rect = lcd.getBoundingClientRect();
  const x = Math.floor((e.clientX - rect.left - lcd.clientLeft) * W / lcd.clientWidth);
  const y = Math.floor((e.clientY - rect.top - lcd.clientTop) * H / lcd.clientHeight);
  return [Math.min(W - 1, Math.max(0, x)), Math.min(H - 1, Math.max(0, y))];
}

let pen = null;  // [x, y] while the pen is down
lcd.addEventListener("pointerdown", (e) => {
  if (e.button !== 0 || !inputsAllowed()) return;
  lcd.setPointerCapture(e.pointerId);
  pen = pixelAt(e);
  postInput("/touch", { x: pen[0], y: pen[1], down: true });
});
lcd.addEventListener("pointermove", (e) => {
  if (!pen) return;
  const p = pixelAt(e);
  if (p[0] === pen[0] && p[1] === pen[1]) return;
  pen = p;
  postInput("/touch", { x: p[0], y: p[1], down: true });
});
function penUp() {
  if (!pen) return;
  postJson("/touch", { x: pen[0], y: pen[1], down: false });
  pen = null;
}
lcd.addEventListener("pointerup", penUp);
lcd.addEventListener("pointercancel", penUp);

// LCD size: 1x, 2x, 3x exactly, or fit: as large as the window allows with
// the keypad and the board's parts beside it (below it on a phone), all in view.
const MIN_FIT = 240;
let scale = "fit";
const narrow = window.matchMedia("(max-width: 699px)");
function px(el, prop) { return parseFloat(getComputedStyle(el)[prop]) || 0; }
function fitWidth() {
  const pcb = $("pcb"), parts = $("parts"), bezel = $("bezel"), help = $("help"), wrap = pcb.parentElement;
  const padX = px(pcb, "paddingLeft") + px(pcb, "paddingRight") + px(pcb, "borderLeftWidth") * 2;
  const bezelX = px(bezel, "paddingLeft") + px(bezel, "paddingRight");
  const bezelY = px(bezel, "paddingTop") + px(bezel, "paddingBottom");
  const gap = px(pcb, "columnGap"), margin = 12;
  const top = bezel.getBoundingClientRect().top + window.scrollY;
  let w, h;
  if (narrow.matches) {
    // The panel right over the keypad: both in view when the window is tall enough.
    w = wrap.clientWidth - padX - bezelX;
    h = window.innerHeight - top - bezelY - px(pcb, "rowGap") - $("keypad").offsetHeight - margin;
  } else {
    w = wrap.clientWidth - padX - bezelX - gap - parts.offsetWidth;
    h = window.innerHeight - top - bezelY - help.offsetHeight - px(help, "marginTop") -
        px(pcb, "paddingBottom") - px(pcb, "borderBottomWidth") - margin;
  }
  return Math.floor(Math.max(Math.min(w, MIN_FIT), Math.min(w, h * 4 / 3)));
}
function applyScale() {
  const w = scale === "fit" ? fitWidth() : W * Number(scale);
  document.documentElement.style.setProperty("--lcd-w", `${w}px`);
}
function setScale(s) {
  scale = ["1", "2", "3", "fit"].includes(s) ? s : "fit";
  for (const b of document.querySelectorAll("[data-scale]")) b.classList.toggle("on", b.dataset.scale === scale);
  applyScale();
  try { localStorage.setItem("lcd-scale", scale); } catch (err) { /* private window */ }
}
for (const b of document.querySelectorAll("[data-scale]")) b.addEventListener("click", () => setScale(b.dataset.scale));
window.addEventListener("resize", applyScale);
// What lies above the board may change its height: the bar, an alert, the toolbar wrapping.
const above = new ResizeObserver(() => { if (scale === "fit") applyScale(); });
for (const el of [document.querySelector(".bar"), $("alert"), document.querySelector(".toolbar")]) above.observe(el);
setScale((() => { try { return localStorage.getItem("lcd-scale"); } catch (err) { return null; } })() || "fit");

// --- keypad and push buttons ----------------------------------------------------------
// The watch's own legend; scan code = 4 x row + column. Keys without a legend
// repeat the previous key's action in the countdown.
const KEYS = [
  ["<-", ["Escape", "Backspace"], "Esc"], ["1", ["1"]], ["2", ["2"]], ["3", ["3"]],
  ["", []], ["4", ["4"]], ["5", ["5"]], ["6", ["6"]],
  ["", []], ["7", ["7"]], ["8", ["8"]], ["9", ["9"]],
  ["", []], ["X", ["Delete"], "Del"], ["0", ["0"]], ["OK", ["Enter"], "Enter"],
];
const shortcut = new Map();  // KeyboardEvent.key -> [kind, value]
const holders = new Map();   // the same -> the holder of its button

// Press while the pointer (or the key) is down, release when it goes up or leaves.
function holdable(button, send) {
  let down = false;
  const h = {
    press() { if (down || !inputsAllowed()) return; down = true; button.classList.add("down"); send(true); },
    release() { if (!down) return; down = false; button.classList.remove("down"); send(false); },
  };
  button.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    button.setPointerCapture(e.pointerId);
    h.press();
  });
  for (const ev of ["pointerup", "pointercancel", "lostpointercapture"]) button.addEventListener(ev, h.release);
  button.addEventListener("keydown", (e) => {
    if (e.key !== " ") return;
    e.preventDefault();
    e.stopPropagation();
    if (!e.repeat) h.press();
  });
  button.addEventListener("keyup", (e) => {
    if (e.key !== " ") return;
    e.preventDefault();
    e.stopPropagation();
    h.release();
  });
  allHolders.push(h);
  return h;
}
const allHolders = [];
function releaseAll() { for (const h of allHolders) h.release(); }
window.addEventListener("blur", releaseAll);

const keypad = $("keypad");
KEYS.forEach(([legend, keys, hint], code) => {
  const b = document.createElement("button");
  b.className = "input" + (legend ? "" : " blank");
  b.innerHTML = `<span class="code">${code}</span>${legend.replace("<", "&lt;")}` +
                (legend ? `<kbd>${hint || keys[0]}</kbd>` : "");
  b.title = legend ? `${legend}: scan code ${code}; keyboard ${keys.join(" or ")}`
                   : `scan code ${code}: no legend (repeats the last key in the countdown)`;
  b.setAttribute("aria-label", legend ? `key ${legend}` : `blank key ${code}`);
  const h = holdable(b, (down) => postInput("/key", { code, down }));
  for (const k of keys) holders.set(k, h);
  keypad.appendChild(b);
});
for (const [id, keys] of [["pb-left", ["l", "L"]], ["pb-right", ["r", "R"]]]) {
  const b = $(id);
  const h = holdable(b, (down) => postInput("/button", { which: b.dataset.which, down }));
  for (const k of keys) holders.set(k, h);
}

// The watch's keys from the keyboard anywhere but in a text field, Enter as
// OK even on a focused page button; Space presses the focused page button.
function inTextField(t) {
  if (!t || !t.tagName) return false;
  if (t.isContentEditable || t.tagName === "TEXTAREA" || t.tagName === "SELECT") return true;
  return t.tagName === "INPUT" && !["button", "checkbox", "radio", "range", "submit", "reset"].includes(t.type);
}
function shortcutFor(e) {
  if (e.ctrlKey || e.metaKey || e.altKey || inTextField(e.target)) return null;
  return holders.get(e.key) || null;
}
window.addEventListener("keydown", (e) => {
  const h = shortcutFor(e);
  if (!h) return;
  e.preventDefault();
  e.stopPropagation();
  if (!e.repeat) h.press();
}, true);
window.addEventListener("keyup", (e) => {
  const h = shortcutFor(e);
  if (!h) return;
  e.preventDefault();
  e.stopPropagation();
  h.release();
}, true);
// A click leaves no focus behind: a mouse press does not take it, a tap or
// a slider gives it back at once. Tab still moves the focus for those who
// work from the keyboard, and Space then presses the focused button.
let keyboardFocus = false;
window.addEventListener("keydown", (e) => { if (e.key === "Tab") keyboardFocus = true; }, true);
window.addEventListener("pointerdown", () => { keyboardFocus = false; }, true);
document.addEventListener("mousedown", (e) => {
  const b = e.target.closest && e.target.closest("button");
  if (!b) return;
  e.preventDefault();
  // A button away from the console line takes the keyboard back to the watch.
  const a = document.activeElement;
  if (inTextField(a) && !b.closest(".console")) a.blur();
});
for (const ev of ["click", "change", "pointerup"]) {
  document.addEventListener(ev, () => {
    const a = document.activeElement;
    if (a && a !== document.body && !inTextField(a) && a.id !== "out" && !keyboardFocus) a.blur();
  });
}

// --- run controls -----------------------------------------------------------------------
$("pause").addEventListener("click", () => {
  postJson("/run", { action: state && state.run === "paused" ? "resume" : "pause" });
});
$("restart").addEventListener("click", () => postJson("/run", { action: "restart" }));
for (const b of document.querySelectorAll("[data-speed]")) {
  b.addEventListener("click", () => {
    const s = b.dataset.speed;
    postJson("/speed", { speed: s === "max" ? "max" : Number(s) });
  });
}

// --- screenshot and recording -----------------------------------------------------------
function download(url, name) {
  const a = document.createElement("a");
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
}
$("shot").addEventListener("click", async () => {
  const r = await fetch("/frame?format=png");
  if (r.status !== 200) return;
  const t = state ? state.time.toFixed(1) : "0";
  const url = URL.createObjectURL(await r.blob());
  download(url, `s3cev40-${t}s.png`);
  setTimeout(() => URL.revokeObjectURL(url), 10000);
});
let recordWanted = false, recordSeen = null;
$("rec").addEventListener("click", () => {
  const on = state && state.record.on;
  recordWanted = !on;
  postJson("/record", { action: on ? "stop" : "start" });
});
function showRecording(s) {
  const b = $("rec"), r = s.record;
  b.classList.toggle("on", r.on);
  b.textContent = r.on ? `■ Stop ${r.seconds.toFixed(1)} s` : "● Record";
  if (recordSeen === null) recordSeen = r.ready;
  if (r.ready > recordSeen) {  // a recording this page (or another) finished
    recordSeen = r.ready;
    download("/recording.gif", `s3cev40-${r.ready}.gif`);
  }
  b.title = r.note || (r.on ? `Recording: ${(r.bytes / 1024).toFixed(0)} KB so far; Stop downloads it`
                            : "Record the panel into an animated GIF at its own frame timing");
}

// --- sound out, microphone in ---------------------------------------------------------------
let audio = null;  // { ctx, gain, next, playAt }
const gainDb = () => Number($("gain").value);
$("gain").addEventListener("input", () => {
  $("gain-out").textContent = `+${gainDb()} dB`;
  if (audio) audio.gain.gain.value = Math.pow(10, gainDb() / 20);
});
$("sound").addEventListener("click", () => {
  const b = $("sound");
  if (audio) {
    audio.ctx.close(); audio = null;
    b.textContent = "Sound: off"; b.classList.remove("on");
    showSoundLamps();
    return;
  }
  const ctxA = new AudioContext();
  const gain = ctxA.createGain();
  gain.gain.value = Math.pow(10, gainDb() / 20);
  const limit = ctxA.createDynamicsCompressor();  // the gain must not clip loud parts
  limit.threshold.value = -3; limit.ratio.value = 20; limit.attack.value = 0.002;
  gain.connect(limit).connect(ctxA.destination);
  audio = { ctx: ctxA, gain, next: null, playAt: 0 };
  b.textContent = "Sound: on"; b.classList.add("on");
  showSoundLamps();
  pollAudio(audio);
});

async function pollAudio(a) {
  while (audio === a) {
    try {
      const r = await fetch(a.next === null ? "/audio" : `/audio?from=${a.next}`);
      const rate = Number(r.headers.get("X-Audio-Rate")) || 31250;
      a.next = Number(r.headers.get("X-Audio-Next"));
      const pcm = new Int16Array(await r.arrayBuffer());
      const n = pcm.length / 2, now = a.ctx.currentTime;
      // Late or too far ahead (a run faster than real time): start again near now.
      if (a.playAt < now + 0.02 || a.playAt > now + 1.0) a.playAt = now + 0.1;
      if (n > 0 && audio === a) {
        const buf = a.ctx.createBuffer(2, n, rate);
        const l = buf.getChannelData(0), rr = buf.getChannelData(1);
        for (let i = 0; i < n; i++) { l[i] = pcm[2 * i] / 32768; rr[i] = pcm[2 * i + 1] / 32768; }
        const src = a.ctx.createBufferSource();
        src.buffer = buf; src.connect(a.gain); src.start(a.playAt);
        a.playAt += n / rate;
      }
    } catch (err) { /* the next poll tries again */ }
    await sleep(50);
  }
}

// The microphone at the codec's own frame rate: the browser resamples into a
// context that runs at it, and 16-bit samples go out in blocks of 2048.
const CODEC_RATE = 31250;
let mic = null;  // { ctx, stream, node }
let micChain = Promise.resolve(), micBacklog = 0;
$("mic").addEventListener("click", async () => {
  const b = $("mic");
  if (mic) {
    mic.node.disconnect(); mic.stream.getTracks().forEach((t) => t.stop()); mic.ctx.close(); mic = null;
    b.textContent = "Mic: off"; b.classList.remove("on");
    showSoundLamps();
    return;
  }
  if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
    // Browsers give the microphone only to pages of 127.0.0.1, localhost or https.
    b.textContent = "Mic: not here";
    b.title = "This browser offers no microphone to a page at this address: open it as http://localhost:PORT/";
    return;
  }
  try {
    const stream = await navigator.mediaDevices.getUserMedia(
      { audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false } });
    const ctxM = new AudioContext({ sampleRate: CODEC_RATE });
    const src = ctxM.createMediaStreamSource(stream);
    const node = ctxM.createScriptProcessor(2048, 1, 1);
    node.onaudioprocess = (e) => {
      if (!inputsAllowed() || micBacklog > 4) return;  // a stalled board gets no backlog
      const f = e.inputBuffer.getChannelData(0), s = new Int16Array(f.length);
      for (let i = 0; i < f.length; i++) s[i] = Math.max(-32768, Math.min(32767, Math.round(f[i] * 32767)));
      micBacklog++;
      micChain = micChain.then(() => fetch("/mic", {
        method: "POST", headers: { "Content-Type": "application/octet-stream" }, body: s.buffer,
      }).catch(() => {})).then(() => { micBacklog--; });
    };
    src.connect(node);
    node.connect(ctxM.destination);
    mic = { ctx: ctxM, stream, node };
    b.textContent = "Mic: on"; b.classList.add("on");
    b.title = "Your microphone into the board's, for the voice recorder";
    showSoundLamps();
  } catch (err) {
    const why = { NotAllowedError: ["not allowed", "The browser (or you) did not allow the microphone"],
                  SecurityError: ["not allowed", "The browser did not allow the microphone"],
                  NotFoundError: ["no device", "The browser finds no microphone"],
                  OverconstrainedError: ["no device", "The browser finds no microphone that fits"],
                  NotReadableError: ["busy", "The microphone is in use or failed"] }[err && err.name];
    b.textContent = `Mic: ${why ? why[0] : "failed"}`;
    b.title = why ? why[1] : `The microphone could not be opened: ${err && (err.message || err.name)}`;
  }
});

// The speaker playing and the board recording, on the board and on the
// buttons that let a person hear it or speak to it.
function showSoundLamps() {
  const playing = !!(state && state.speaker), recording = !!(state && state.microphone);
  $("speaker-lamp").classList.toggle("on", playing);
  $("mic-lamp").classList.toggle("on", recording);
  $("speaker-lamp").title = playing ? (audio ? "The speaker plays" : "The speaker plays: Sound: on to hear it")
                                    : "The speaker is silent";
  $("mic-lamp").title = recording ? (mic ? "The board records your microphone" : "The board records: Mic: on to give it your voice")
                                  : "The board is not recording";
  $("sound").classList.toggle("ask", playing && !audio);
  $("mic").classList.toggle("ask", recording && !mic);
}

// --- console --------------------------------------------------------------------------------
const out = $("out"), input = $("in");
const MAX_LINES = 2000;
let lines = [{ text: "", t: null }], col = 0, uartNext = 0, rendering = false;
let tail = "";  // the last output, where the sensor console's answers are read

function newLine(t) {
  lines.push({ text: "", t });
  col = 0;
  if (lines.length > MAX_LINES) lines.splice(0, lines.length - MAX_LINES);
}
// A small terminal: LF starts a line, CR goes back to its start, BS one
// column back. Each line keeps the virtual time its first byte came at.
function put(ch) {
  const line = lines[lines.length - 1];
  if (line.text.length < col) line.text = line.text.padEnd(col);
  line.text = line.text.slice(0, col) + ch + line.text.slice(col + 1);
  col++;
}
function termWrite(s, from, marks) {
  const at = new Map(marks.map(([i, t]) => [i, t]));
  let idx = from;
  for (const ch of s) {
    const c = ch.charCodeAt(0), line = lines[lines.length - 1], t = at.get(idx++);
    if (t !== undefined) line.t = t;
    else if (line.t === null && marks.length && marks[0][0] <= idx) line.t = marks[0][1];
    if (ch === "\n") newLine(null);
    else if (ch === "\r") col = 0;
    else if (c === 8) col = Math.max(0, col - 1);
    else if (ch === "\t") do put(" "); while (col % 8);
    else if (c >= 32 && c !== 127) put(ch);
  }
}
const stamp = (t) => t === null ? "          " : `[${t.toFixed(3).padStart(8)}]`;
function consoleText(withStamps) {
  return lines.map((l) => (withStamps ? stamp(l.t) + " " : "") + l.text).join("\n");
}
function render() {
  if (rendering) return;
  rendering = true;
  requestAnimationFrame(() => {
    rendering = false;
    const atBottom = out.scrollTop + out.clientHeight >= out.scrollHeight - 4;
    out.textContent = consoleText($("stamps").checked);
    if (atBottom) out.scrollTop = out.scrollHeight;
  });
}
$("stamps").addEventListener("change", render);

function onUart(u) {
  if (u.from > uartNext) termWrite(`\n[… ${u.from - uartNext} bytes not kept …]\n`, -1, []);
  termWrite(u.data, u.from, u.lines);
  uartNext = u.next;
  tail = (tail + u.data).slice(-800);
  readRates();
  render();
}
$("clear").addEventListener("click", () => { lines = [{ text: "", t: null }]; col = 0; render(); });
$("copy").addEventListener("click", async () => {
  const text = consoleText(true);
  try { await navigator.clipboard.writeText(text); } catch (err) {
    const ta = document.createElement("textarea");
    ta.value = text; document.body.appendChild(ta); ta.select(); document.execCommand("copy"); ta.remove();
  }
});
$("save").addEventListener("click", () => {
  const url = URL.createObjectURL(new Blob([consoleText(true) + "\n"], { type: "text/plain" }));
  download(url, "s3cev40-console.txt");
  setTimeout(() => URL.revokeObjectURL(url), 10000);
});

// Console input: a queue that sends in order as the board's input queue has
// room (503 means full: wait and send the same bytes again).
const sendQueue = [];
let sendLeft = 0, sending = false, sendError = "";
const encoder = new TextEncoder();
function sendText(s) {
  if (!inputsAllowed()) return;
  const bytes = encoder.encode(s);
  for (let i = 0; i < bytes.length; i += 1024) sendQueue.push(bytes.slice(i, i + 1024));
  sendLeft += bytes.length;
  pumpSend();
}
function showSend() {
  const el = $("sendstate");
  el.className = sendError ? "bad" : sendLeft ? "busy" : "";
  el.textContent = sendError || (sendLeft ? `sending… ${sendLeft} bytes still to go, in order` :
    "Backspace sends BS, Ctrl+letter its control code (Ctrl+V pastes); a paste is sent in order as the board takes it.");
}
async function pumpSend() {
  showSend();
  if (sending) return;
  sending = true;
  sendError = "";
  while (sendQueue.length) {
    const chunk = sendQueue[0];
    let r = null;
    try {
      r = await fetch("/uart", { method: "POST", headers: { "Content-Type": "application/octet-stream" }, body: chunk });
    } catch (err) { r = null; }
    if (r && r.status === 204) { sendQueue.shift(); sendLeft -= chunk.length; showSend(); continue; }
    if (r && r.status !== 503) {
      sendError = `the console refused ${sendLeft} bytes (HTTP ${r.status}); nothing more was sent`;
      sendQueue.length = 0; sendLeft = 0;
      break;
    }
    await sleep(r ? 60 : 500);  // full: the board takes about 11 bytes a millisecond at speed 1
  }
  sending = false;
  showSend();
}
input.addEventListener("keydown", (e) => {
  if (e.isComposing) return;
  if (e.key === "Enter") { e.preventDefault(); sendText("\r"); input.value = ""; }
  else if (e.key === "Backspace") { sendText("\b"); }
  else if (e.key === "Tab") { e.preventDefault(); sendText("\t"); }
  else if (e.key === "Escape") { e.preventDefault(); sendText("\x1b"); }
  else if ((e.ctrlKey || e.metaKey) && (e.key === "v" || e.key === "V")) { /* the browser pastes: see below */ }
  else if (e.ctrlKey && !e.altKey && /^[a-z]$/i.test(e.key)) {
    e.preventDefault(); sendText(String.fromCharCode(e.key.toUpperCase().charCodeAt(0) - 64));
  } else if (e.key.length === 1 && !e.ctrlKey && !e.metaKey) { sendText(e.key); }
});
// Ctrl+V, Ctrl+Shift+V or Shift+Insert: the text goes to the board, line ends as CR.
input.addEventListener("paste", (e) => {
  const text = e.clipboardData.getData("text");
  if (text) sendText(text.replace(/\r?\n/g, "\r"));
});

// --- sensors: keys of the sensor console, rates read back from its menu ---------------------
for (const b of document.querySelectorAll("[data-send]")) b.addEventListener("click", () => sendText(b.dataset.send));
function readRates() {
  const all = [...tail.matchAll(/Latidos por minuto: (\d+) \/ Pasos por minuto: (\d+)/g)];
  if (!all.length) return;
  const m = all[all.length - 1];
  $("bpm").textContent = m[1];
  $("spm").textContent = m[2];
}

// --- the help line: what the screen's zones, keys and push buttons do -------------------------
// By the screen the simulator reads off the panel (state.screen); the
// recorder's is told apart further by what the digit shows.
const HELP = {
  "calibration": "Calibrating the touchscreen: squares to touch come next.",
  "calibration-touch": "Touch the small <b>square</b>. A simulated person does it, unless the simulator was " +
    "started with <code>--calibrate manual</code>.",
  "main": "Touch <b>C</b> for the stopwatch, <b>cA</b> for the countdown, <b>G</b> for the voice recorder, " +
    "<b>Ajustes</b> for the settings. The left LED blinks with each heart beat, the right one with each step; " +
    "keys and push buttons do nothing here.",
  "settings": "<b>&lt;--</b> back · <b>tap the slider</b> where the volume should end (tap, don't drag) · " +
    "<b>touch the time first</b>, then type it on the keypad · touch the <b>step length</b>, then key " +
    "<b>1</b> shortens it, <b>2</b> lengthens it, <b>&lt;-</b> ends.",
  "settings-time": "Typing the time: digits, then <b>OK</b> after the hours, the minutes and the seconds; " +
    "<b>X</b> starts again; <b>&lt;-</b> leaves and sets what is typed. Touches wait until the entry ends.",
  "settings-set": "The time typed is set (ACT). Wait for the clock: a touch made while ACT shows is lost.",
  "stopwatch": "<b>P</b> starts the stopwatch · <b>&lt;--</b> back. Touch only: keys and push buttons do " +
    "nothing here.",
  "stopwatch-running": "<b>V</b> takes a lap (the time since the last one) · <b>S</b> stops · <b>&lt;--</b> back.",
  "stopwatch-paused": "<b>P</b> goes on · <b>D</b> resets to zero · <b>&lt;--</b> back.",
  "recorder": "Push buttons: <b>left</b> the short slot (5s), <b>right</b> the long one (15s). An empty slot " +
    "records after its start sound (the digit shows 5 or F); a full one then asks: <b>left</b> plays (8), " +
    "<b>right</b> deletes. <b>Mic</b> gives it your voice. Keypad <b>&lt;-</b> leaves; touches do nothing here.",
  "recorder-choice": "A full slot: the <b>left</b> push button plays it (INICIAR), the <b>right</b> one " +
    "deletes it (BORRAR).",
  "recorder-playing": "Playing the recording (8 on the digit); <b>Sound</b> lets you hear it.",
  "recorder-busy": "The start sound plays; the recording begins after it.",
  "recorder-recording": "Recording from the microphone (5 or F on the digit): speak, with <b>Mic</b> on.",
  "countdown-legend": "The keypad's legend, for 5 s: digits type, <b>OK</b> confirms a field, <b>X</b> clears, " +
    "<b>&lt;-</b> leaves.",
  "countdown-entry": "Type the <b>hours</b> and <b>OK</b> (up to 23), the <b>minutes</b> and <b>OK</b>, the " +
    "<b>seconds</b> and <b>OK</b> (up to 59): the countdown starts. <b>X</b> clears, <b>&lt;-</b> leaves.",
  "countdown": "Counting down; at zero the alarm's picture and sound. <b>X</b> sounds it now, <b>&lt;-</b> " +
    "leaves (the countdown is dropped).",
  "picture": "The countdown's alarm: its picture and sound for 5 s, then a new entry.",
  "blank": "The screen is blank: the main screen comes back a second after the pen lifts.",
  "": "Press and hold on the LCD to touch it; the keypad takes clicks and the keyboard (digits, Enter = OK, " +
    "Esc = &lt;-, Delete = X; L and R the push buttons).",
};
function helpFor(s) {
  if (!online || !s) return "";
  if (s.stopped || s.fatal) return "The board has stopped: <b>Restart</b> boots it again.";
  if (!s.lit) return "The display is off.";
  let screen = s.screen;
  if (screen === "recorder-choice" && s.segs.digit === "8") screen = "recorder-playing";
  if (screen === "recorder-busy" && (s.segs.digit === "5" || s.segs.digit === "F")) screen = "recorder-recording";
  const text = HELP[screen] ?? HELP[""];
  return s.run === "paused" ? "<b>Paused:</b> the board takes no input until <b>Resume</b>. " + text : text;
}
let helpShown = null;
function showHelp() {
  const html = helpFor(state);
  if (html === helpShown) return;
  helpShown = html;
  const el = $("help");
  el.innerHTML = html;
  el.dataset.screen = state ? state.screen : "";
}

// --- state ------------------------------------------------------------------------------------
const segs = document.querySelectorAll(".digit .s");
let generation = null;
function onState(s) {
  if (generation !== null && s.generation !== generation) {
    newLine(null);
    lines[lines.length - 1].text = "——— the board was restarted ———";
    newLine(null);
    // The new board's first bytes may have come before this state did: they stay for the rates.
    tail = tail.slice(tail.length - Math.min(tail.length, Math.max(0, uartNext - s.console_from)));
    $("bpm").textContent = "–";
    $("spm").textContent = "–";
    readRates();
    render();
  }
  generation = s.generation;
  state = stats.state = s;
  $("led-left").classList.toggle("on", s.leds.left);
  $("led-right").classList.toggle("on", s.leds.right);
  for (const el of segs) el.classList.toggle("on", s.segs.segments.includes(el.dataset.s));
  $("digit").textContent = s.segs.digit ?? "–";
  const asked = s.speed === "max" ? "max" : `${s.speed}×`;
  const reached = s.run === "running" ? `${s.reached.toFixed(2)}×` : "–";
  const fps = stats.drawTimes.length;
  $("vtime").textContent = s.time.toFixed(3) + " s";
  $("speed").textContent = `${reached} reached (asked ${asked})`;
  $("fps").textContent = `${fps} new pictures/s, ${stats.framesDrawn} shown`;
  $("insns").textContent = s.instructions.toLocaleString("en");
  $("run").textContent = s.stopped ? "stopped: " + s.stop_reason : s.fatal ? "fatal trap" :
                         s.run + (s.lit ? "" : ", display off");
  $("micinfo").textContent = mic ? `on, ${s.mic_frames.toLocaleString("en")} samples taken` : "off";
  $("status").textContent = s.run === "paused" ? `virtual ${s.time.toFixed(1)} s · paused`
                                               : `virtual ${s.time.toFixed(1)} s · ${reached} real time · ${fps} pictures/s`;
  $("pause").textContent = s.run === "paused" ? "Resume" : "Pause";
  $("pause").classList.toggle("on", s.run === "paused");
  for (const b of document.querySelectorAll("[data-speed]")) {
    b.classList.toggle("on", b.dataset.speed === String(s.speed));
  }
  showRecording(s);
  showSoundLamps();
  showAvailability();
}

// --- the event stream -------------------------------------------------------------------------
// One stream a page. Taken over by a newer page, it is not taken back
// unasked (the two would take it from each other for ever); lost, the page
// asks /state whether the program is still there, to say which it is.
let takenStreams = 8, retry = null;
function connect() {
  clearTimeout(retry);
  const es = new EventSource(`/events?uart=${uartNext}`);
  es.addEventListener("frame", (e) => drawFrame(JSON.parse(e.data)));
  es.addEventListener("uart", (e) => onUart(JSON.parse(e.data)));
  es.addEventListener("state", (e) => onState(JSON.parse(e.data)));
  es.addEventListener("taken", (e) => {
    es.close();
    takenStreams = JSON.parse(e.data).streams;
    online = false;
    offline = "taken";
    showAvailability();
  });
  es.onopen = () => { online = true; offline = null; showAvailability(); };
  es.onerror = async () => {
    es.close();
    if (offline === "taken") return;
    online = false;
    let answers = false;
    try { answers = (await fetch("/state", { cache: "no-store" })).ok; } catch (err) { answers = false; }
    offline = answers ? "refused" : "gone";
    showAvailability();
    retry = setTimeout(connect, 1000);
  };
}
$("reconnect").addEventListener("click", () => { offline = null; connect(); });
// --- time machine: the board to a file and back, the session as a script ---------------------
async function saveFrom(path, fallback) {
  const r = await fetch(path);
  if (r.status !== 200) return note(await reason(r));
  const name = (r.headers.get("Content-Disposition") || "").match(/filename="([^"]+)"/);
  const url = URL.createObjectURL(await r.blob());
  download(url, name ? name[1] : fallback);
  setTimeout(() => URL.revokeObjectURL(url), 10000);
  note("");
}
function note(text) { $("snap-note").textContent = text; }
// A refusal's reason: the server answers {"error": "..."}.
async function reason(r) {
  const t = await r.text();
  try { return JSON.parse(t).error || t; } catch (e) { return t; }
}
$("snap-save").addEventListener("click", () => saveFrom("/snapshot", "s3cev40.snap"));
$("session-save").addEventListener("click", () => saveFrom("/session.txt", "s3cev40-session.txt"));
$("snap-load").addEventListener("click", () => $("snap-file").click());
$("snap-file").addEventListener("change", async () => {
  const f = $("snap-file").files[0];
  $("snap-file").value = "";
  if (!f) return;
  const r = await fetch("/snapshot", { method: "POST", headers: { "Content-Type": "application/octet-stream" }, body: f });
  note(r.ok ? `went on from ${f.name}` : `${f.name}: ${await reason(r)}`);
});

showSend();
showAvailability();
connect();
