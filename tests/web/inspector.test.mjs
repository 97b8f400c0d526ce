// The pixel inspector at the device pixel ratio given as the argument (1, 2 or 3), at start,
// after resizes to 351 x 283 and 1 x 1, and back at 350 x 250. At each size: what it says of
// every pixel, asked in one go of the code the pointer drives, against the canvas read back
// and against inspect/'s expected scene (which rectangle covers each pixel, its mask bit
// there), not against the page's own code; the pointer at every column of a row and every row
// of a column, at each pixel's edge, inside and a hair before the next; real pointer moves
// over a sample of pixels, which must give the same element; and the tile grid, anchored at
// the window's lower-left corner.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { assertSameImage, expectedLayout, openSite, reference, scaled } from "../../inspect/browser.mjs";

const ratio = Number(process.argv[2] ?? 1);
const sizes = [
  { width: 350, height: 250, what: "at start" },
  { width: 351, height: 283, what: "one pixel wider than a tile row, a tile and a bit taller" },
  { width: 1, height: 1, what: "the smallest window" },
  { width: 350, height: 250, what: "back at the first size" },
];

let site;
before(async () => {
  site = await openSite({ ratio });
  await site.navigate();
  await site.frame(350, 250);
  await site.inspector();
});
after(() => site?.close());

// What the explanation element should carry for pixel (x, y) of a frame: its colour as read
// back, and what inspect/'s layout of the expected scene says decided it. The cell, byte and
// bit are those the GL's stipple rule and byte layout name for the pixel: cell (x mod 32,
// y mod 32), byte 4 row + column / 8, bit 7 - column mod 8.
function expectedAttributes(frame, layout, x, y) {
  const i = (y * frame.width + x) * 4;
  const { rectangle, bit } = layout.at(x, y);
  const data = {
    x: String(x),
    y: String(y),
    rgb: `${frame.data[i]},${frame.data[i + 1]},${frame.data[i + 2]}`,
    drawnBy: rectangle === 0 ? "clear" : String(rectangle),
  };
  if (bit !== null) {
    const [column, row] = [x % 32, y % 32];
    Object.assign(data, {
      cell: `${column},${row}`,
      byte: String(4 * row + Math.floor(column / 8)),
      bit: String(7 - (column % 8)),
      set: String(bit),
    });
  }
  return data;
}

const shown = (data) =>
  Object.entries(data)
    .map(([key, value]) => `${key}=${value}`)
    .join(" ");

// The explanation element's data attributes, as an object.
const explanationData = () =>
  site.page.evaluate(() => ({ ...document.getElementById("pixel-explanation").dataset }));

// A sample of pixels for the pointer: the four corners, the rectangles' edges on both sides,
// the tile boundaries, and a spread of others, each inside the window.
function samplePixels(width, height, count) {
  const xs = [0, 24, 25, 31, 32, 124, 125, 128, 224, 225, 324, 325, width - 1];
  const ys = [0, 24, 25, 31, 32, 124, 125, 128, 224, 225, height - 1];
  const picked = new Map();
  const add = (x, y) => x < width && y < height && picked.set(`${x},${y}`, { x, y });
  for (let i = 0; i < xs.length; ++i) {
    add(xs[i], ys[i % ys.length]);
    add(xs[i], ys[(i + 5) % ys.length]);
  }
  for (let i = 0; picked.size < Math.min(count, width * height); ++i) {
    add((i * 97 + 13) % width, (i * 61 + 7) % height); // spread, and the same in every run
  }
  return [...picked.values()];
}

// Where in a pixel the pointer is put, in CSS pixels from its top-left corner, across and down
// alike: its very edge, inside, its centre, and a hair before the next pixel's edge.
const offsets = [0, 0.25, 0.5, 0.999];
// The row and the column swept: through the first L's stem, (31, 128), lit on screen.
const sweptRow = 128;
const sweptColumn = 31;

// The pointer at every offset of every pixel of one row and one column: pointer events at
// those page coordinates, sent to the canvas in the page (a real move waits for a display
// frame, too slow for thousands), each answered through the inspector's own listener. Gives
// what went wrong, as text. Real moves over a sample of pixels follow, in the next test.
function sweepPointer(width, height) {
  return site.page.evaluate(
    async ([width, height, row, column, offsets]) => {
      const canvas = document.getElementById("canvas");
      const { dataset } = document.getElementById("pixel-explanation");
      const box = canvas.getBoundingClientRect();
      const asked = [];
      for (let x = 0; x < width; ++x) {
        asked.push([x, Math.min(row, height - 1)]);
      }
      for (let y = 0; y < height; ++y) {
        asked.push([Math.min(column, width - 1), y]);
      }
      const wrong = [];
      for (const [x, y] of asked) {
        for (const offset of offsets) {
          const clientX = box.left + x + offset;
          const clientY = box.top + (height - 1 - y) + offset;
          canvas.dispatchEvent(new PointerEvent("pointermove", { clientX, clientY, bubbles: true }));
          await window.stippleInspector.ready();
          if (dataset.x !== String(x) || dataset.y !== String(y)) {
            wrong.push(`pointer ${offset} px into pixel (${x}, ${y}) (at ${clientX}, ${clientY} in the page): said (${dataset.x}, ${dataset.y})`);
          }
        }
      }
      return wrong;
    },
    [width, height, sweptRow, sweptColumn, offsets],
  );
}

