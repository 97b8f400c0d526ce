// The floor the program is measured against: the same toolkit window doing the least work,
// one solid white square. Whatever stipple costs beyond this is its own.
#include <GL/glut.h>

namespace {

void draw() {
    glClear(GL_COLOR_BUFFER_BIT);
    glRectf(-1.0F, -1.0F, 0.0F, 0.0F);  // the lower-left quarter, in the default projection
    glFlush();
}

}  // namespace

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_SINGLE);
    glutInitWindowSize(350, 250);
    glutCreateWindow(argv[0]);
    glutDisplayFunc(draw);
    glutMainLoop();
    return 0;
}
