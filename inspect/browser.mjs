// What the browser tests share: the built page served on a free loopback port and opened in
// Chromium, every frame the program draws read back, the reference image for a size, and
// exact comparison that leaves PNGs behind when it fails. Images here are { width, height,
// data }, RGBA, bottom row first, as the GL and the reference tool give them.
import { execFileSync, spawn } from "node:child_process";
import { accessSync, constants, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { delimiter, join } from "node:path";

import { chromium, firefox } from "playwright-core";
import { PNG } from "pngjs";

import { serveFolder } from "../web/page/serve.mjs";

// A new folder TMPDIR/PREFIX-XXXXXX. The tests and the benchmark run in a space of their own
// (cmake/Tests.cmake), whose TMPDIR goes with it.
function makeTempDir(prefix) {
  return mkdtempSync(join(tmpdir(), `${prefix}-`));
}

function setting(name) {
  const value = process.env[name];
  if (!value) {
    throw new Error(`${name} is not set: run the browser tests through ctest in build-web/`);
  }
  return value;
}

// Chromium as the user has it: STIPPLE_CHROMIUM if set, else the first chromium on the PATH.
export function chromiumPath() {
  if (process.env.STIPPLE_CHROMIUM) {
    return process.env.STIPPLE_CHROMIUM;
  }
  for (const folder of (process.env.PATH ?? "").split(delimiter)) {
    const candidate = join(folder, "chromium");
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  throw new Error("no chromium on the PATH; set STIPPLE_CHROMIUM to the browser to use");
}

// Debian's Firefox ESR, driven over WebDriver BiDi (Playwright's own Firefox protocol is for
// its patched builds only).
const firefoxPath = "/usr/bin/firefox-esr";

// An X server of the run's own for a headed browser: Xvfb on the first free display, which it
// names itself (-displayfd), not reachable over TCP. Resolves to { display, close }.
async function startXvfb() {
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  let said = "";
  server.stderr.setEncoding("utf8").on("data", (text) => (said += text));
  const ended = new Promise((done) => server.once("close", done));
  const display = await new Promise((done, fail) => {
    let text = "";
    server.stdio[3].setEncoding("utf8").on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) {
        done(`:${text.trim()}`);
      }
    });
    server.once("error", (error) => fail(new Error(`Xvfb could not be started: ${error.message}`)));
    ended.then(() => fail(new Error(`Xvfb ended before it named its display: ${said.trim().slice(-500)}`)));
  });
  return {
    display,
    async close() {
      if (server.exitCode === null && server.signalCode === null) {
        server.kill();
      }
      await ended;
    },
  };
}

// The browser `name` (chromium or firefox) started at device pixel ratio `ratio`, with a page
// open; resolves to { context, close }. Chromium runs headless with a fresh profile; Firefox,
// which has no WebGL 2 headless here, runs headed on an Xvfb of its own, its ratio set as a
// screen of that density would set it (layout.css.devPixelsPerPx).
async function startBrowser(name, { ratio, flags, hasTouch }) {
  const options = { deviceScaleFactor: ratio, viewport: { width: 1000, height: 700 }, hasTouch };
  if (name === "firefox") {
    try {
      accessSync(firefoxPath, constants.X_OK);
    } catch {
      throw new Error(`no ${firefoxPath}: install Debian's firefox-esr (scripts/test installs browser_packages)`);
    }
    const xvfb = await startXvfb();
    let browser;
    try {
      browser = await firefox.launch({
        channel: "moz-firefox",
        executablePath: firefoxPath,
        headless: false,
        args: flags,
        env: { ...process.env, DISPLAY: xvfb.display },
        firefoxUserPrefs: { "layout.css.devPixelsPerPx": String(ratio) },
      });
      const context = await browser.newContext({ viewport: options.viewport, hasTouch });
      await context.newPage();
      return {
        context,
        async close() {
          await browser.close();
          await xvfb.close();
        },
      };
    } catch (error) {
      await browser?.close();
      await xvfb.close();
      throw error;
    }
  }
  const profile = makeTempDir("stipple-chromium");
  try {
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumPath(),
      args: [...chromiumFlags, ...flags],
      ...options,
    });
    return {
      context,
      async close() {
        await context.close();
        rmSync(profile, { recursive: true, force: true });
      },
    };
  } catch (error) {
    rmSync(profile, { recursive: true, force: true });
    throw error;
  }
}

