// The pixel inspector at device pixel ratio 1: that it quotes the program's own lines (read
// here from src/), then its other ways in: the keyboard (the window takes the focus, the
// arrows move the probe by one, Shift + arrow by 8, and reach every pixel), a tap on a touch
// screen, and the mask editor, whose rows, pasted into a scratch copy of src/masks.cpp and
// built, draw what its preview showed. None of it changes the program's frame.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, test } from "node:test";

import { assertSameImage, openSite, reference } from "../../inspect/browser.mjs";

// The explanation element's data attributes, as an object.
const explanationData = (site) =>
  site.page.evaluate(() => ({ ...document.getElementById("pixel-explanation").dataset }));
const probedPixel = async (site) => {
  const { x, y } = await explanationData(site);
  return [Number(x), Number(y)];
};

// The program's frame is still the scene: no frame drawn since `since` (a frame count), and
// the canvas as shown is the reference.
async function assertFrameUntouched(site, name, since, width = 350, height = 250) {
  const frames = await site.frames();
  assert.equal(frames.length, since, `${name}: frames drawn`);
  assertSameImage(`${name}, canvas`, reference(width, height), await site.screenshot());
}

describe("the program's own lines", () => {
  let site;
  after(() => site?.close());

  // A pixel of the background and a lit pixel of each of the four rectangles.
  const pixels = [
    { x: 5, y: 5, what: "the background" },
    { x: 30, y: 30, what: "the solid square" },
    { x: 150, y: 60, what: "a lit pixel of the fly square" },
    { x: 226, y: 26, what: "a lit pixel of the halftone square" },
    { x: 31, y: 130, what: "a lit pixel of the banner, the first L's stem" },
  ];
  test("the explanation quotes src/scene.cpp as it is, line for line, and the call covers the pixel", async () => {
    const scene = readFileSync(join(process.env.STIPPLE_SOURCE_DIR, "src", "scene.cpp"), "utf8").split("\n");
    const masks = readFileSync(join(process.env.STIPPLE_SOURCE_DIR, "src", "masks.cpp"), "utf8");
    site = await openSite();
    await site.navigate();
    await site.frame(350, 250);
    await site.inspector();
    const box = await site.page.locator("#canvas").boundingBox();
    for (const { x, y, what } of pixels) {
      await site.page.mouse.move(box.x + x + 0.5, box.y + (249 - y) + 0.5);
      await site.explained(x, y);
      await site.page.evaluate(() => new Promise(requestAnimationFrame)); // the prose, a frame later
      const { prose, swatch, listing, rgb, drawnBy, heading, shownRows } = await site.page.evaluate(() => {
        const explanation = document.getElementById("pixel-explanation");
        const mask = document.getElementById("mask");
        const sample = explanation.querySelector(".swatch");
        return {
          prose: [...explanation.querySelectorAll("p")].map((p) => p.textContent).join(" "),
          swatch: sample && { width: sample.offsetWidth, height: sample.offsetHeight, colour: getComputedStyle(sample).backgroundColor },
          listing: explanation.querySelector("pre.source")?.textContent ?? "",
          rgb: explanation.dataset.rgb,
          drawnBy: explanation.dataset.drawnBy,
          heading: mask.hidden ? null : document.getElementById("mask-heading").textContent,
          shownRows: document.getElementById("mask-rows").textContent.trimEnd().split("\n").map((row) => row.trim()),
        };
      });
      // The prose: every colour in one scale (the GL's, 0.0 to 1.0), whole-number division
      // written as such, and a sample of the pixel's colour too large to pass for a checkbox.
      for (const [triple] of prose.matchAll(/\([^()]*, [^()]*, [^()]*\)/g)) {
        assert.match(triple, /^\([01]\.\d+, [01]\.\d+, [01]\.\d+\)$/, `${what}: the colour ${triple} in '${prose}'`);
      }
      assert.doesNotMatch(prose, /(?<!⌊)\b\d+ \/ \d+\b(?!⌋)/, `${what}: a division not written as whole-number division`);
      assert.equal(swatch?.colour, `rgb(${rgb.split(",").join(", ")})`, `${what}: the colour sample`);
      assert.ok(swatch.width >= 32 && swatch.width >= 2 * swatch.height,
        `${what}: the colour sample is ${swatch.width} x ${swatch.height} px, a checkbox's shape`);
      const lines = listing.trimEnd().split("\n");
      assert.equal(lines.shift(), "src/scene.cpp", `${what}: the file named`);
      const quoted = lines.map((text) => {
        const [, number, code] = text.match(/^ *(\d+) {2}(.*)$/) ?? [];
        return { number: Number(number), code };
      });
      for (const { number, code } of quoted) {
        assert.equal(scene[number - 1]?.trim(), code, `${what}: line ${number} as quoted`);
      }
      const calls = quoted.map(({ code }) => code.replace(/\(.*/, ""));
      if (drawnBy === "clear") {
        assert.deepEqual(calls, ["glClearColor"], `${what}: the lines quoted`);
        continue;
      }
      // In the order they come in the source, the call last; by name below.
      const stippled = heading !== null;
      assert.deepEqual([...calls].sort(), stippled ? ["glColor3f", "glEnable", "glPolygonStipple", "glRectf"] : ["glColor3f", "glRectf"], `${what}: the lines quoted`);
      assert.deepEqual(quoted.map(({ number }) => number), quoted.map(({ number }) => number).sort((a, b) => a - b), `${what}: in the source's order`);
      const line = (name) => quoted[calls.indexOf(name)].code;
      const numbers = (code) => code.match(/\((.*)\)/)[1].split(",").map(Number);
      const [x1, y1, x2, y2] = numbers(line("glRectf"));
      assert.ok(x1 <= x + 0.5 && x + 0.5 < x2 && y1 <= y + 0.5 && y + 0.5 < y2, `${what}: ${line("glRectf")} covers (${x}, ${y})`);
      const colour = numbers(line("glColor3f")).map((c) => Math.round(c * 255));
      assert.equal(colour.join(","), rgb, `${what}: ${line("glColor3f")} is the pixel's colour`);
      if (stippled) {
        const [, name] = line("glPolygonStipple").match(/glPolygonStipple\((\w+)\.data\(\)\)/);
        assert.match(heading, new RegExp(`The mask ${name},`), `${what}: the mask named`);
        // The name is the mask that was installed: its picture in src/masks.cpp is the rows the
        // page gives for the mask of the frame (not yet edited).
        const picture = masks.match(new RegExp(`StipplePattern ${name} = toPattern\\((\\w+)\\)`))?.[1];
        const start = masks.indexOf(`constexpr Picture ${picture} = {`);
        assert.ok(picture !== undefined && start >= 0, `${what}: src/masks.cpp has ${name}'s picture`);
        const rows = masks.slice(start).split("\n").slice(1, 33).map((row) => row.trim());
        assert.deepEqual(shownRows, rows, `${what}: the rows of the installed mask against ${picture}`);
        // The picture as drawn, read back: cell (column, row of the picture, top first) in the
        // pixel's colour where the row in src/masks.cpp has '#', so upright, top row on top.
        const drawn = await site.page.evaluate(() => {
          const canvas = document.getElementById("mask-picture");
          const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
          const step = canvas.width / 257; // 32 cells of 8 CSS pixels and a line
          const cells = [];
          for (let row = 0; row < 32; ++row) {
            let text = "";
            for (let column = 0; column < 32; ++column) {
              const at = (Math.floor((row * 8 + 4.5) * step) * canvas.width + Math.floor((column * 8 + 4.5) * step)) * 4;
              text += `${data[at]},${data[at + 1]},${data[at + 2]}|`;
            }
            cells.push(text.split("|").slice(0, 32));
          }
          return cells;
        });
        const wrongCells = [];
        for (const [row, text] of rows.entries()) {
          const bits = text.match(/[#.]{32}/)?.[0] ?? "";
          for (let column = 0; column < 32; ++column) {
            if ((drawn[row][column] === rgb) !== (bits[column] === "#")) {
              wrongCells.push(`(${column}, row ${row} from the top): ${bits[column] === "#" ? "set" : "clear"} in ${picture}, drawn ${drawn[row][column]}`);
            }
          }
        }
        assert.equal(wrongCells.length, 0, `${what}: ${wrongCells.length} cells of the mask's picture drawn wrongly, first: ${wrongCells.slice(0, 3).join("; ")}`);
      }
    }
  });
});

describe("the keyboard", () => {
  let site;
  after(() => site?.close());

  test("the window takes the focus; arrows move the probe by 1, Shift + arrow by 8, up to the edges", async () => {
    site = await openSite();
    await site.navigate();
    await site.frame(350, 250);
    await site.inspector();
    const frames = (await site.frames()).length;
    await site.page.keyboard.press("Tab");
    assert.equal(await site.page.evaluate(() => document.activeElement?.id), "canvas", "focused by Tab");
    // Each step: the keys, pressed for real, and the pixel the probe is on after them.
    const steps = [
      { keys: ["ArrowRight"], to: [0, 0], what: "the first key starts at the lower-left corner" },
      { keys: ["ArrowRight", "ArrowUp"], to: [1, 1] },
      { keys: ["Shift+ArrowRight", "Shift+ArrowUp"], to: [9, 9] },
      { keys: Array(43).fill("Shift+ArrowRight"), to: [349, 9], what: "stops at the right edge" },
      { keys: Array(31).fill("Shift+ArrowUp"), to: [349, 249], what: "stops at the top edge" },
      { keys: ["ArrowLeft", "ArrowDown"], to: [348, 248] },
      { keys: Array(44).fill("Shift+ArrowLeft"), to: [0, 248], what: "stops at the left edge" },
      { keys: Array(32).fill("Shift+ArrowDown"), to: [0, 0], what: "stops at the bottom edge" },
      { keys: ["ArrowLeft", "ArrowDown"], to: [0, 0], what: "at the corner, stays" },
    ];
    for (const { keys, to, what } of steps) {
      for (const key of keys) {
        await site.page.keyboard.press(key);
      }
      await site.explained(...to).catch((error) => assert.fail(`${what ?? keys.join(" ")}: ${error.message}`));
      assert.deepEqual(await probedPixel(site), to, what ?? keys.join(" "));
    }
    assert.equal(await site.page.evaluate(() => window.scrollY), 0, "the arrows did not scroll the page");
    await assertFrameUntouched(site, "after the keys", frames);
  });

  test("the arrow keys reach every pixel", async () => {
    await site.page.locator("#canvas").focus();
    // Row by row from the lower-left corner, to and fro, one key event a pixel, sent to the
    // window as a key press sends it; where the probe is after each is read from the element.
    const visited = await site.page.evaluate(async () => {
      const canvas = document.getElementById("canvas");
      const { dataset } = document.getElementById("pixel-explanation");
      const press = async (key, shiftKey = false) => {
        canvas.dispatchEvent(new KeyboardEvent("keydown", { key, shiftKey, bubbles: true, cancelable: true }));
        await window.stippleInspector.ready();
      };
      const seen = [];
      const note = () => seen.push(`${dataset.x},${dataset.y}`);
      // To the lower-left corner first, 8 at a time, from wherever the probe is.
      for (let i = 0; i < Math.ceil(Math.max(canvas.width, canvas.height) / 8); ++i) {
        await press("ArrowDown", true);
        await press("ArrowLeft", true);
      }
      note();
      for (let y = 0; y < canvas.height; ++y) {
        for (let x = 1; x < canvas.width; ++x) {
          await press(y % 2 === 0 ? "ArrowRight" : "ArrowLeft");
          note();
        }
        await press("ArrowUp");
        note();
      }
      return seen;
    });
    const missing = [];
    const seen = new Set(visited);
    for (let y = 0; y < 250; ++y) {
      for (let x = 0; x < 350; ++x) {
        if (!seen.has(`${x},${y}`)) {
          missing.push(`(${x}, ${y})`);
        }
      }
    }
    assert.equal(missing.length, 0, `${missing.length} pixels never reached, first: ${missing.slice(0, 5).join(", ")}`);
  });
});

describe("a touch screen", () => {
  let site;
  after(() => site?.close());

  test("a tap probes the pixel tapped", async () => {
    site = await openSite({ hasTouch: true });
    await site.navigate();
    await site.frame(350, 250);
    await site.inspector();
    const frames = (await site.frames()).length;
    const box = await site.page.locator("#canvas").boundingBox();
    for (const [x, y] of [[150, 60], [30, 130], [349, 125], [175, 0], [0, 249]]) {
      await site.page.touchscreen.tap(box.x + x + 0.5, box.y + (249 - y) + 0.5);
      await site.explained(x, y).catch((error) => assert.fail(`a tap at (${x}, ${y}): ${error.message}`));
      assert.deepEqual(await probedPixel(site), [x, y], `a tap at (${x}, ${y})`);
    }
    await assertFrameUntouched(site, "after the taps", frames);
  });
});

describe("the mask editor", () => {
  let site;
  let scratch;
  after(async () => {
    await site?.close();
    if (scratch !== undefined) {
      rmSync(scratch, { recursive: true, force: true });
    }
  });

  test("its rows, pasted into a copy of src/masks.cpp and built, draw what its preview showed", async () => {
    site = await openSite();
    await site.navigate();
    await site.frame(350, 250);
    await site.inspector();
    const frames = (await site.frames()).length;
    const box = await site.page.locator("#canvas").boundingBox();
    await site.page.mouse.move(box.x + 150.5, box.y + (249 - 60) + 0.5); // in the fly square
    await site.explained(150, 60);
    const before = await explanationData(site);
    assert.equal(before.drawnBy, "2", "the pixel is the fly square's");

    // Cells (column, row from the bottom), clicked in the picture, whose top row is row 31.
    const cells = [[0, 0], [31, 31], [22, 28], [5, 12], [22, 28]]; // the last undoes the third
    const picture = site.page.locator("#mask-picture");
    const cellSize = (await picture.boundingBox()).width / 32;
    for (const [column, row] of cells) {
      await picture.click({ position: { x: (column + 0.5) * cellSize, y: (31 - row + 0.5) * cellSize } });
    }
    await site.page.evaluate(() => new Promise(requestAnimationFrame)); // drawn once a frame
    const rows = (await site.page.locator("#mask-rows").textContent()).trimEnd().split("\n");
    assert.equal(rows.length, 32, "rows given");
    assert.deepEqual(await explanationData(site), before, "the explanation is still the program's");

    const shown = await site.page.evaluate(() => {
      const canvas = document.getElementById("mask-preview");
      const gl = canvas.getContext("webgl2");
      const data = new Uint8Array(canvas.width * canvas.height * 4);
      gl.readPixels(0, 0, canvas.width, canvas.height, gl.RGBA, gl.UNSIGNED_BYTE, data);
      return { width: canvas.width, height: canvas.height, data: Array.from(data) };
    });
    await assertFrameUntouched(site, "after editing", frames);

    // A scratch copy of what builds the page, with the fly's picture rows replaced.
    scratch = mkdtempSync(join(tmpdir(), "stipple-edited-"));
    const sourceDir = process.env.STIPPLE_SOURCE_DIR;
    for (const name of ["CMakeLists.txt", "CMakePresets.json", "README.md", "cmake", "src", "web"]) {
      cpSync(join(sourceDir, name), join(scratch, name), { recursive: true });
    }
    const masksFile = join(scratch, "src", "masks.cpp");
    const lines = readFileSync(masksFile, "utf8").split("\n");
    const first = lines.indexOf("constexpr Picture flyPicture = {") + 1;
    assert.ok(first > 0, "src/masks.cpp has the fly's picture");
    lines.splice(first, 32, ...rows);
    writeFileSync(masksFile, lines.join("\n"));
    const cmake = process.env.STIPPLE_CMAKE ?? "cmake";
    const run = (args) => {
      try {
        execFileSync(cmake, args, { cwd: scratch, stdio: "pipe" });
      } catch (error) {
        throw new Error(`cmake ${args.join(" ")} failed:\n${String(error.stdout).slice(-1500)}${String(error.stderr).slice(-1500)}`);
      }
    };
    run(["--preset", "web", "-DSTIPPLE_BUILD_TESTS=OFF", "-DSTIPPLE_BUILD_BENCHMARKS=OFF"]);
    run(["--build", "--preset", "web", "--parallel", "2"]);

    const edited = await openSite({ folder: join(scratch, "build-web", "site") });
    try {
      await edited.navigate();
      const frame = await edited.frame(350, 250);
      // The fly square, x 125 to 224 and y 25 to 124, built from the rows, against the preview.
      const original = reference(350, 250);
      const wrong = [];
      let differing = 0;
      let changed = 0;
      for (let y = 25; y < 125; ++y) {
        for (let x = 125; x < 225; ++x) {
          const i = (y * 350 + x) * 4;
          if (![0, 1, 2].every((c) => frame.data[i + c] === shown.data[i + c])) {
            differing += 1;
            if (wrong.length < 5) {
              wrong.push(`(${x}, ${y}): preview ${shown.data.slice(i, i + 3)}, built ${frame.data.slice(i, i + 3)}`);
            }
          }
          changed += frame.data[i] === original.data[i] ? 0 : 1;
        }
      }
      assert.equal(differing, 0, `${differing} pixels of the fly square differ, first: ${wrong.join("; ")}`);
      assert.ok(changed > 0, "the edits changed the fly square");
    } finally {
      await edited.close();
    }
  });
});
