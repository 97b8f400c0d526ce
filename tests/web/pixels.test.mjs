// The canvas against the reference image, every pixel, at the device pixel ratio given as the
// argument (1 or 2): at start, then after each resize of the window's frame, in order. Each
// size is checked twice: the frame as the program drew it, read back in its own task, and the
// canvas as the page shows it, where each scene pixel must be an exact ratio x ratio block.
import { after, before, test } from "node:test";

import { assertSameImage, openSite, reference, scaled } from "../../inspect/browser.mjs";

const ratio = Number(process.argv[2] ?? 1);

// In order: the first row is the window as it opens, each later one a resize from the last.
const sizes = [
  { width: 350, height: 250, what: "at start" },
  { width: 200, height: 150, what: "smaller: cut off at the right and the top" },
  { width: 500, height: 400, what: "larger: black beyond the scene" },
  { width: 1, height: 1, what: "a single pixel" },
  { width: 351, height: 283, what: "odd sizes" },
  { width: 350, height: 250, what: "back to the start size" },
];

let site;
before(async () => {
  site = await openSite({ ratio });
  await site.navigate();
});
after(() => site?.close());

for (const [index, { width, height, what }] of sizes.entries()) {
  const name = `${width} x ${height} ${what}, device pixel ratio ${ratio}`;
  test(name, async (t) => {
    const frame = index === 0 ? await site.frame(width, height) : await site.resize(width, height);
    const expected = reference(width, height);
    await t.test("the frame the program drew", () =>
      assertSameImage(`${name}, frame`, expected, frame),
    );
    await t.test("the canvas the page shows", async () =>
      assertSameImage(`${name}, canvas`, scaled(expected, ratio), await site.screenshot()),
    );
  });
}
