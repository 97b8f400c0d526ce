// The canvas against the reference image, every pixel, at the device pixel ratio given as the
// first argument (1, 1.1, 1.25, 1.5, 2, 2.2, 3: a zoom of 110 % is 1.1), in the browser given
// as the second (chromium unless firefox): at start, then after each resize of the resize
// table (tests/support/resizes.txt, which the desktop's resize tests read too), in order.
// Each size is checked as the frames the program drew, read back in their own task (each at
// the size the canvas was shown at), and as the page shows the canvas, a screenshot in device
// pixels where each of the program's pixels must be an exact k x k square, k the ratio's whole
// part. At start and at an odd size, the pointer at 400 device pixels spread over the canvas,
// at each one's centre and its top-left corner, must name the pixel whose square it is in. In
// Chromium the ratio is then changed while the page is open, as a zoom of 110 % does, and
// back: the same again, without a reload.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import {
  assertDrawnAtShownSize,
  assertSameImage,
  openSite,
  pixelSize,
  reference,
  resizeTable,
  scaled,
} from "../../inspect/browser.mjs";

const ratio = Number(process.argv[2] ?? 1);
const browser = process.argv[3] ?? "chromium";
const where = `device pixel ratio ${ratio}${browser === "firefox" ? ", Firefox" : ""}`;

const resizes = resizeTable();
// In order: the window as it opens, then each resize from the last.
const sizes = [{ width: 350, height: 250, what: "at start" }, ...resizes];

let site;
before(async () => {
  site = await openSite({ ratio, browser });
  await site.navigate();
});
after(() => site?.close());

// The canvas as shown, against the expected scene with each pixel a k x k square.
async function assertShownExact(name, frame) {
  const square = pixelSize(await site.page.evaluate(() => window.devicePixelRatio));
  assertSameImage(`${name}, canvas`, scaled(reference(frame.width, frame.height), square), await site.screenshot());
}

// The tile grid over the canvas, shown as the canvas is: the device pixels of the squares of
// the first column and row of each 32 x 32 tile tinted, counted from the lower-left corner,
// and no others, so each line exactly k device pixels wide. Nothing is probed yet, so no tile
// is outlined. Gives what went wrong, as text.
async function gridWrong(frame) {
  await site.inspector();
  const square = pixelSize(await site.page.evaluate(() => window.devicePixelRatio));
  await site.page.check("#grid-switch");
  await site.page.evaluate(() => new Promise(requestAnimationFrame));
  const shown = await site.screenshot();
  await site.page.uncheck("#grid-switch");
  const expected = scaled(reference(frame.width, frame.height), square);
  const wrong = shown.width === expected.width && shown.height === expected.height ? [] : ["not the canvas's size"];
  for (let py = 0; py < shown.height && wrong.length === 0; ++py) {
    for (let px = 0; px < shown.width; ++px) {
      const [x, y] = [Math.floor(px / square), Math.floor(py / square)];
      const i = (py * shown.width + px) * 4;
      const same = [0, 1, 2].every((c) => shown.data[i + c] === expected.data[i + c]);
      if (same === (x % 32 === 0 || y % 32 === 0)) {
        wrong.push(`device pixel (${px}, ${py}) of pixel (${x}, ${y}): ${same ? "not tinted" : "tinted"}`);
      }
    }
  }
  return wrong;
}

