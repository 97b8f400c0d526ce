// The browser benchmark's own figures on a known case (bench/web/first_frame.mjs, run as
// scripts/bench runs it): a stand-in for the page that is slower to its first frame, the
// program's own page with its start put off by 400 ms, must miss the row "navigation to first
// exact frame", and the page against a floor slowed alike must pass it.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, test } from "node:test";
import { promisify } from "node:util";

const [site, floorSite] = process.argv.slice(2);
const benchmark = new URL("../../bench/web/first_frame.mjs", import.meta.url).pathname;
const scratch = mkdtempSync(join(tmpdir(), "stipple-bench-figures-"));
after(() => rmSync(scratch, { recursive: true, force: true }));

// A copy of the page in `folder` whose runtime is loaded 400 ms late: the same program, the
// same bytes but for that, and a first frame as late.
function slowed(folder, name) {
  const copy = join(scratch, name);
  cpSync(folder, copy, { recursive: true });
  const page = join(copy, "page.js");
  const text = readFileSync(page, "utf8");
  const late = text.replace("script.after(runtime);", "setTimeout(() => script.after(runtime), 400);");
  assert.notEqual(late, text, "page.js starts its runtime with script.after(runtime)");
  writeFileSync(page, late);
  return copy;
}

// The benchmark's row of the time to the first exact frame: [measured, target, verdict].
async function timeRow(page, floor) {
  const { stdout } = await promisify(execFile)(process.execPath, [benchmark, page, floor, "3"], { timeout: 120000 });
  const row = stdout.split("\n").find((line) => line.startsWith("page: navigation to first exact frame"));
  assert.ok(row, `the benchmark printed no time row:\n${stdout}`);
  return row.split("|").slice(1);
}

test("a page 400 ms slower than the floor misses its row", async () => {
  const [measured, target, verdict] = await timeRow(slowed(site, "slow-site"), floorSite);
  assert.equal(target, "<= 1.10x");
  assert.equal(verdict, "MISSED", `measured ${measured}`);
  const ratio = Number(measured.match(/: ([\d.]+)x/)?.[1]);
  assert.ok(ratio > 1.1, `the ratio given, in '${measured}', is the page's time over the floor's`);
});

test("the page against a floor 400 ms slower passes it", async () => {
  const [measured, , verdict] = await timeRow(site, slowed(floorSite, "slow-floor"));
  assert.equal(verdict, "ok", `measured ${measured}`);
  const ratio = Number(measured.match(/: ([\d.]+)x/)?.[1]);
  assert.ok(ratio <= 1.1, `the ratio given, in '${measured}', is the page's time over the floor's`);
});
