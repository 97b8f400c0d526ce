// Makes the figure of the pixel inspector in docs/browser.md: the built page in Chromium at
// device pixel ratio 1, the pointer on a lit pixel of the fly square, (150, 60), and the tile
// grid on; the window and the inspector down to the mask's picture, as a PNG.
// Usage: node inspect/page_figure.mjs SITE OUTPUT.png (inspect/'s Node.js packages installed,
// as the browser tests install them).
import { openSite } from "./browser.mjs";

const [folder, output] = process.argv.slice(2);
if (folder === undefined || output === undefined) {
  console.error("usage: node inspect/page_figure.mjs SITE OUTPUT.png");
  process.exit(2);
}

const site = await openSite({ folder });
try {
  await site.navigate();
  await site.frame(350, 250);
  await site.inspector();
  const { page } = site;
  await page.check("#grid-switch");
  const canvas = await page.locator("#canvas").boundingBox();
  const [x, y] = [150, 60];
  await page.mouse.move(canvas.x + x + 0.5, canvas.y + (canvas.height - 1 - y) + 0.5);
  await page.waitForFunction(
    ([px, py]) => {
      const { dataset } = document.getElementById("pixel-explanation");
      return dataset.x === String(px) && dataset.y === String(py);
    },
    [x, y],
  );
  await page.evaluate(() => new Promise(requestAnimationFrame)); // the prose is drawn a frame later
  const inspector = await page.locator("#inspector").boundingBox();
  const picture = await page.locator("#mask-picture").boundingBox();
  await page.screenshot({
    path: output,
    fullPage: true,
    clip: { x: 0, y: 0, width: inspector.x + inspector.width + 16, height: picture.y + picture.height + 16 },
  });
  console.log(output);
} finally {
  await site.close();
}
