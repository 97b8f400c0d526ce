// Which frame the pixel inspector explains, when frames come faster than the page's scripts:
// a second frame drawn before the inspector has loaded, frames drawn once it runs, and a
// frame's pixels that arrive after a later frame's (the browser reads each back on its own
// time); and the colours it gives, to as many decimals as they need. A small fixture in the
// page counts the canvas's read-backs (createImageBitmap) and can hold one back until the
// next is done, as a busy browser may.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { openSite } from "../../inspect/browser.mjs";

let site;
let releaseInspector;
const inspectorHeld = new Promise((done) => (releaseInspector = done));
before(async () => {
  site = await openSite();
  await site.page.addInitScript(() => {
    const read = window.createImageBitmap;
    window.stippleReadBacks = 0;
    window.stippleHoldNext = false; // the next read-back is held until the one after is done
    let held = null;
    window.createImageBitmap = function heldBack(...args) {
      window.stippleReadBacks += 1;
      const made = read.apply(this, args);
      if (window.stippleHoldNext && held === null) {
        window.stippleHoldNext = false;
        return new Promise((done) => (held = done)).then(() => made);
      }
      if (held !== null) {
        const release = held;
        held = null;
        // Once this one has been taken, in a later task: the earlier one comes last.
        window.stippleHeldTaken = made.then(() => new Promise((done) => setTimeout(() => {
          release();
          setTimeout(done);
        })));
      }
      return made;
    };
  });
  // The inspector's script waits until the test has had a second frame drawn.
  await site.page.route("**/inspector.js", async (route) => {
    await inspectorHeld;
    await route.continue();
  });
  await site.navigate();
});
after(() => site?.close());

const explained = () =>
  site.page.evaluate(async () => {
    const all = await window.stippleInspector.attributesOfAll();
    const { x, y } = all.at(-1);
    return { count: all.length, last: { x, y } };
  });

test("a second frame before the inspector has loaded: its scripts loaded once, the later frame explained", async () => {
  await site.frame(350, 250);
  await site.resize(300, 200); // drawn while inspector.js is held
  releaseInspector();
  await site.inspector();
  for (const file of ["scene-source.js", "inspector.js", "inspector.html"]) {
    const asked = site.requests.filter((url) => url === site.url + file).length;
    assert.equal(asked, 1, `requests for ${file}`);
  }
  assert.equal(await site.page.locator("#grid").count(), 1, "tile grids over the window");
  assert.deepEqual(await explained(), { count: 300 * 200, last: { x: "299", y: "199" } });
});

test("once the inspector runs, each frame is read back once, by it", async () => {
  const before = await site.page.evaluate(() => window.stippleReadBacks);
  let frames = 0;
  for (const [width, height] of [[320, 210], [330, 220]]) {
    await site.resize(width, height); // counting the frames drawn since the last
    frames += (await site.frames()).length;
  }
  await site.page.evaluate(() => window.stippleInspector.ready());
  const readBacks = (await site.page.evaluate(() => window.stippleReadBacks)) - before;
  assert.equal(readBacks, frames, `read-backs for ${frames} frames`);
});

test("after quick resizes, the last frame is explained, not the one whose pixels came last", async () => {
  await site.page.evaluate(() => (window.stippleHoldNext = true));
  await site.resize(340, 230); // its pixels held back
  await site.resize(260, 190);
  await site.page.evaluate(() => window.stippleHeldTaken);
  assert.deepEqual(await explained(), { count: 260 * 190, last: { x: "259", y: "189" } });
});

// The scene has only whole colours, so a colour between tenths is put on the canvas here, as a
// frame of the program's own GL context, with the program's record of its frame.
test("a colour between tenths is given to three decimals: 128/255 as 0.502", async () => {
  await site.resize(350, 250);
  const text = await site.page.evaluate(async () => {
    const canvas = document.getElementById("canvas");
    const gl = canvas.getContext("webgl2");
    gl.clearColor(128 / 255, 64 / 255, 1, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    canvas.dispatchEvent(new Event("glframe"));
    await window.stippleInspector.probe(0, 0);
    await new Promise(requestAnimationFrame);
    await new Promise(requestAnimationFrame);
    return document.getElementById("pixel-explanation").textContent;
  });
  assert.match(text, /holds the colour \(0\.502, 0\.251, 1\.0\)/);
});