// No first-run pages, no background connections (this machine's network is closed to them),
// and a new, empty profile every time. Playwright turns Chromium's sandbox off itself; the
// flag is given here only where Chromium refuses to start without it, as root.
const chromiumFlags = [
  "--headless",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  ...(process.getuid?.() === 0 ? ["--no-sandbox"] : []),
];

// The side of the square of device pixels the page shows each of the window's pixels as, at
// device pixel ratio `ratio`: its whole part, at least 1.
export function pixelSize(ratio) {
  return Math.max(1, Math.floor(ratio));
}

// The window's size, in its pixels, for a canvas laid out at `width` x `height` CSS pixels at
// device pixel ratio `ratio`: as many squares of pixelSize(ratio) device pixels as fit. At a
// whole ratio, the CSS size. (Self-contained: it runs in the page too.)
export function windowSize(width, height, ratio) {
  const square = Math.max(1, Math.floor(ratio));
  const fitting = (size) => Math.floor((size * ratio) / square + 1e-6);
  return { width: fitting(width), height: fitting(height) };
}

// Runs in the page before its own scripts. glFlush, the last call of every frame, reaches
// WebGL's flush(); the frame is read back right there, in the frame's own task, before the
// browser shows the canvas and may clear its drawing buffer. Each frame keeps its time from
// navigation, for the benchmark, and the window's size the canvas was laid out for when it
// was drawn, as the page's layout last gave it: a resize observer of the recorder's own,
// notified before the page's, so that a frame drawn before the page has heard of a new size
// is held to the old one. The size is windowSize's, at the ratio of the moment.
function recordFrames(readBack, windowSize) {
  window.stippleFrames = [];
  if (typeof WebGL2RenderingContext === "undefined") {
    return; // a browser without WebGL 2 draws no frame
  }
  let shown = { width: undefined, height: undefined };
  document.addEventListener("DOMContentLoaded", () => {
    const canvas = document.getElementById("canvas");
    if (canvas === null) {
      return;
    }
    const box = canvas.getBoundingClientRect();
    shown = { width: box.width, height: box.height };
    new ResizeObserver(([entry]) => {
      shown = { width: entry.contentRect.width, height: entry.contentRect.height };
    }).observe(canvas);
  });
  const flush = WebGL2RenderingContext.prototype.flush;
  WebGL2RenderingContext.prototype.flush = function recordedFlush() {
    flush.call(this);
    const frame = { width: this.drawingBufferWidth, height: this.drawingBufferHeight };
    frame.time = performance.now();
    const size = windowSize(shown.width, shown.height, window.devicePixelRatio);
    frame.shownWidth = size.width;
    frame.shownHeight = size.height;
    if (readBack) {
      frame.pixels = new Uint8Array(frame.width * frame.height * 4);
      this.readPixels(0, 0, frame.width, frame.height, this.RGBA, this.UNSIGNED_BYTE, frame.pixels);
    }
    window.stippleFrames.push(frame);
  };
}

// The frames drawn so far as { width, height, time, shownWidth, shownHeight, data }, oldest
// first.
async function framesDrawn(page) {
  const frames = await page.evaluate(() =>
    window.stippleFrames.map(({ pixels, ...frame }) => {
      let text = "";
      for (let i = 0; pixels !== undefined && i < pixels.length; i += 0x8000) {
        text += String.fromCharCode(...pixels.subarray(i, i + 0x8000));
      }
      return { ...frame, pixels: text === "" ? null : btoa(text) };
    }),
  );
  return frames.map(({ pixels, ...frame }) => ({
    ...frame,
    data: pixels === null ? null : new Uint8Array(Buffer.from(pixels, "base64")),
  }));
}