// Real presses at 400 device pixels spread over the canvas as shown (its corners among
// them), to each one's centre and then its top-left corner; what the inspector names at each
// against the pixel whose square holds that device pixel. Gives what went wrong, as text.
async function pointAt(width, height) {
  await site.inspector();
  const shown = await site.page.evaluate(() => {
    const box = document.getElementById("canvas").getBoundingClientRect();
    const r = window.devicePixelRatio;
    return { left: Math.round(box.left * r), top: Math.round(box.top * r), width: Math.round(box.width * r), height: Math.round(box.height * r), ratio: r };
  });
  const square = pixelSize(shown.ratio);
  const asked = [];
  const corners = [[0, 0], [shown.width - 1, 0], [0, shown.height - 1], [shown.width - 1, shown.height - 1]];
  for (let i = 0; i < 400; ++i) {
    // spread, and the same in every run
    const [dx, dy] = corners[i] ?? [(i * 7919 + 3) % shown.width, (i * 104729 + 5) % shown.height];
    const pixel = { x: Math.floor(dx / square), y: height - 1 - Math.floor(dy / square) };
    if (browser === "firefox") {
      // Firefox puts the pointer on whole pixels (a press half a device pixel in lands in the
      // next): at the corner of this one, and at that of the device pixel in the middle of its
      // square.
      const centre = (d) => d - (d % square) + Math.floor(square / 2);
      asked.push({ dx, dy, into: 0, ...pixel }, { dx: centre(dx), dy: centre(dy), into: 0, ...pixel });
    } else {
      asked.push({ dx, dy, into: 0.5, ...pixel }, { dx, dy, into: 0, ...pixel });
    }
  }
  await site.page.evaluate(() => {
    if (window.stipplePointed === undefined) {
      const { dataset } = document.getElementById("pixel-explanation");
      // After the inspector's own listener: what it says of each pointer event.
      document.getElementById("canvas").addEventListener("pointerdown", () => window.stipplePointed.push({ x: dataset.x, y: dataset.y }));
    }
    window.stipplePointed = [];
  });
  await site.pressAt(asked.map(({ dx, dy, into }) => [(shown.left + dx + into) / shown.ratio, (shown.top + dy + into) / shown.ratio]));
  await site.page.evaluate(() => new Promise(requestAnimationFrame));
  const pointed = await site.page.evaluate(() => window.stipplePointed);
  const wrong = pointed.length === asked.length ? [] : [`${asked.length} presses, but ${pointed.length} pointer events`];
  for (const [i, { dx, dy, into, x, y }] of asked.entries()) {
    const said = pointed[i];
    if (said?.x !== String(x) || said?.y !== String(y)) {
      const at = into === 0 ? "top-left corner" : "centre";
      wrong.push(`pointer at the ${at} of device pixel (${dx}, ${dy}) from the canvas's top left: expected (${x}, ${y}), said (${said?.x}, ${said?.y})`);
    }
  }
  return wrong;
}

for (const [index, { width, height, what }] of sizes.entries()) {
  const name = `${width} x ${height} ${what}, ${where}`;
  test(name, async (t) => {
    const { width: w, height: h } = await site.windowSize(width, height);
    const frame = index === 0 ? await site.frame(w, h) : await site.resize(width, height);
    const drawn = await site.frames();
    if (index === 0) {
      await t.test(`the first frame is ${w} x ${h}`, () =>
        assertSameImage(`${name}, first frame`, reference(w, h), drawn[0]),
      );
    }
    await t.test("every frame drawn at the size the canvas was shown at", () =>
      assertDrawnAtShownSize(name, drawn),
    );
    await t.test("the frame the program drew", () =>
      assertSameImage(`${name}, frame`, reference(w, h), frame),
    );
    await t.test("the canvas the page shows", () => assertShownExact(name, frame));
    if (index === 0) {
      await t.test("the tile grid over it, each line a whole square wide", async () => {
        const wrong = await gridWrong(frame);
        assert.equal(wrong.length, 0, `grid wrong: ${wrong.slice(0, 4).join("; ")}`);
      });
    }
    if (index === 0 || (width === 351 && height === 283)) {
      await t.test("the pointer at 400 device pixels, each one's centre and top-left corner", async () => {
        const wrong = await pointAt(w, h);
        assert.equal(wrong.length, 0, `${wrong.length} pointer positions wrong, first: ${wrong.slice(0, 4).join("; ")}`);
      });
    }
  });
}

// One zoom step of 110 % from the ratio, and back, while the page is open.
if (browser === "chromium") {
  const zoomed = Math.round(ratio * 110) / 100;
  for (const [to, what] of [[zoomed, "zoomed to 110 %"], [ratio, "and back"]]) {
    test(`the page ${what} while open: device pixel ratio ${to}, no reload`, async (t) => {
      const before = await site.page.evaluate(() => performance.getEntriesByType("navigation").length + performance.timeOrigin);
      await site.forgetFrames();
      await site.zoom(to);
      const { width: w, height: h } = await site.windowSize(350, 250);
      const frame = await site.frame(w, h);
      await t.test("the frame the program drew", () => assertSameImage(`${what}, frame`, reference(w, h), frame));
      await t.test("the canvas the page shows", () => assertShownExact(what, frame));
      await t.test("the pointer at 400 device pixels, each one's centre and top-left corner", async () => {
        const wrong = await pointAt(w, h);
        assert.equal(wrong.length, 0, `${wrong.length} pointer positions wrong, first: ${wrong.slice(0, 4).join("; ")}`);
      });
      const now = await site.page.evaluate(() => performance.getEntriesByType("navigation").length + performance.timeOrigin);
      assert.equal(now, before, "the page was not loaded again");
    });
  }
}
