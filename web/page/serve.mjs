// A static file server for the built page, on the loopback interface only. scripts/web runs
// it (`node web/page/serve.mjs FOLDER [PORT]`, printing the URL); the browser tests and the
// benchmark import serveFolder and end the server themselves. Any page open in the same
// browser can send it requests, so it serves files of the folder and nothing else, whatever
// it is asked.
import { createServer } from "node:http";
import { readFile, realpath, stat } from "node:fs/promises";
import { extname, join, normalize, resolve, sep } from "node:path";
import { pathToFileURL } from "node:url";

const types = {
  ".html": "text/html; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  // WebAssembly compiles while it downloads only when served under its own type.
  ".wasm": "application/wasm",
};

// The file of `root` a request's path names, or undefined if it names none; throws URIError
// for a path that is not a well-formed URL path.
async function fileFor(root, requestPath) {
  const path = decodeURIComponent(new URL(requestPath, "http://localhost").pathname);
  const file = normalize(join(root, path.endsWith("/") ? path + "index.html" : path));
  if (!file.startsWith(root + sep) || types[extname(file)] === undefined) {
    return undefined;
  }
  // The path's text may stay inside while a symlink on the way leads out: what counts is
  // where the file really is.
  try {
    const [real, realRoot] = await Promise.all([realpath(file), realpath(root)]);
    return real.startsWith(realRoot + sep) ? real : undefined;
  } catch {
    return undefined;
  }
}

// Serves `folder` on 127.0.0.1 at `port` (0: any free port). Resolves to { url, close }.
export function serveFolder(folder, port = 0) {
  const root = resolve(folder);
  const server = createServer(async (request, response) => {
    if (request.method !== "GET" && request.method !== "HEAD") {
      response.writeHead(405, { Allow: "GET, HEAD" }).end();
      return;
    }
    let file;
    try {
      file = await fileFor(root, request.url);
    } catch {
      response.writeHead(400).end();
      return;
    }
    let body;
    try {
      body = file === undefined ? undefined : await readFile(file);
    } catch {
      // a folder, or a file that went away
    }
    if (body === undefined) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {
      "Content-Type": types[extname(file)],
      "Content-Length": body.length,
      "Cache-Control": "no-store",
    });
    response.end(request.method === "HEAD" ? undefined : body);
  });
  return new Promise((resolveServer, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => {
      resolveServer({
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

// The command line: one line on standard error for what cannot be served, no stack trace.
async function main([folder, portText = "0", ...rest]) {
  const fail = (status, message) => {
    console.error(`serve.mjs: ${message}`);
    process.exit(status);
  };
  if (folder === undefined || rest.length > 0) {
    fail(2, "usage: node serve.mjs FOLDER [PORT]");
  }
  if (!/^\d{1,5}$/.test(portText) || Number(portText) > 65535) {
    fail(2, `port '${portText}' is not a port number: give one from 0 to 65535 (0: any free port)`);
  }
  const port = Number(portText);
  if (!(await stat(folder).catch(() => undefined))?.isDirectory()) {
    fail(2, `${folder} is not a folder`);
  }
  try {
    const { url } = await serveFolder(folder, port);
    console.log(url);
  } catch (error) {
    const why = {
      EADDRINUSE: "is in use: another program listens on it",
      EACCES: "is not open to this user (ports below 1024 need root)",
    };
    fail(1, `port ${port} on 127.0.0.1 ${why[error.code] ?? `cannot be listened on: ${error.message}`}`);
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  await main(process.argv.slice(2));
}
