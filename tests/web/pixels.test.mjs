// The canvas against the reference image, every pixel, at the device pixel ratio given as the
// argument (1, 2 or 3): at start, then after each resize of the resize table
// (tests/support/resizes.txt, which the desktop's resize tests read too), in order. Each size
// is checked as the frames the program drew, read back in their own task (each at the size
// the canvas was shown at, the first one 350 x 250), and as the canvas the page shows, where
// each scene pixel must be an exact ratio x ratio block.
import { after, before, test } from "node:test";

import {
  assertDrawnAtShownSize,
  assertSameImage,
  openSite,
  reference,
  resizeTable,
  scaled,
} from "../../inspect/browser.mjs";

const ratio = Number(process.argv[2] ?? 1);

const resizes = resizeTable();
// In order: the window as it opens, then each resize from the last.
const sizes = [{ width: 350, height: 250, what: "at start" }, ...resizes];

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
    const drawn = await site.frames();
    if (index === 0) {
      await t.test("the first frame is 350 x 250", () =>
        assertSameImage(`${name}, first frame`, reference(350, 250), drawn[0]),
      );
    }
    await t.test("every frame drawn at the size the canvas was shown at", () =>
      assertDrawnAtShownSize(name, drawn),
    );
    const expected = reference(width, height);
    await t.test("the frame the program drew", () =>
      assertSameImage(`${name}, frame`, expected, frame),
    );
    await t.test("the canvas the page shows", async () =>
      assertSameImage(`${name}, canvas`, scaled(expected, ratio), await site.screenshot()),
    );
  });
}
