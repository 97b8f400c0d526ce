// The page where it cannot run the program: Chromium with WebGL 2 switched off (WebGL 1 left),
// and with no WebGL at all, where the visitor must read, in place of the canvas, that the page
// needs WebGL 2, that this browser has none and that there is a desktop build; and the page
// opened as a file (from a file manager), where it must say that it is to be served, and how.
// Nothing may be thrown, and the program is not started.
import assert from "node:assert/strict";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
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

test("opened as a file: the window says the page must be served, and the command", async () => {
  const site = await openSite();
  try {
    const { page } = site;
    await page.goto(pathToFileURL(join(process.env.STIPPLE_SITE, "index.html")).href);
    await page.evaluate(() => new Promise((done) => setTimeout(done, 500)));
    const frame = page.locator("#frame");
    const text = (await frame.innerText()).replace(/\s+/g, " ");
    assert.match(text, /must be served, not opened as a file/, `what the window says: '${text}'`);
    assert.match(text, /scripts\/web/, "the command that serves it");
    assert.equal(await page.locator("#canvas").isVisible(), false, "an empty canvas is not shown");
    assert.equal(await page.locator("#title").textContent(), "stipple", "the title bar");
    assert.deepEqual(site.errors, [], "console errors and uncaught exceptions");
    assert.deepEqual(site.failures, [], "failed requests");
    assert.ok(
      !site.requests.some((url) => /stipple\.(wasm|js)$/.test(url)),
      `the program, which cannot be fetched from a file, is not asked for: ${site.requests.join(", ")}`,
    );
  } finally {
    await site.close();
  }
});
