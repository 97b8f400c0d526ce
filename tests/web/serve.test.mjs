// The page's static server, web/page/serve.mjs, run as scripts/web runs it, over a small site
// of its own on a free loopback port: what it answers to requests any page in the same browser
// could send, that it never serves a file outside the site, and what it says of a bad port.
// No browser: the requests go out raw, as written, through node:http.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { request } from "node:http";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";

const serveScript = join(dirname(fileURLToPath(import.meta.url)), "../../web/page/serve.mjs");

// root/site is the site, served through root/site-link, a symlink to it (as a build tree may
// be); root/secret.js, root/elsewhere/ and root/site-private/ are outside it, reached by
// symlinks from inside. site-private's path begins with the site's, but it is not in it.
const root = mkdtempSync(join(tmpdir(), "stipple-serve-"));
const site = join(root, "site");
mkdirSync(join(site, "sub"), { recursive: true });
mkdirSync(join(root, "elsewhere"));
mkdirSync(join(root, "site-private"));
writeFileSync(join(site, "index.html"), "<!DOCTYPE html><title>site</title>\n");
writeFileSync(join(site, "page.js"), "// the site's own script\n");
writeFileSync(join(site, "sub", "deeper.js"), "// a script in a folder of the site\n");
writeFileSync(join(root, "secret.js"), "// outside the site\n");
writeFileSync(join(root, "elsewhere", "other.js"), "// in a folder outside the site\n");
writeFileSync(join(root, "site-private", "secret.js"), "// beside the site, outside the site\n");
symlinkSync("page.js", join(site, "same.js"));
symlinkSync("../secret.js", join(site, "outside.js"));
symlinkSync(join(root, "secret.js"), join(site, "absolute.js"));
symlinkSync("../elsewhere", join(site, "away"));
symlinkSync("../site-private", join(site, "leak"));
symlinkSync("site", join(root, "site-link"));

// Starts `node serve.mjs ARGS...`; resolves to the child, its URL (the first line it prints,
// if it starts) and a promise of how it ends: { code, stderr }.
function startServer(args) {
  const child = spawn(process.execPath, [serveScript, ...args], { stdio: ["ignore", "pipe", "pipe"] });
  let stdout = "";
  let stderr = "";
  child.stdout.setEncoding("utf8").on("data", (text) => (stdout += text));
  child.stderr.setEncoding("utf8").on("data", (text) => (stderr += text));
  const ended = new Promise((done) => child.on("close", (code, signal) => done({ code, signal, stderr })));
  const started = new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error(`serve.mjs did not start within 10 s: ${stderr}`)), 10000);
    child.stdout.on("data", () => {
      if (stdout.includes("\n")) {
        clearTimeout(timer);
        done(stdout.split("\n")[0]);
      }
    });
    ended.then(() => {
      clearTimeout(timer);
      done(null);
    });
  });
  return { child, started, ended };
}

// Ends a server this file started, and waits until it has.
async function stop(server) {
  if (server.child.exitCode === null && server.child.signalCode === null) {
    server.child.kill();
  }
  await server.ended;
}

// One request with `method` for `path`, sent exactly as written; resolves to
// { status, headers, body }.
function ask(url, path, method = "GET") {
  const { hostname, port } = new URL(url);
  return new Promise((done, fail) => {
    const sent = request({ hostname, port, path, method, timeout: 5000 }, (response) => {
      const chunks = [];
      response.on("data", (chunk) => chunks.push(chunk));
      response.on("end", () =>
        done({ status: response.statusCode, headers: response.headers, body: Buffer.concat(chunks).toString() }),
      );
    });
    sent.on("timeout", () => sent.destroy(new Error(`${method} ${path}: no answer within 5 s`)));
    sent.on("error", fail);
    sent.end();
  });
}

