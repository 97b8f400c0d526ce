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

  // One scene unit is one CSS pixel at any device pixel ratio: the canvas holds as many
  // pixels as its CSS size, and the browser scales it up, pixelated, on a dense screen. The
  // size is the canvas's own, as laid out: a page sets it by a style rule or the canvas's
  // container, never by the canvas's inline style, which the runtime removes at every resize.
  function reshape() {
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    if (width !== canvas.width || height !== canvas.height) {
      Module._glutReshapeWindow(width, height);
    }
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
    // Once main has run: the program has its window and its reshape callback.
    postRun: [() => new ResizeObserver(reshape).observe(canvas)],
    // For what was loaded after the first frame: the last frame kept, and no more keeping.
    takeFrames() {
      canvas.removeEventListener("glframe", keep);
      return kept;
    },
  };
})();
