// The page in a second browser: Debian's Firefox ESR, headed on an Xvfb of the test's own (it
// has no WebGL 2 headless here), at device pixel ratio 1. The canvas against the reference
// image, every pixel, at every size the Chromium tests use (tests/support/resizes.txt, and
// web.page's), as drawn and as shown; and the inspector under real pointer moves, which Firefox gives in whole CSS
// pixels, so at each pixel's top-left edge: every column of a row and every row of a column,
// the pixel named and what decided it against inspect/'s expected scene.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { assertSameImage, expectedLayout, openSite, reference, resizeTable } from "../../inspect/browser.mjs";

// At start, each resize of the table, then the sizes web.page reaches by the frame's handle
// and by a style rule on the canvas, and back.
const sizes = [
  { width: 350, height: 250, what: "at start" },
  ...resizeTable(),
  { width: 250, height: 300, what: "as web.page drags the frame's corner" },
  { width: 300, height: 180, what: "as web.page's style rules size the canvas" },
  { width: 300, height: 220, what: "the height alone" },
  { width: 260, height: 220, what: "the width alone" },
  { width: 350, height: 250, what: "back to the start size" },
];
// The row and the column swept: through the first L's stem, (31, 128), lit on screen.
const sweptRow = 128;
const sweptColumn = 31;

let site;
before(async () => {
  site = await openSite({ browser: "firefox" });
  await site.navigate();
  await site.frame(350, 250);
  await site.inspector();
  // What the page says of each pointer event, right after the inspector's own listener ran.
  await site.page.evaluate(() => {
    const { dataset } = document.getElementById("pixel-explanation");
    window.stipplePointed = [];
    document.getElementById("canvas").addEventListener("pointermove", () =>
      window.stipplePointed.push({ ...dataset }));
  });
});
after(() => site?.close());

// Real moves to the top-left edge of every pixel of one row and one column; gives what went
// wrong, as text.
async function sweepPointer(width, height) {
  const layout = expectedLayout(width, height);
  const box = await site.page.locator("#canvas").boundingBox();
  const asked = [];
  for (let x = 0; x < width; ++x) {
    asked.push({ x, y: Math.min(sweptRow, height - 1) });
  }
  for (let y = 0; y < height; ++y) {
    asked.push({ x: Math.min(sweptColumn, width - 1), y });
  }
  await site.page.evaluate(() => (window.stipplePointed.length = 0));
  for (const { x, y } of asked) {
    await site.page.mouse.move(box.x + x, box.y + (height - 1 - y));
  }
  await site.page.evaluate(() => new Promise(requestAnimationFrame));
  const pointed = await site.page.evaluate(() => window.stipplePointed);
  // A move to where the pointer already is sends no event; every move here is to a new place.
  const wrong = pointed.length === asked.length ? [] : [`${asked.length} moves, but ${pointed.length} pointer events`];
  for (const [i, { x, y }] of asked.entries()) {
    const said = pointed[i];
    const { rectangle, bit } = layout.at(x, y);
    const expected = `(${x}, ${y}) drawn by ${rectangle === 0 ? "clear" : rectangle}${bit === null ? "" : `, bit ${bit}`}`;
    const got = said && `(${said.x}, ${said.y}) drawn by ${said.drawnBy}${said.set === undefined ? "" : `, bit ${said.set}`}`;
    if (got !== expected) {
      wrong.push(`pointer at the top-left edge of pixel (${x}, ${y}): expected ${expected}, said ${got}`);
    }
  }
  return wrong;
}

for (const [index, { width, height, what }] of sizes.entries()) {
  const name = `${width} x ${height} ${what}, Firefox`;
  test(name, async (t) => {
    const frame = index === 0 ? await site.frame(width, height) : await site.resize(width, height);
    const expected = reference(width, height);
    await t.test("the frame the program drew", () => assertSameImage(`${name}, frame`, expected, frame));
    await t.test("the canvas the page shows", async () =>
      assertSameImage(`${name}, canvas`, expected, await site.screenshot()),
    );
    if (index === 0 || (width === 351 && height === 283)) {
      await t.test("the pointer at whole-pixel positions: every column of a row, every row of a column", async () => {
        const wrong = await sweepPointer(width, height);
        assert.equal(wrong.length, 0, `${wrong.length} pointer positions wrong, first: ${wrong.slice(0, 4).join("; ")}`);
      });
    }
  });
}

test("no console error and no failed request", () => {
  assert.deepEqual(site.errors, [], "console errors and uncaught exceptions");
  assert.deepEqual(site.failures, [], "failed requests");
});
