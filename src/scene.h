// The scene's three entry points. They work on whatever GL context is current and know
// nothing of the window toolkit, so the program, the tests and the benchmarks all drive them.
#pragma once

// Sets the GL state that never changes: the clear colour and flat shading.
void init();

// Maps scene coordinates onto a window of the given client size: one unit per pixel,
// origin at the lower-left corner.
void reshape(int width, int height);

// Draws the four rectangles and flushes them to the window.
void display();
