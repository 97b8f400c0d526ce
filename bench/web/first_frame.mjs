// The page's figures, for scripts/bench: the size of the program as a browser downloads it,
// the bytes fetched before the first exact frame, the weight of the whole page (the program,
// the page's HTML, style and scripts, the pixel inspector's included), and the time from
// navigation to the first exact frame, against the floor page (the same toolkit and GL layer
// filling one solid square, on the same page without the inspector): the median of the
// ratios of interleaved pairs of runs in Chromium.
// Prints one table row a figure: name|measured|target|ok.
// Usage: node first_frame.mjs SITE FLOOR_SITE [RUNS]; STIPPLE_REFERENCE_IMAGE names the tool.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { gzipSync } from "node:zlib";

import { differingPixels, openSite, reference } from "../../inspect/browser.mjs";

const [siteFolder, floorFolder, runsText] = process.argv.slice(2);
const runs = Math.max(1, Number(runsText ?? 9));

// The floor fills the lower-left quarter of its 350 x 250 window in white, in the default
// projection, on black.
function floorImage() {
  const width = 350;
  const height = 250;
  const data = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const value = x < width / 2 && y < height / 2 ? 255 : 0;
      data.set([value, value, value, 255], (y * width + x) * 4);
    }
  }
  return { width, height, data };
}

const subjects = [
  { name: "stipple", folder: siteFolder, expected: reference(350, 250), times: [], bytes: [] },
  { name: "floor", folder: floorFolder, expected: floorImage(), times: [], bytes: [] },
];

// One navigation: the time, from navigation start, of the first frame that is exactly right,
// and the bytes of every file whose fetch started before it (the page's own HTML included),
// as the page's own resource timing gives them. The server says no-store, so every
// navigation fetches every file.
async function firstExactFrame(subject) {
  await subject.site.navigate();
  await subject.site.frame(350, 250);
  const exact = (await subject.site.frames()).find(
    (frame) => differingPixels(subject.expected, frame).count === 0,
  );
  if (exact === undefined) {
    throw new Error(`${subject.name}: no frame was exactly right`);
  }
  const bytes = await subject.site.page.evaluate((time) => {
    const [page] = performance.getEntriesByType("navigation");
    return performance
      .getEntriesByType("resource")
      .filter((entry) => entry.startTime < time)
      .reduce((sum, entry) => sum + entry.encodedBodySize, page.encodedBodySize);
  }, exact.time);
  return { time: exact.time, bytes };
}

const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor(values.length / 2)];
const quartiles = (values) => [sorted(values)[Math.floor(values.length / 4)], sorted(values)[Math.floor((3 * values.length) / 4)]];
const row = (figure, measured, target, ok) =>
  console.log(`${figure}|${measured}|${target}|${ok ? "ok" : "MISSED"}`);

function shipped(folder, program) {
  const sizes = [".wasm", ".js"].map((suffix) => statSync(join(folder, program + suffix)).size);
  const gzipped = [".wasm", ".js"].map(
    (suffix) => gzipSync(readFileSync(join(folder, program + suffix)), { level: 9 }).length,
  );
  return { wasm: sizes[0], js: sizes[1], all: sizes[0] + sizes[1], gzipped: gzipped[0] + gzipped[1] };
}

try {
  for (const subject of subjects) {
    subject.site = await openSite({ folder: subject.folder });
    await firstExactFrame(subject); // not counted: the first start warms the browser up
  }
  // Interleaved, so that whatever else the machine does falls on both alike.
  for (let i = 0; i < runs; ++i) {
    for (const subject of subjects) {
      const { time, bytes } = await firstExactFrame(subject);
      subject.times.push(time);
      subject.bytes.push(bytes);
    }
  }
} finally {
  for (const subject of subjects) {
    await subject.site?.close();
  }
}

// Every file of the page's folder, which is what the page loads; plain and gzipped.
function pageWeight(folder) {
  const files = readdirSync(folder).map((name) => readFileSync(join(folder, name)));
  return {
    files: files.length,
    all: files.reduce((sum, file) => sum + file.length, 0),
    gzipped: files.reduce((sum, file) => sum + gzipSync(file, { level: 9 }).length, 0),
  };
}

const own = shipped(siteFolder, "stipple");
const floor = shipped(floorFolder, "floor");
const kib = (bytes) => (bytes / 1024).toFixed(1);
row(
  "page: stipple.wasm + stipple.js as shipped",
  `${own.wasm} + ${own.js} B = ${kib(own.all)} KiB (${kib(own.gzipped)} KiB gzipped) vs floor ` +
    `${kib(floor.all)} KiB (${kib(floor.gzipped)} KiB gzipped): ${(own.all / floor.all).toFixed(3)}x`,
  "reported",
  true,
);
const page = pageWeight(siteFolder);
const floorPage = pageWeight(floorFolder);
row(
  "page: every file of the page, the inspector's included",
  `${page.files} files, ${kib(page.all)} KiB (${kib(page.gzipped)} KiB gzipped) vs floor page ` +
    `${floorPage.files} files, ${kib(floorPage.all)} KiB (${kib(floorPage.gzipped)} KiB gzipped): ` +
    `${(page.all / floorPage.all).toFixed(3)}x (${(page.gzipped / floorPage.gzipped).toFixed(3)}x gzipped)`,
  "reported",
  true,
);
const [stipple, floorSubject] = subjects;
const beforeFrame = [median(stipple.bytes), median(floorSubject.bytes)];
row(
  "page: bytes fetched before the first exact frame (median)",
  `${beforeFrame[0]} B vs floor ${beforeFrame[1]} B: ${(beforeFrame[0] / beforeFrame[1]).toFixed(3)}x`,
  "<= 1.10x",
  beforeFrame[0] <= 1.1 * beforeFrame[1],
);
// Each pair run one after the other, so that what else the machine does falls on both alike.
const ratios = stipple.times.map((time, i) => time / floorSubject.times[i]);
const ratio = median(ratios);
const [low, high] = quartiles(ratios);
row(
  `page: navigation to first exact frame, Chromium (median of ${runs} pairs)`,
  `${median(stipple.times).toFixed(1)} ms vs floor ${median(floorSubject.times).toFixed(1)} ms: ` +
    `${ratio.toFixed(3)}x (quartiles ${low.toFixed(3)}-${high.toFixed(3)}x)`,
  "<= 1.10x",
  ratio <= 1.1,
);