// Serves `folder` (the built site unless given), starts the browser (Chromium unless
// `browser` is "firefox") at the device pixel ratio `ratio`, with the browser's `flags`
// besides the usual ones, and opens the page, recording what it logs and requests. The caller
// ends it all with close(), also when a test fails. The browser's HOME, caches and
// Playwright's own files are those of the space the test runs in. With `hasTouch`, the page
// has a touch screen.
export async function openSite({
  browser = "chromium",
  ratio = 1,
  folder = setting("STIPPLE_SITE"),
  readBack = true,
  flags = [],
  hasTouch = false,
} = {}) {
  const server = await serveFolder(folder);
  let started;
  try {
    started = await startBrowser(browser, { ratio, flags, hasTouch });
  } catch (error) {
    await server.close();
    throw error;
  }
  const { context } = started;
  const page = context.pages()[0] ?? (await context.newPage());
  let devtools = null; // Chromium's DevTools session, once one is needed
  let zoomed = false; // by that session
  const session = {
    page,
    url: server.url,
    errors: [], // console errors and uncaught exceptions
    requests: [], // every URL the page asked for
    failures: [], // requests that failed or were answered with an error status
    async navigate() {
      const start = Date.now();
      await page.goto(server.url);
      return start;
    },
    frames: () => framesDrawn(page),
    // Waits for the pixel inspector, which page.js loads once the first frame is drawn, to
    // have started and read its frame: from then on the pointer, the keys and
    // window.stippleInspector reach it.
    async inspector() {
      try {
        await page.waitForFunction(() => window.stippleInspector !== undefined, null, { timeout: 20000 });
      } catch {
        throw new Error("the pixel inspector had not started 20 s after the page was opened");
      }
      await page.evaluate(() => window.stippleInspector.ready());
    },
    // The inspector's explanation (its element's data attributes) once it names pixel (x, y),
    // after a pointer, a tap or a key asked for it. On a loaded machine the page can take
    // seconds to answer, so the wait is long; it fails naming the pixel explained instead.
    async explained(x, y) {
      const named = () =>
        page.evaluate(() => ({ ...document.getElementById("pixel-explanation").dataset }));
      try {
        await page.waitForFunction(
          ([px, py]) => {
            const { dataset } = document.getElementById("pixel-explanation");
            return dataset.x === String(px) && dataset.y === String(py);
          },
          [x, y],
          { timeout: 60000 },
        );
      } catch {
        const { x: nx, y: ny } = await named();
        const instead = nx === undefined ? "no pixel" : `(${nx}, ${ny})`;
        throw new Error(`the inspector named ${instead}, not (${x}, ${y}), for 60 s`);
      }
      return named();
    },
    forgetFrames: () => page.evaluate(() => (window.stippleFrames.length = 0)),
    // The latest frame of width x height, waiting up to 20 s for one to be drawn.
    async frame(width, height) {
      try {
        await page.waitForFunction(
          ([w, h]) => window.stippleFrames.some((f) => f.width === w && f.height === h),
          [width, height],
          { timeout: 20000, polling: "raf" },
        );
      } catch {
        throw new Error(`the program drew no ${width} x ${height} frame within 20 s`);
      }
      return (await framesDrawn(page)).filter((f) => f.width === width && f.height === height).pop();
    },
    // The window's size for a canvas laid out at width x height CSS pixels, at the page's ratio.
    async windowSize(width, height) {
      return windowSize(width, height, await page.evaluate(() => window.devicePixelRatio));
    },
    // Resizes the window's frame to width x height CSS pixels, as its handle does, and returns
    // the frame drawn at the new size (at a whole ratio, width x height).
    async resize(width, height) {
      await session.forgetFrames();
      await page.evaluate(
        ([w, h]) => {
          const frame = document.getElementById("frame");
          frame.style.width = `${w}px`;
          frame.style.height = `${h}px`;
        },
        [width, height],
      );
      const size = await session.windowSize(width, height);
      return session.frame(size.width, size.height);
    },
    // The canvas as the page shows it, in device pixels: the whole page's screenshot, cut to
    // the device pixels the canvas is shown on, with the page scrolled back to its top, where
    // the window is. After a zoom
    // it is the viewport's, taken in the DevTools session that zoomed: Playwright's own, or one
    // beyond the viewport, would put back device metrics of their own and so undo the zoom.
    async screenshot() {
      const box = await page.evaluate(async () => {
        const canvas = document.getElementById("canvas");
        window.scrollTo(0, 0);
        await new Promise(requestAnimationFrame); // placed again, after the scroll
        const { left, top, width, height } = canvas.getBoundingClientRect();
        return { left, top, width, height, ratio: window.devicePixelRatio };
      });
      let png;
      if (zoomed) {
        png = Buffer.from((await devtools.send("Page.captureScreenshot", { format: "png" })).data, "base64");
      } else {
        png = await page.screenshot({ fullPage: true, scale: "device" });
      }
      const shot = PNG.sync.read(png);
      const cut = {
        left: Math.round(box.left * box.ratio),
        top: Math.round(box.top * box.ratio),
        width: Math.round(box.width * box.ratio),
        height: Math.round(box.height * box.ratio),
      };
      const data = new Uint8Array(cut.width * cut.height * 4);
      for (let y = 0; y < cut.height; ++y) {
        const from = ((cut.top + y) * shot.width + cut.left) * 4;
        data.set(shot.data.subarray(from, from + cut.width * 4), y * cut.width * 4);
      }
      return flipped({ width: cut.width, height: cut.height, data });
    },
    // Zooms the open page to device pixel ratio `to`, as the browser's zoom does: the same
    // screen, more device pixels a CSS pixel, and so fewer CSS pixels across the viewport
    // (Chromium only; the change holds as long as the session that made it).
    async zoom(to) {
      devtools ??= await page.context().newCDPSession(page);
      zoomed = true;
      const across = (size) => Math.round((size * ratio) / to);
      await devtools.send("Emulation.setDeviceMetricsOverride", {
        width: across(1000), height: across(700), deviceScaleFactor: to, mobile: false,
      });
      await page.waitForFunction((r) => Math.abs(window.devicePixelRatio - r) < 1e-6, to, { timeout: 20000 });
    },
    // Presses and releases the left button at each of `points` ([x, y], CSS pixels from the
    // viewport's corner) in turn, through the browser's own input as a mouse does: in
    // Chromium through DevTools' Input domain (a press is handled at once, where a move
    // waits for a display frame), in Firefox as a move, a press and a release.
    async pressAt(points) {
      if (browser === "firefox") {
        for (const [x, y] of points) {
          await page.mouse.move(x, y);
          await page.mouse.down();
          await page.mouse.up();
        }
        return;
      }
      devtools ??= await page.context().newCDPSession(page);
      for (const [x, y] of points) {
        for (const type of ["mousePressed", "mouseReleased"]) {
          await devtools.send("Input.dispatchMouseEvent", { type, x, y, button: "left", buttons: type === "mousePressed" ? 1 : 0, clickCount: 1 });
        }
      }
    },
    async close() {
      await started.close();
      await server.close();
    },
  };
  page.on("console", (message) => {
    if (message.type() === "error") {
      session.errors.push(message.text());
    }
  });
  page.on("pageerror", (error) => session.errors.push(String(error)));
  page.on("request", (request) => session.requests.push(request.url()));
  page.on("requestfailed", (request) => session.failures.push(`${request.url()}: failed`));
  page.on("response", (response) => {
    if (response.status() >= 400) {
      session.failures.push(`${response.url()}: ${response.status()}`);
    }
  });
  await page.addInitScript(`(${recordFrames})(${JSON.stringify(readBack)}, ${windowSize});`);
  return session;
}

