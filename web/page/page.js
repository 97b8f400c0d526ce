// The page is the program's window system: it hands the program its canvas and its name
// (argv[0], which the program makes its window's title), and turns every change of the
// canvas's size into a reshape and a redraw, as the toolkit does for a desktop window. It
// starts the program only in a browser that has the WebGL 2 the program draws with.
var Module = (() => {
  const canvas = document.getElementById("canvas");
  const script = document.currentScript;
  const program = script.dataset.program;
  document.getElementById("title").textContent = program;

  // Asked of a canvas of its own, which is let go at once: the program's canvas must get its
  // context from the program, with the program's attributes.
  function hasWebGL2() {
    const gl = document.createElement("canvas").getContext("webgl2");
    gl?.getExtension("WEBGL_lose_context")?.loseContext();
    return gl !== null;
  }

  // Where the program cannot run, the window's client area says why, in place of the canvas.
  function instead(template) {
    document.getElementById("inspector")?.remove(); // nothing to explain
    canvas.replaceWith(document.getElementById(template).content.cloneNode(true));
    document.getElementById("frame").classList.add("without-program");
    return undefined;
  }
  // Opened as a file, the page could load the runtime's script but never fetch the program.
  if (location.protocol === "file:") {
    return instead("not-served");
  }
  // Without a context the program's first GL call would throw; the visitor reads why instead.
  if (!hasWebGL2()) {
    return instead("no-webgl2");
  }

  // Each of the program's pixels is shown as a whole square of k x k device pixels, k the
  // whole part of the device pixel ratio, at least 1: one device pixel at a ratio (or zoom) of
  // 1, 1.1, 1.25 or 1.5, two at 2 or 2.2. A pixel 1.1 device pixels wide cannot be shown: the
  // browser would show some one device pixel wide and others two, at steps that have nothing
  // to do with the masks. The window is as many such squares as fit in the canvas's box as
  // laid out; a page sets that box by a style rule or the canvas's container, never by the
  // canvas's inline size, which the runtime removes at every resize.
  const pixelSize = () => Math.max(1, Math.floor(window.devicePixelRatio));

  // Moves and scales `element` by a transform, which leaves the layout as it is, so that it is
  // shown exactly `width` x `height` device pixels with its top-left corner on a whole device
  // pixel, wherever its box lies and whatever its size in CSS pixels.
  function showInDevicePixels(element, width, height) {
    element.style.transform = "";
    const box = element.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) {
      return;
    }
    const ratio = window.devicePixelRatio;
    const left = Math.round(box.left * ratio) / ratio - box.left;
    const top = Math.round(box.top * ratio) / ratio - box.top;
    element.style.transformOrigin = "0 0";
    element.style.transform =
      `translate(${left}px, ${top}px) scale(${width / ratio / box.width}, ${height / ratio / box.height})`;
  }

  // The window's size from the canvas's box, its reshape when that changes, and the canvas
  // placed on the device's pixels. Called when the box is resized, when the ratio changes (a
  // zoom, or the window taken to another screen) and when the page scrolls.
  function reshape() {
    canvas.style.transform = "";
    const box = canvas.getBoundingClientRect();
    const ratio = window.devicePixelRatio;
    // A box a hair short of a whole number of squares, as a ratio stored in single precision
    // gives, still holds that number.
    const fitting = (size) => Math.floor((size * ratio) / pixelSize() + 1e-6);
    const width = fitting(box.width);
    const height = fitting(box.height);
    if (width !== canvas.width || height !== canvas.height) {
      Module._glutReshapeWindow(width, height);
    }
    showInDevicePixels(canvas, canvas.width * pixelSize(), canvas.height * pixelSize());
    canvas.dispatchEvent(new Event("placed"));
  }
  // A `resolution` query matches one ratio; once it no longer does, the ratio has changed.
  function followRatio() {
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener(
      "change",
      () => {
        reshape();
        followRatio();
      },
      { once: true },
    );
  }

  // What the page adds to the program (the pixel inspector's scripts, data-after-first-frame)
  // is loaded once the first frame is drawn, so that it never delays it. Until it takes the
  // frames itself (takeFrames), each frame is kept for it as it was drawn: the GL layer's
  // record of it and its pixels, copied in the frame's own task, as the browser may clear the
  // drawing buffer once the frame is shown.
  const afterFirstFrame = (script.dataset.afterFirstFrame ?? "").split(" ").filter((s) => s !== "");
  let kept = null;
  function keep() {
    kept = { record: Module.glFrame, image: createImageBitmap(canvas) };
    for (const source of afterFirstFrame.splice(0)) {
      const later = document.createElement("script");
      later.src = source;
      later.async = false; // in the order given
      document.body.append(later);
    }
  }
  if (afterFirstFrame.length > 0) {
    canvas.addEventListener("glframe", keep);
  }

  const runtime = document.createElement("script");
  runtime.src = `${program}.js`;
  script.after(runtime);
  return {
    canvas,
    thisProgram: program,
    // Once main has run: the program has its window and its reshape callback. The window
    // takes the box's size before its first frame.
    postRun: [
      () => {
        reshape();
        new ResizeObserver(reshape).observe(canvas);
        followRatio();
        addEventListener("scroll", reshape, { passive: true });
      },
    ],
    // For the pixel inspector, which shows its pictures as the window is shown.
    pixelSize,
    showInDevicePixels,
    // For what was loaded after the first frame: the last frame kept, and no more keeping.
    takeFrames() {
      canvas.removeEventListener("glframe", keep);
      return kept;
    },
  };
})();
