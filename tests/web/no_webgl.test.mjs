// The page in a browser that cannot run the program: Chromium with WebGL 2 switched off (WebGL 1
// left), and with no WebGL at all. Where the canvas would be, the visitor must read that the
// page needs WebGL 2, that this browser has none and that there is a desktop build; nothing
// may be thrown, and the program is not started.
import assert from "node:assert/strict";
import { test } from "node:test";

import { openSite } from "../../inspect/browser.mjs";

const browsers = [
  { flags: ["--disable-webgl2"], what: "WebGL 2 switched off, WebGL 1 left" },
  { flags: ["--disable-webgl"], what: "no WebGL at all" },
];

for (const { flags, what } of browsers) {
  test(`${what} (${flags.join(" ")}): the page says why it shows nothing`, async () => {
    const site = await openSite({ flags });
    try {
      await site.navigate();
      const { page } = site;
      assert.equal(
        await page.evaluate(() => document.createElement("canvas").getContext("webgl2")),
        null,
        "this Chromium has no WebGL 2 (else the test shows nothing)",
      );
      const frame = page.locator("#frame");
      try {
        await page.waitForFunction(() => /WebGL 2/.test(document.getElementById("frame").innerText), null, {
          timeout: 10000,
        });
      } catch {
        assert.fail(
          `within 10 s the window said nothing of WebGL 2: '${await frame.innerText()}'; ` +
            `errors: ${site.errors.join("; ")}`,
        );
      }
      // Time for anything the page would do next (or throw) to happen.
      await page.evaluate(() => new Promise((done) => setTimeout(done, 500)));

      const text = (await frame.innerText()).replace(/\s+/g, " ");
      assert.match(text, /needs WebGL 2/, "that the page needs WebGL 2");
      assert.match(text, /this browser has none/, "that this browser has none");
      assert.match(text, /desktop/, "that there is a desktop build");
      // Where the canvas would be: the window's client area, still 350 x 250, shows the words.
      const area = await frame.evaluate((element) => {
        const box = element.getBoundingClientRect();
        const style = getComputedStyle(element);
        return {
          width: box.width - parseFloat(style.paddingRight),
          height: box.height - parseFloat(style.paddingBottom),
        };
      });
      assert.deepEqual(area, { width: 350, height: 250 }, "the window's client area");
      assert.equal(await page.locator("#canvas").isVisible(), false, "an empty canvas is not shown");
      assert.equal(await page.locator("#title").textContent(), "stipple", "the title bar");

      assert.deepEqual(site.errors, [], "console errors and uncaught exceptions");
      assert.deepEqual(site.failures, [], "failed requests");
      assert.deepEqual(await site.frames(), [], "frames drawn");
      assert.ok(
        !site.requests.some((url) => url.endsWith(".wasm")),
        `the program, which cannot run here, is not downloaded: ${site.requests.join(", ")}`,
      );
    } finally {
      await site.close();
    }
  });
}