for (const [index, { width, height, what }] of sizes.entries()) {
  const name = `${width} x ${height} ${what}, device pixel ratio ${ratio}`;
  test(name, async (t) => {
    const frame = index === 0 ? await site.frame(width, height) : await site.resize(width, height);
    const layout = expectedLayout(width, height);
    // One string across, rather than as many objects as pixels: far quicker out of the page.
    const all = (
      await site.page.evaluate(async () =>
        (await window.stippleInspector.attributesOfAll()).map((data) => JSON.stringify(data)).join("\n"),
      )
    )
      .split("\n")
      .map((text) => JSON.parse(text));

    await t.test("every pixel's explanation: the canvas's colour, the scene's rectangle and mask bit", () => {
      assert.equal(all.length, width * height, "pixels explained");
      const wrong = [];
      for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
          const expected = expectedAttributes(frame, layout, x, y);
          const said = all[y * width + x];
          if (shown(said) !== shown(expected)) {
            wrong.push(`(${x}, ${y}): expected ${shown(expected)}, said ${shown(said)}`);
          }
        }
      }
      assert.equal(wrong.length, 0, `${wrong.length} of ${width * height} pixels explained wrongly, first: ${wrong.slice(0, 4).join("; ")}`);
    });

    await t.test("real pointer moves give the same element", async () => {
      const box = await site.page.locator("#canvas").boundingBox();
      const pixels = samplePixels(width, height, 60);
      for (const [i, { x, y }] of pixels.entries()) {
        // In CSS pixels from the canvas's top-left corner: the pixel's top-left edge, inside,
        // its centre, or a hair before the next, in turn.
        const offset = offsets[i % offsets.length];
        await site.page.mouse.move(box.x + x + offset, box.y + (height - 1 - y) + offset);
        await site.explained(x, y).catch((error) => assert.fail(`pointer ${offset} px into (${x}, ${y}): ${error.message}`));
        const said = await explanationData();
        assert.equal(shown(said), shown(all[y * width + x]), `pointer ${offset} px into (${x}, ${y})`);
      }
    });

    if (index < 2) {
      await t.test("the pointer anywhere in a pixel, its edges too: every column of a row, every row of a column", async () => {
        const wrong = await sweepPointer(width, height);
        assert.equal(wrong.length, 0, `${wrong.length} pointer positions gave the wrong pixel, first: ${wrong.slice(0, 4).join("; ")}`);
      });
    }

    await t.test("the tile grid: anchored at the lower-left corner, the probed tile outlined", async () => {
      const probed = await explanationData();
      await site.page.check("#grid-switch");
      const canvas = await site.screenshot();
      await site.page.uncheck("#grid-switch");
      const expected = scaled(reference(width, height), ratio);
      const tile = { left: Number(probed.x) - (Number(probed.x) % 32), bottom: Number(probed.y) - (Number(probed.y) % 32) };
      tile.right = Math.min(tile.left + 32, width) - 1;
      tile.top = Math.min(tile.bottom + 32, height) - 1;
      const wrong = [];
      for (let py = 0; py < canvas.height; ++py) {
        for (let px = 0; px < canvas.width; ++px) {
          const [x, y] = [Math.floor(px / ratio), Math.floor(py / ratio)];
          const inTile = x >= tile.left && x <= tile.right && y >= tile.bottom && y <= tile.top;
          const outline = inTile && (x === tile.left || x === tile.right || y === tile.bottom || y === tile.top);
          const line = x % 32 === 0 || y % 32 === 0;
          const i = (py * canvas.width + px) * 4;
          const same = [0, 1, 2].every((c) => canvas.data[i + c] === expected.data[i + c]);
          if (same === (line || outline)) {
            wrong.push(`(${x}, ${y})${line ? " on a grid line" : outline ? " on the outline" : ""}: ${same ? "not tinted" : "tinted"}`);
          }
        }
      }
      assert.equal(wrong.length, 0, `${wrong.length} device pixels wrong, first: ${wrong.slice(0, 4).join("; ")}`);
    });

    await t.test("with the grid off, the canvas shows the frame alone", async () =>
      assertSameImage(`${name}, canvas after probing`, scaled(reference(width, height), ratio), await site.screenshot()),
    );
  });
}