// The resize table the resize tests of every group take the window through, in order, from
// its start size and back (tests/support/resizes.txt): [{ width, height, what }].
export function resizeTable() {
  // `WIDTH HEIGHT what it is for`, one resize a line; # starts a comment.
  return readFileSync(new URL("../tests/support/resizes.txt", import.meta.url), "utf8")
    .split("\n")
    .filter((line) => line !== "" && !line.startsWith("#"))
    .map((line) => {
      const [, width, height, what] = line.match(/^(\d+) (\d+) (.+)$/) ?? [];
      if (what === undefined) {
        throw new Error(`resizes.txt: '${line}' is not WIDTH HEIGHT WHAT`);
      }
      return { width: Number(width), height: Number(height), what };
    });
}

// The image the window should show at width x height, from the reference tool.
export function reference(width, height) {
  const folder = makeTempDir("stipple-reference");
  try {
    const file = join(folder, "image.rgba");
    const tool = setting("STIPPLE_REFERENCE_IMAGE");
    try {
      execFileSync(process.execPath, [tool, String(width), String(height), file], { stdio: "pipe" });
    } catch (error) {
      const said = String(error.stderr ?? "").trim().split("\n").slice(-3).join("\n");
      throw new Error(`${tool} ${width} ${height} failed: ${said.slice(-500)}`);
    }
    return { width, height, data: new Uint8Array(readFileSync(file)) };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// What decides each pixel of the expected scene at width x height, from inspect/'s
// reference-layout tool: for pixel (x, y), bottom row first, the rectangle that last covers it
// (`rectangle`, from 1 in drawing order; 0 for none) and its mask bit there (`bit`: 1 set,
// 0 clear, null where the rectangle is solid or there is none).
export function expectedLayout(width, height) {
  const folder = mkdtempSync(join(tmpdir(), "stipple-layout-"));
  try {
    const file = join(folder, "layout");
    const tool = setting("STIPPLE_REFERENCE_LAYOUT");
    try {
      execFileSync(process.execPath, [tool, String(width), String(height), file], { stdio: "pipe" });
    } catch (error) {
      throw new Error(`${tool} ${width} ${height} failed: ${String(error.stderr ?? "").trim().slice(-500)}`);
    }
    const bytes = readFileSync(file);
    return {
      width,
      height,
      at: (x, y) => {
        const i = (y * width + x) * 2;
        return { rectangle: bytes[i], bit: bytes[i + 1] === 2 ? null : bytes[i + 1] };
      },
    };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// Each pixel as a factor x factor block: the canvas on a screen of that device pixel ratio.
export function scaled(image, factor) {
  const width = image.width * factor;
  const height = image.height * factor;
  const data = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const from = (Math.floor(y / factor) * image.width + Math.floor(x / factor)) * 4;
      data.set(image.data.subarray(from, from + 4), (y * width + x) * 4);
    }
  }
  return { width, height, data };
}

function flipped(image) {
  const data = new Uint8Array(image.data.length);
  const row = image.width * 4;
  for (let y = 0; y < image.height; ++y) {
    data.set(image.data.subarray(y * row, (y + 1) * row), (image.height - 1 - y) * row);
  }
  return { width: image.width, height: image.height, data };
}

function writePng(image, path) {
  const png = new PNG({ width: image.width, height: image.height });
  png.data = Buffer.from(flipped(image).data);
  writeFileSync(path, PNG.sync.write(png));
}

const rgb = (data, i) => `(${data[i]}, ${data[i + 1]}, ${data[i + 2]})`;

// How many pixels of `observed` differ from `expected` in colour, and the first few as text;
// images of different sizes differ in every pixel of the larger. Exact, colour for colour:
// the scene is flat colours on whole-pixel edges with no blending, so each pixel has one
// right value. Alpha is left aside, as the canvas has none. `difference`, if given, gets a
// pixel of the same image in black where the pixel is right and magenta where it is not.
export function differingPixels(expected, observed, difference = undefined) {
  if (expected.width !== observed.width || expected.height !== observed.height) {
    return { count: Math.max(expected.width * expected.height, observed.width * observed.height), first: [] };
  }
  const first = [];
  let count = 0;
  for (let i = 0; i < expected.data.length; i += 4) {
    const same =
      expected.data[i] === observed.data[i] &&
      expected.data[i + 1] === observed.data[i + 1] &&
      expected.data[i + 2] === observed.data[i + 2];
    difference?.set(same ? [0, 0, 0, 255] : [255, 0, 255, 255], i);
    if (!same) {
      count += 1;
      if (first.length < 5) {
        const p = i / 4;
        first.push(
          `(${p % expected.width}, ${Math.floor(p / expected.width)}): expected ${rgb(expected.data, i)}, observed ${rgb(observed.data, i)}`,
        );
      }
    }
  }
  return { count, first };
}

// Exact, as differingPixels counts. On a difference, throws with the count and the first few,
// and leaves observed, expected and difference PNGs in the test output folder under `name`.
export function assertSameImage(name, expected, observed) {
  if (expected.width !== observed.width || expected.height !== observed.height) {
    throw new Error(
      `${name}: the image is ${observed.width} x ${observed.height}, not ${expected.width} x ${expected.height}`,
    );
  }
  const difference = new Uint8Array(expected.data.length);
  const { count, first } = differingPixels(expected, observed, difference);
  if (count === 0) {
    return;
  }
  const folder = setting("STIPPLE_TEST_OUTPUT");
  mkdirSync(folder, { recursive: true });
  const file = name.replace(/[^A-Za-z0-9]+/g, "-");
  writePng(observed, join(folder, `${file}-observed.png`));
  writePng(expected, join(folder, `${file}-expected.png`));
  writePng({ ...expected, data: difference }, join(folder, `${file}-difference.png`));
  throw new Error(
    `${name}: ${count} of ${expected.width * expected.height} pixels differ (x, y from the ` +
      `bottom left), first ${first.join("; ")}; PNGs in ${folder}/${file}-*.png`,
  );
}

// Each frame is the size the canvas was laid out at when it was drawn: the program draws at
// the size the page shows, and never at one it asked for itself.
export function assertDrawnAtShownSize(name, frames) {
  const wrong = frames.filter((f) => f.width !== f.shownWidth || f.height !== f.shownHeight);
  if (wrong.length > 0) {
    const which = wrong
      .slice(0, 5)
      .map((f) => `${f.width} x ${f.height} on a canvas shown at ${f.shownWidth} x ${f.shownHeight}`);
    throw new Error(`${name}: ${wrong.length} of ${frames.length} frames drawn at the wrong size: ${which.join("; ")}`);
  }
}
