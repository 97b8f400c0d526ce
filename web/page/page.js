// The page is the program's window system: it hands the program its canvas and its name
// (argv[0], which the program makes its window's title), and turns every change of the
// canvas's size into a reshape and a redraw, as the toolkit does for a desktop window.
var Module = (() => {
  const canvas = document.getElementById("canvas");
  const program = document.currentScript.dataset.program;
  document.getElementById("title").textContent = program;

  // One scene unit is one CSS pixel at any device pixel ratio: the canvas holds as many
  // pixels as its CSS size, and the browser scales it up, pixelated, on a dense screen.
  function reshape() {
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    if (width !== canvas.width || height !== canvas.height) {
      Module._glutReshapeWindow(width, height);
    }
  }

  return {
    canvas,
    thisProgram: program,
    // Once main has run: the program has its window and its reshape callback.
    postRun: [() => new ResizeObserver(reshape).observe(canvas)],
  };
})();
