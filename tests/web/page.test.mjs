// The page as a whole, at device pixel ratio 1: what it loads and logs (the pixel inspector
// only after the first frame), the caption over the canvas, that keys and clicks, which the
// program does not handle, change nothing, and that the window follows the canvas's size
// however the page sets it: the frame's handle, or a style rule on the canvas itself.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { assertDrawnAtShownSize, assertSameImage, openSite, reference } from "../../inspect/browser.mjs";

let site;
before(async () => {
  site = await openSite();
  await site.navigate();
  await site.frame(350, 250);
});
after(() => site?.close());

// Waits for `count` more frames of the page's rendering, time for anything queued to show.
const settle = (count) =>
  site.page.evaluate(
    (n) => new Promise((done) => {
      const next = (left) => (left === 0 ? done() : requestAnimationFrame(() => next(left - 1)));
      next(n);
    }),
    count,
  );

test("loads with no console error and no request outside the site", async () => {
  await settle(10);
  assert.deepEqual(site.errors, [], "console errors and uncaught exceptions");
  assert.deepEqual(site.failures, [], "failed requests");
  const outside = site.requests.filter((url) => !url.startsWith(site.url));
  assert.deepEqual(outside, [], "requests outside the site");
  for (const file of ["", "style.css", "page.js", "stipple.js", "stipple.wasm"]) {
    assert.ok(site.requests.includes(site.url + file), `the page loaded /${file}`);
  }
});

test("the pixel inspector is fetched only once the first frame is drawn, and then starts", async () => {
  await site.inspector();
  const [first] = await site.frames();
  const fetched = await site.page.evaluate(() =>
    performance.getEntriesByType("resource").map(({ name, startTime }) => ({ name: new URL(name).pathname, startTime })));
  const before = fetched.filter(({ startTime }) => startTime < first.time).map(({ name }) => name).sort();
  assert.deepEqual(before, ["/page.js", "/stipple.js", "/stipple.wasm", "/style.css"], "fetched before the first frame, besides the page");
  for (const file of ["/scene-source.js", "/inspector.js", "/inspector.html"]) {
    assert.ok(fetched.some(({ name }) => name === file), `${file} fetched after the first frame`);
  }
});

test("the caption shows the window's title, the program's argv[0]: stipple", async () => {
  // Emscripten's runtime hands its thisProgram to main as argv[0], which main makes the title.
  const argv0 = await site.page.evaluate(() => window.thisProgram);
  assert.equal(argv0, "stipple", "the program's argv[0]");
  assert.equal(await site.page.locator("#title").textContent(), argv0);
});

test("keys and clicks on the canvas change nothing", async () => {
  await site.forgetFrames();
  const canvas = site.page.locator("#canvas");
  await canvas.click({ position: { x: 40, y: 40 } });
  await canvas.click({ position: { x: 200, y: 200 }, button: "right" });
  await canvas.click({ position: { x: 300, y: 100 }, button: "middle" });
  await canvas.dblclick({ position: { x: 175, y: 125 } });
  await site.page.mouse.move(60, 60);
  await site.page.mouse.down();
  await site.page.mouse.move(250, 200, { steps: 5 });
  await site.page.mouse.up();
  await site.page.mouse.wheel(0, 300);
  for (const key of ["a", "Q", "Escape", "Enter", " ", "ArrowLeft", "ArrowUp", "F1"]) {
    await site.page.keyboard.press(key);
  }
  await settle(10);

  const expected = reference(350, 250);
  assert.deepEqual(
    await site.page.evaluate(() => {
      const { width, height } = document.getElementById("canvas");
      return [width, height];
    }),
    [350, 250],
    "the canvas's size in pixels",
  );
  for (const frame of await site.frames()) {
    assertSameImage("a frame drawn after input", expected, frame);
  }
  assertSameImage("the canvas after input", expected, await site.screenshot());
  assert.deepEqual(site.errors, [], "console errors and uncaught exceptions");
});

test("dragging the frame's corner resizes the window, every frame on the way exact", async () => {
  await site.forgetFrames();
  const frame = await site.page.locator("#frame").boundingBox();
  // The handle is the frame's bottom-right corner, in the padding beside the canvas.
  const corner = { x: frame.x + frame.width - 4, y: frame.y + frame.height - 4 };
  await site.page.mouse.move(corner.x, corner.y);
  await site.page.mouse.down();
  await site.page.mouse.move(corner.x - 100, corner.y + 50, { steps: 8 });
  await site.page.mouse.up();

  const last = await site.frame(250, 300);
  const drawn = await site.frames();
  assert.ok(drawn.length >= 2, `frames drawn on the way: ${drawn.length}`);
  assertDrawnAtShownSize("dragging the corner", drawn);
  for (const each of drawn) {
    assertSameImage(`dragged to ${each.width} x ${each.height}`, reference(each.width, each.height), each);
  }
  assertSameImage("the canvas after the drag", reference(250, 300), await site.screenshot());
  assert.equal(last.width, 250);
});

// A page that embeds the canvas sizes it through its style sheet (or the canvas's container):
// Emscripten's runtime removes the canvas's inline width and height at every resize. Here
// the rule is on the canvas, not on the frame around it, so that a page watching the frame
// would miss it.
test("a style rule sizing the canvas resizes the window, width and height, and back", async () => {
  const steps = [
    { rule: "#canvas { width: 300px; height: 180px; }", width: 300, height: 180 },
    { rule: "#canvas { width: 300px; height: 220px; }", width: 300, height: 220 },
    { rule: "#canvas { width: 260px; height: 220px; }", width: 260, height: 220 },
    { rule: "", width: 350, height: 250 },
  ];
  await site.resize(350, 250); // the frame as it opens, the canvas filling it
  const style = await site.page.addStyleTag({ content: "/* the test's rule */" });
  try {
    for (const { rule, width, height } of steps) {
      const name = `the rule '${rule}'`;
      await site.forgetFrames();
      await style.evaluate((element, text) => (element.textContent = text), rule);
      const frame = await site.frame(width, height);
      assertDrawnAtShownSize(name, await site.frames());
      assertSameImage(`${name}, frame`, reference(width, height), frame);
      assertSameImage(`${name}, canvas`, reference(width, height), await site.screenshot());
      const inline = await site.page.evaluate(() => {
        const { width, height } = document.getElementById("canvas").style;
        return { width, height };
      });
      assert.deepEqual(inline, { width: "", height: "" }, `${name}: the canvas's inline size`);
    }
  } finally {
    await style.evaluate((element) => element.remove());
  }
});
