// The pixel inspector of the program's page: point at a pixel of the window (hover, a tap, or
// the arrow keys once the window has the focus) and it says what decided it, from what the
// program did in its last frame: the GL layer's record of the frame (Module.glFrame), the
// canvas's pixels as that frame left them, and the program's own lines (scene-source.js, taken
// from src/ by the build). It never draws on the program's canvas: the tile grid is a canvas
// of its own laid over it, and a copy of a mask is drawn in a preview canvas of its own.
// page.js loads it once the program's first frame is drawn, and keeps that frame for it.
(async () => {
  const canvas = document.getElementById("canvas");
  const panel = document.getElementById("inspector");
  const markup = await fetch("inspector.html").catch(() => undefined);
  if (!markup?.ok) {
    panel.remove(); // a site without the inspector's markup: nothing to explain with
    return;
  }
  panel.innerHTML = await markup.text();
  const source = window.stippleSource;
  const explanation = document.getElementById("pixel-explanation");
  const gridSwitch = document.getElementById("grid-switch");
  const maskBox = document.getElementById("mask");
  const maskPicture = document.getElementById("mask-picture");
  const preview = document.getElementById("mask-preview");

  // The last frame: its record and, once read, the canvas's pixels as { width, height, data },
  // top row first as the canvas holds them. The event comes in the frame's own task, while the
  // drawing buffer still holds what the frame drew; the browser may clear it after.
  let frame = null;
  let pixels = null;
  let pixelsRead = Promise.resolve();
  let frames = 0; // taken so far; a frame's pixels read after a later frame's are dropped
  function takeFrame(record, bitmap) {
    const number = ++frames;
    pixelsRead = bitmap.then((image) => {
      const copy = new OffscreenCanvas(image.width, image.height);
      const context = copy.getContext("2d", { willReadFrequently: true });
      context.drawImage(image, 0, 0);
      image.close();
      if (number !== frames) {
        return;
      }
      frame = record;
      pixels = context.getImageData(0, 0, copy.width, copy.height);
      if (probed !== null) {
        show(probed.x, probed.y);
      }
      drawGrid();
    });
  }
  canvas.addEventListener("glframe", () => takeFrame(Module.glFrame, createImageBitmap(canvas)));
  const kept = Module.takeFrames();
  if (kept !== null) {
    takeFrame(kept.record, kept.image);
  }

  const hex = (value) => `0x${value.toString(16).toUpperCase().padStart(2, "0")}`;
  // Every colour in one scale, the GL's own from 0.0 to 1.0 as glColor3f takes it, whether it
  // comes from the program's lines or from the canvas's bytes (0 to 255).
  const colourText = (rgb) =>
    `(${rgb.map((c) => (Number.isInteger(c * 10) ? c.toFixed(1) : c.toFixed(3))).join(", ")})`;
  const bytesText = (bytes) => colourText(bytes.map((b) => b / 255));
  const inside = ([x1, y1, x2, y2], x, y) =>
    x + 0.5 >= Math.min(x1, x2) && x + 0.5 < Math.max(x1, x2) &&
    y + 0.5 >= Math.min(y1, y2) && y + 0.5 < Math.max(y1, y2);

  // Mask bit (column, row) of 128 bytes in the GL's layout: 4 bytes a row, bottom row first,
  // the most significant bit of a byte the leftmost of its 8 columns.
  function maskCell(mask, column, row) {
    const byte = 4 * row + Math.floor(column / 8);
    const bit = 7 - (column % 8);
    return { byte, bit, value: mask[byte], set: (mask[byte] >> bit) & 1 };
  }

  // A rectangle's fragment at (x, y): whether the rectangle covers the pixel's centre, and,
  // stippled, through which cell of its mask, which is tiled from the window's lower-left
  // corner, not the rectangle's: cell (x mod 32, y mod 32).
  function fragment(rectangle, x, y) {
    if (!inside(rectangle.corners, x, y)) {
      return null;
    }
    if (!rectangle.stippled) {
      return { kept: true };
    }
    const cell = [x % 32, y % 32];
    const bits = maskCell(rectangle.mask, cell[0], cell[1]);
    return { kept: bits.set === 1, cell, ...bits };
  }

  // Everything the inspector says of pixel (x, y), GL window coordinates: x from the left, y
  // from the bottom.
  function explain(x, y) {
    const at = ((pixels.height - 1 - y) * pixels.width + x) * 4;
    const rgb = [pixels.data[at], pixels.data[at + 1], pixels.data[at + 2]];
    const said = { x, y, rgb };
    // The last call that covered it decided it; where its mask discarded the fragment, the
    // pixel keeps what was there: the last earlier fragment kept, or the clear colour.
    const covering = frame.rectangles.findLast((r) => fragment(r, x, y) !== null);
    if (covering === undefined) {
      return said;
    }
    said.rectangle = covering;
    said.fragment = fragment(covering, x, y);
    if (!said.fragment.kept) {
      said.under = frame.rectangles
        .slice(0, covering.call - 1)
        .findLast((r) => fragment(r, x, y)?.kept);
    }
    return said;
  }

  // What the explanation element carries as data, for programs and tests.
  function attributes(said) {
    const data = { x: String(said.x), y: String(said.y), rgb: said.rgb.join(","), drawnBy: "clear" };
    if (said.rectangle !== undefined) {
      data.drawnBy = String(said.rectangle.call);
      if (said.rectangle.stippled) {
        data.cell = said.fragment.cell.join(",");
        data.byte = String(said.fragment.byte);
        data.bit = String(said.fragment.bit);
        data.set = String(said.fragment.set);
      }
    }
    return data;
  }

  // The program's lines behind a rectangle, in the order they come in src/scene.cpp.
  function linesOf(rectangle) {
    const quoted = source.rectangles[rectangle.call - 1];
    if (quoted === undefined) {
      return [];
    }
    const lines = [quoted.colour, rectangle.stippled ? quoted.switch : null,
      rectangle.stippled ? quoted.stipple : null, quoted.call];
    return lines.filter((l) => l !== null).sort((a, b) => a.line - b.line);
  }

  function element(tag, text, className) {
    const e = document.createElement(tag);
    if (text !== undefined) {
      e.textContent = text;
    }
    if (className !== undefined) {
      e.className = className;
    }
    return e;
  }

  function listing(lines) {
    const pre = element("pre", undefined, "source");
    pre.append(element("span", "src/scene.cpp\n", "file"));
    for (const { line: number, text } of lines) {
      pre.append(element("span", String(number).padStart(3) + "  ", "number"), `${text}\n`);
    }
    return pre;
  }

  const maskName = (rectangle) => source.rectangles[rectangle.call - 1]?.mask ?? "the installed mask";
  const drawnBy = (rectangle) =>
    rectangle === undefined ? "the clear colour, which glClear filled the window with" :
      `glRectf call ${rectangle.call} of the frame`;

  // The explanation as prose, beside the window.
  function describe(said) {
    const parts = [];
    // A sample of the colour within the sentence, a strip in the window's own dark frame: no
    // square that could pass for a box to tick.
    const swatch = element("span", undefined, "swatch");
    swatch.style.background = `rgb(${said.rgb.join(",")})`;
    swatch.setAttribute("aria-hidden", "true");
    const first = element("p");
    first.append(`Pixel (${said.x}, ${said.y}), x from the left and y from the bottom as the GL ` +
      `counts, holds the colour ${bytesText(said.rgb)}`, swatch, ": red, green and blue from 0.0 " +
      "to 1.0, as glColor3f takes them.");
    parts.push(first);
    const { rectangle, fragment: f } = said;
    if (rectangle === undefined) {
      parts.push(element("p", "No rectangle covers its centre: it keeps the clear colour " +
        `${colourText(frame.clearColour.slice(0, 3))}, which glClear filled the window with.`));
      if (source.clear !== null) {
        parts.push(listing([source.clear]));
      }
      return parts;
    }
    parts.push(element("p", `It was decided by glRectf call ${rectangle.call} of display(), the ` +
      "last to cover its centre, with these lines in force:"));
    parts.push(listing(linesOf(rectangle)));
    if (!rectangle.stippled) {
      parts.push(element("p", "Stippling is off for this call, so the rectangle fills every " +
        `pixel whose centre lies inside it, in the current colour ${colourText(rectangle.colour)}.`));
      return parts;
    }
    const [column, row] = f.cell;
    const name = maskName(rectangle);
    parts.push(element("p", `Stippling is on, and the mask ${name} is tiled from the window's ` +
      `lower-left corner, not the rectangle's: the pixel reads cell (${said.x} mod 32, ` +
      `${said.y} mod 32) = (${column}, ${row}).`));
    parts.push(element("p", `That is byte 4 × ${row} + ⌊${column} / 8⌋ = ${f.byte} of the 128 ` +
      "(⌊ ⌋: the whole part of the quotient), " +
      `value ${hex(f.value)}, and in it bit 7 − ${column} mod 8 = ${f.bit}, counting the most ` +
      `significant, leftmost, as 7.`));
    parts.push(element("p", f.set === 1 ?
      `The bit is set, so the fragment is drawn: the pixel takes the colour ${colourText(rectangle.colour)}.` :
      `The bit is clear, so the fragment is discarded: the pixel keeps ${drawnBy(said.under)}.`));
    return parts;
  }

  // The copies of masks the visitor edits, one per rectangle, by call number.
  const copies = new Map();
  let shownRectangle = null;
  let shownSaid = null; // what the mask picture shows
  let probed = null; // { x, y }, GL window coordinates

  // The element's data changes at once; the prose, the mask and the grid are drawn once a
  // display frame, however fast the pointer or the keys go, and screen readers hear the last.
  let toDraw = null;
  function show(x, y) {
    const said = explain(x, y);
    const data = attributes(said);
    for (const key of Object.keys(explanation.dataset)) {
      delete explanation.dataset[key];
    }
    Object.assign(explanation.dataset, data);
    if (toDraw === null) {
      requestAnimationFrame(() => {
        const latest = toDraw;
        toDraw = null;
        explanation.replaceChildren(...describe(latest));
        shownRectangle = latest.rectangle?.stippled ? latest.rectangle : null;
        shownSaid = latest;
        drawMask(latest);
        drawGrid();
      });
    }
    toDraw = said;
  }

  // Probes pixel (x, y), clamped to the window; what the pointer, a tap and the keys call. The
  // pixel asked is known at once, so that keys pressed in quick succession each move on from
  // the last; the explanation follows once the frame's pixels have been read.
  function probe(x, y) {
    const clamp = (value, size) => Math.min(Math.max(Math.round(value), 0), size - 1);
    const asked = { x: clamp(x, canvas.width), y: clamp(y, canvas.height) };
    probed = asked;
    return pixelsRead.then(() => {
      if (pixels !== null && probed === asked) {
        probed = { x: clamp(asked.x, pixels.width), y: clamp(asked.y, pixels.height) };
        show(probed.x, probed.y);
      }
    });
  }

  // The window's pixel under a pointer event, y up from the bottom: the one whose square of
  // k x k device pixels the pointer is in (page.js shows each pixel so, its corner on a whole
  // device pixel, the nearest to the corner of its box). The offset from that device pixel is
  // taken in device pixels to 1/1024 of one, finer than a pointer is placed and coarser than
  // the error of the page's coordinates (single precision in places), so that a pointer on a
  // square's very edge, which they give as 11.999999 device pixels or the like, is not put a
  // hair before it.
  const deviceOffset = (client, corner) => {
    const ratio = window.devicePixelRatio;
    return Math.round((client * ratio - Math.round(corner * ratio)) * 1024) / 1024;
  };
  function pixelAt(event) {
    const box = canvas.getBoundingClientRect();
    const square = Math.max(1, Math.round((box.width * window.devicePixelRatio) / canvas.width));
    const x = Math.floor(deviceOffset(event.clientX, box.left) / square);
    const y = canvas.height - 1 - Math.floor(deviceOffset(event.clientY, box.top) / square);
    return { x, y };
  }

  canvas.tabIndex = 0;
  canvas.setAttribute("aria-label", "The program's window: arrow keys move the pixel asked about");
  const probeEvent = (event) => {
    const { x, y } = pixelAt(event);
    probe(x, y);
  };
  canvas.addEventListener("pointermove", probeEvent);
  canvas.addEventListener("pointerdown", probeEvent);
  canvas.addEventListener("keydown", (event) => {
    const steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, 1], ArrowDown: [0, -1] };
    const step = steps[event.key];
    if (step === undefined || event.altKey || event.ctrlKey || event.metaKey) {
      return;
    }
    event.preventDefault(); // the arrows move the probe, not the page
    const by = event.shiftKey ? 8 : 1;
    const from = probed ?? { x: 0, y: 0 };
    probe(from.x + (probed === null ? 0 : step[0] * by), from.y + (probed === null ? 0 : step[1] * by));
  });

  // The mask picture: 32 x 32 cells, top row (mask row 31) first, as src/masks.cpp draws it.
  // It shows the visitor's copy; cells that differ from the program's mask are ringed in
  // orange, and the cell that decided the probed pixel in yellow. A cell is a whole number of
  // device pixels, about 8 CSS pixels, with a line of one device pixel between cells, so that
  // every cell is as sharp and as wide as the next at any zoom.
  const cellPixels = () => Math.max(2, Math.round(8 * window.devicePixelRatio));
  // The CSS size of `size` device pixels, rounded up to the 1/64 of a CSS pixel that layout
  // counts in: a box a hair smaller than its picture has that picture's last row or column cut.
  const cssSize = (size) => `${Math.ceil((size / window.devicePixelRatio) * 64) / 64}px`;
  // A 2D canvas shown at `width` x `height` device pixels, one a pixel of its own, its corner
  // on a whole device pixel (page.js's showInDevicePixels); drawn on in device pixels.
  function deviceContext(target, width, height) {
    target.style.width = cssSize(width);
    target.style.height = cssSize(height);
    target.width = width;
    target.height = height;
    Module.showInDevicePixels(target, width, height);
    return target.getContext("2d");
  }
  // A ring `width` device pixels thick just inside the square at (left, top) of side `size`.
  function ring(context, left, top, size, width, colour) {
    context.fillStyle = colour;
    context.fillRect(left, top, size, width);
    context.fillRect(left, top + size - width, size, width);
    context.fillRect(left, top, width, size);
    context.fillRect(left + size - width, top, width, size);
  }

  function drawMask(said) {
    if (shownRectangle === null) {
      maskBox.hidden = true;
      return;
    }
    maskBox.hidden = false;
    const rectangle = shownRectangle;
    const name = maskName(rectangle);
    const copy = copies.get(rectangle.call) ?? rectangle.mask;
    document.getElementById("mask-heading").textContent =
      `The mask ${name}, as installed for glRectf call ${rectangle.call}`;
    const cell = cellPixels();
    const size = 32 * cell + 1;
    const context = deviceContext(maskPicture, size, size);
    context.fillStyle = "#555";
    context.fillRect(0, 0, size, size);
    const lit = `rgb(${rectangle.colour.map((c) => Math.round(c * 255)).join(",")})`;
    const thick = Math.max(1, Math.round(cell / 4));
    for (let row = 0; row < 32; ++row) {
      for (let column = 0; column < 32; ++column) {
        const left = column * cell + 1;
        const top = (31 - row) * cell + 1;
        context.fillStyle = maskCell(copy, column, row).set ? lit : "#111";
        context.fillRect(left, top, cell - 1, cell - 1);
        if (maskCell(copy, column, row).set !== maskCell(rectangle.mask, column, row).set) {
          ring(context, left + 1, top + 1, cell - 3, thick, "#f80");
        }
      }
    }
    if (said?.fragment?.cell !== undefined && said.rectangle === rectangle) {
      const [column, row] = said.fragment.cell;
      ring(context, column * cell, (31 - row) * cell, cell + 1, thick, "#ff0");
    }
    if (previewShows.rectangle !== rectangle || previewShows.mask !== copy) {
      drawPreview(rectangle, copy);
      previewShows = { rectangle, mask: copy };
    }
    const picture = source.masks[name];
    document.getElementById("mask-rows-heading").textContent = picture === undefined ? "" :
      `The copy as the 32 rows of ${picture.picture} in src/masks.cpp (lines ${picture.firstRow} ` +
      `to ${picture.firstRow + 31}), ready to paste:`;
    document.getElementById("mask-rows").textContent = pictureRows(copy);
  }

  // The mask as src/masks.cpp writes it: one Row{"..."} a line, top row first, '#' a set bit.
  function pictureRows(mask) {
    const rows = [];
    for (let row = 31; row >= 0; --row) {
      let text = "";
      for (let column = 0; column < 32; ++column) {
        text += maskCell(mask, column, row).set ? "#" : ".";
      }
      rows.push(`    Row{"${text}"},`);
    }
    return `${rows.join("\n")}\n`;
  }

  maskPicture.addEventListener("click", (event) => {
    if (shownRectangle === null) {
      return;
    }
    const box = maskPicture.getBoundingClientRect();
    const cell = cellPixels();
    const column = Math.floor((deviceOffset(event.clientX, box.left) - 1) / cell);
    const row = 31 - Math.floor((deviceOffset(event.clientY, box.top) - 1) / cell);
    if (column < 0 || column > 31 || row < 0 || row > 31) {
      return;
    }
    const copy = Uint8Array.from(copies.get(shownRectangle.call) ?? shownRectangle.mask);
    const { byte, bit } = maskCell(copy, column, row);
    copy[byte] ^= 1 << bit;
    copies.set(shownRectangle.call, copy);
    show(probed.x, probed.y);
  });
  document.getElementById("mask-reset").addEventListener("click", () => {
    if (shownRectangle !== null) {
      copies.delete(shownRectangle.call);
      show(probed.x, probed.y);
    }
  });

  // The preview: the window's size, the clear colour, and the rectangle alone drawn through
  // the copy, with the GL layer's own shaders (Module.glShaders), so with the same stipple rule.
  let previewGl = null;
  let previewShows = { rectangle: null, mask: null };
  function drawPreview(rectangle, mask) {
    const [, , width, height] = frame.viewport;
    // Shown as the window is: each pixel a square of k x k device pixels.
    const square = Module.pixelSize();
    preview.width = width;
    preview.height = height;
    preview.style.width = cssSize(width * square);
    preview.style.height = cssSize(height * square);
    Module.showInDevicePixels(preview, width * square, height * square);
    if (previewGl === null) {
      const gl = preview.getContext("webgl2", { antialias: false, alpha: false, preserveDrawingBuffer: true });
      const program = gl.createProgram();
      for (const [type, text] of [[gl.VERTEX_SHADER, Module.glShaders.vertex], [gl.FRAGMENT_SHADER, Module.glShaders.fragment]]) {
        const shader = gl.createShader(type);
        gl.shaderSource(shader, text);
        gl.compileShader(shader);
        gl.attachShader(program, shader);
      }
      gl.bindAttribLocation(program, 0, "corner");
      gl.linkProgram(program);
      gl.useProgram(program);
      gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
      gl.enableVertexAttribArray(0);
      gl.vertexAttribPointer(0, 4, gl.FLOAT, false, 0, 0);
      previewGl = { gl, program };
    }
    const { gl, program } = previewGl;
    gl.viewport(0, 0, width, height);
    gl.clearColor(...frame.clearColour);
    gl.clear(gl.COLOR_BUFFER_BIT);
    // The window's corners in clip coordinates, as the layer hands them to the same shader.
    const [x1, y1, x2, y2] = rectangle.corners.map((c, i) => (2 * c) / (i % 2 === 0 ? width : height) - 1);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([x1, y1, 0, 1, x2, y1, 0, 1, x2, y2, 0, 1, x1, y2, 0, 1]), gl.STREAM_DRAW);
    gl.uniform4f(gl.getUniformLocation(program, "colour"), ...rectangle.colour, 1);
    gl.uniform1i(gl.getUniformLocation(program, "stippled"), 1);
    // As the layer packs them: row r is bytes 4r to 4r + 3, the first in the top 8 bits.
    const rows = new Uint32Array(32);
    for (let row = 0; row < 32; ++row) {
      rows[row] = ((mask[4 * row] << 24) | (mask[4 * row + 1] << 16) | (mask[4 * row + 2] << 8) | mask[4 * row + 3]) >>> 0;
    }
    gl.uniform1uiv(gl.getUniformLocation(program, "mask"), rows);
    gl.drawArrays(gl.TRIANGLE_FAN, 0, 4);
  }

  // The tile grid: a canvas over the program's, shown as it is, each of its pixels a square of
  // k x k device pixels, its buffer the device's own pixels and drawn on in the window's. The
  // first column and the first row of each 32 x 32 tile are tinted, counted from the window's
  // lower-left corner, so that after a resize the grid, like the masks, stays put at the
  // bottom left; the tile under the probe is outlined.
  const grid = document.createElement("canvas");
  grid.id = "grid";
  grid.hidden = true;
  grid.setAttribute("aria-hidden", "true");
  canvas.after(grid);
  function drawGrid() {
    grid.hidden = !gridSwitch.checked;
    if (grid.hidden) {
      return;
    }
    const { width, height } = canvas;
    const square = Module.pixelSize();
    grid.style.left = `${canvas.offsetLeft}px`;
    grid.style.top = `${canvas.offsetTop}px`;
    const context = deviceContext(grid, width * square, height * square);
    context.setTransform(square, 0, 0, square, 0, 0);
    context.clearRect(0, 0, width, height);
    // One path of all the lines, so that where two cross the tint is laid once.
    context.beginPath();
    for (let x = 0; x < width; x += 32) {
      context.rect(x, 0, 1, height);
    }
    for (let y = 0; y < height; y += 32) {
      context.rect(0, height - 1 - y, width, 1);
    }
    context.fillStyle = "rgb(0 160 255 / 60%)";
    context.fill();
    if (probed !== null && probed.x < width && probed.y < height) {
      const left = probed.x - (probed.x % 32);
      const bottom = probed.y - (probed.y % 32);
      const right = Math.min(left + 32, width);
      const top = Math.min(bottom + 32, height);
      context.strokeStyle = "rgb(255 230 0)";
      context.lineWidth = 1;
      context.strokeRect(left + 0.5, height - top + 0.5, right - left - 1, top - bottom - 1);
    }
  }
  gridSwitch.addEventListener("change", drawGrid);
  new ResizeObserver(drawGrid).observe(canvas);
  // Placed anew by page.js after a resize, a zoom or a scroll: the pictures follow.
  canvas.addEventListener("placed", () => {
    drawGrid();
    if (shownRectangle !== null) {
      previewShows = { rectangle: null, mask: null };
      drawMask(shownSaid);
    }
  });

  // For tests and other programs: the same explanation the pointer gets, asked directly.
  // attributesOfAll() gives the element's data for every pixel of the last frame, bottom row
  // first, each through the code the pointer drives, in one go.
  window.stippleInspector = {
    probe,
    ready: () => pixelsRead,
    async attributesOfAll() {
      await pixelsRead;
      const all = [];
      for (let y = 0; y < pixels.height; ++y) {
        for (let x = 0; x < pixels.width; ++x) {
          all.push(attributes(explain(x, y)));
        }
      }
      return all;
    },
  };
})();
