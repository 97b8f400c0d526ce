// What a user and the window system do to a window besides resizing it: cover it with another
// window, unmap and map it, type and click in it. Shared by the window and trace tests.
#pragma once

#include <X11/Xlib.h>

// Maps a green override-redirect window over the top-left 400 x 300 of the screen, then
// destroys it. Nothing keeps a backing store, so green stays until the program repaints.
void coverAndUncover(Display* display);

// Unmaps the window and maps it again.
void unmapAndMap(Display* display, Window window);

// Keys (q, Escape, space, a, z, Return, F1 and Ctrl+C), clicks of buttons 1 to 3 and fifty
// pointer motions across a 350 x 250 window whose top-left corner is at screen position
// (x, y), sent through XTest, then a moment for them to arrive. XTest events go where the
// server sends real ones; with no window manager, focus follows the pointer.
void sendKeysClicksAndMotion(Display* display, int x, int y);
