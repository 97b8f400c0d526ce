// A stand-in for the program on a GL that goes wrong, for the judgement's tests and the
// benchmark of its verdicts: a window titled as the program's (its argv[0]) that shows, then
//   --never            draws nothing, ever, and waits for events;
//   --unstippled       draws the scene with the stipple ignored, as Mesa's zink does;
//   --late-unstippled  the same, its first frame 300 ms late;
//   --x-error-hang     hits an X error (BadWindow), prints it as Xlib does, and hangs;
//   --crash            crashes with SIGSEGV as it draws its first frame.
// The toolkit's own options (-geometry) follow the mode.
#include <GL/glut.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "scene.h"
#include "x_error.h"

namespace {

std::string mode;
bool firstFrame = true;

// The scene's rectangles, each solid: what a GL that ignores the stipple draws.
void unstippled() {
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1.0, 1.0, 1.0);
    glRectf(25.0, 25.0, 325.0, 125.0);
    glColor3f(1.0, 0.0, 0.0);
    glRectf(25.0, 125.0, 325.0, 225.0);
    glFlush();
}

void drawn() {
    const bool first = firstFrame;
    firstFrame = false;
    if (mode == "--never") {
        return;
    }
    if (mode == "--x-error-hang") {
        Display* display = XOpenDisplay(nullptr);
        XSetErrorHandler(printXError);
        XMoveWindow(display, 0x1fffffff, 0, 0);  // no such window
        XSync(display, False);
        for (;;) {
            pause();
        }
    }
    if (mode == "--crash") {
        std::raise(SIGSEGV);
    }
    if (mode == "--late-unstippled" && first) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    unstippled();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        mode = argv[1];
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_SINGLE);
    glutInitWindowSize(350, 250);
    glutCreateWindow(argv[0]);
    init();
    glutDisplayFunc(drawn);
    glutReshapeFunc(reshape);
    glutMainLoop();
    return 0;
}