describe("serving the site", () => {
  let server;
  let url;
  before(async () => {
    server = startServer([join(root, "site-link"), "0"]);
    url = await server.started;
    assert.match(url ?? "", /^http:\/\/127\.0\.0\.1:\d+\/$/, "the URL serve.mjs prints");
  });
  after(() => server && stop(server));

  // After each test: the server still runs and still serves the page.
  async function stillServing(what) {
    assert.equal(server.child.exitCode, null, `serve.mjs ended after ${what}`);
    assert.equal((await ask(url, "/")).status, 200, `GET / after ${what}`);
  }

  const served = [
    { path: "/", body: "<!DOCTYPE html><title>site</title>\n", type: "text/html; charset=utf-8" },
    { path: "/page.js", body: "// the site's own script\n", type: "text/javascript; charset=utf-8" },
    { path: "/sub/deeper.js", body: "// a script in a folder of the site\n", type: "text/javascript; charset=utf-8" },
    { path: "/same.js", body: "// the site's own script\n", type: "text/javascript; charset=utf-8", what: "a symlink within the site" },
    { path: "/%70age.js", body: "// the site's own script\n", type: "text/javascript; charset=utf-8", what: "percent-encoded" },
  ];
  for (const { path, body, type, what } of served) {
    test(`GET ${path}${what ? ` (${what})` : ""} serves the file`, async () => {
      const answer = await ask(url, path);
      assert.equal(answer.status, 200);
      assert.equal(answer.headers["content-type"], type);
      // Never kept: after a rebuild, Back or Forward must not show the page as it was.
      assert.equal(answer.headers["cache-control"], "no-store", "Cache-Control");
      assert.equal(answer.body, body);
    });
  }

  // Any page open in the same browser can send these (an <img src> will do).
  const malformed = [
    { path: "/%", what: "a lone percent sign" },
    { path: "/%ff", what: "a byte that is not UTF-8" },
    { path: "/%E0%A4%A", what: "a sequence cut short" },
    { path: "/page.js%", what: "a percent sign after a name" },
    { path: "//", what: "a path that reads as a host" },
  ];
  for (const { path, what } of malformed) {
    test(`GET ${path} (${what}) is 400, and the server serves on`, async () => {
      assert.equal((await ask(url, path)).status, 400);
      await stillServing(`GET ${path}`);
    });
  }

  const outside = [
    { path: "/outside.js", what: "a relative symlink to a file outside the site" },
    { path: "/absolute.js", what: "an absolute symlink to a file outside the site" },
    { path: "/away/other.js", what: "a file in a symlinked folder outside the site" },
    { path: "/leak/secret.js", what: "a symlinked folder beside the site, its name the site's and more" },
    { path: "/../secret.js", what: "a path up out of the site" },
    { path: "/%2e%2e/secret.js", what: "a percent-encoded path up out of the site" },
    { path: "/sub/..%2f..%2fsecret.js", what: "percent-encoded slashes up out of the site" },
    { path: "/missing.js", what: "a file that is not there" },
    { path: "/sub", what: "a folder, without its slash" },
  ];
  for (const { path, what } of outside) {
    test(`GET ${path} (${what}) is 404`, async () => {
      const answer = await ask(url, path);
      assert.equal(answer.status, 404);
      assert.doesNotMatch(answer.body, /outside the site/, "the body");
      await stillServing(`GET ${path}`);
    });
  }

  test("HEAD is answered as GET, without the body", async () => {
    const get = await ask(url, "/page.js");
    const head = await ask(url, "/page.js", "HEAD");
    assert.equal(head.status, 200);
    assert.equal(head.headers["content-type"], get.headers["content-type"]);
    assert.equal(head.headers["content-length"], String(Buffer.byteLength(get.body)));
    assert.equal(head.body, "");
    assert.equal((await ask(url, "/missing.js", "HEAD")).status, 404, "HEAD of a missing file");
    assert.equal((await ask(url, "/outside.js", "HEAD")).status, 404, "HEAD of a file outside");
  });

  for (const method of ["POST", "PUT", "DELETE", "PATCH", "OPTIONS"]) {
    test(`${method} is 405, allowing GET and HEAD`, async () => {
      for (const path of ["/page.js", "/missing.js"]) {
        const answer = await ask(url, path, method);
        assert.equal(answer.status, 405, `${method} ${path}`);
        assert.equal(answer.headers.allow, "GET, HEAD", `${method} ${path}: Allow`);
      }
      await stillServing(method);
    });
  }
});

describe("the edges of the port range", () => {
  test("port 0 is any free port", async () => {
    const server = startServer([site, "0"]);
    try {
      const url = await server.started;
      assert.match(url ?? `ended: ${(await server.ended).stderr}`, /^http:\/\/127\.0\.0\.1:\d+\/$/);
      assert.notEqual(new URL(url).port, "0");
      assert.equal((await ask(url, "/page.js")).status, 200);
    } finally {
      await stop(server);
    }
  });

  // The largest port is a port: it is served on, or, if another program has it, said to be in
  // use, never refused as a number out of range.
  test("port 65535 is a port", async () => {
    const server = startServer([site, "65535"]);
    try {
      const url = await server.started;
      if (url === null) {
        const { stderr } = await server.ended;
        assert.match(stderr, /port 65535 on 127\.0\.0\.1 is in use/);
      } else {
        assert.equal(url, "http://127.0.0.1:65535/");
        assert.equal((await ask(url, "/page.js")).status, 200);
      }
    } finally {
      await stop(server);
    }
  });
});

describe("a port it cannot serve on", () => {
  // Ends within 10 s, with a non-zero status and one line on standard error that names the
  // port: no stack trace.
  async function expectOneLineRefusal(port, pattern) {
    const server = startServer([site, port]);
    try {
      let timer;
      const timeout = new Promise((done) => (timer = setTimeout(() => done(null), 10000)));
      const end = await Promise.race([server.ended, timeout]);
      clearTimeout(timer);
      assert.notEqual(end, null, `serve.mjs ${port} was still running after 10 s`);
      assert.notEqual(end.code, 0, "exit status");
      const lines = end.stderr.trimEnd().split("\n");
      assert.equal(lines.length, 1, `standard error, one line:\n${end.stderr}`);
      assert.match(lines[0], pattern);
    } finally {
      await stop(server);
    }
  }

  test("a port in use", async () => {
    const taken = createServer();
    await new Promise((done) => taken.listen(0, "127.0.0.1", done));
    const { port } = taken.address();
    try {
      await expectOneLineRefusal(String(port), new RegExp(`port ${port}\\b.*in use`));
    } finally {
      await new Promise((done) => taken.close(done));
    }
  });

  for (const port of ["abc", "-1", "65536", "1.5", "", "8080x"]) {
    test(`an invalid port: '${port}'`, () =>
      expectOneLineRefusal(port, new RegExp(`port '${port.replace(".", "\\.")}'.*0 to 65535`)));
  }
});

after(() => rmSync(root, { recursive: true, force: true }));
