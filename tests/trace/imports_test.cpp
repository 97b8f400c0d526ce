// The GL, GLU and GLUT entry points the built program links against, read from its dynamic
// symbol table: exactly those its start-up and its three callbacks are meant to call. The
// tracer cannot show a call it does not record (a glGetError that finds no error, say) or a
// callback that never fires during the test; the import table shows both.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>

#include "process.h"
#include "stipple_window.h"

namespace {

std::set<std::string> importedGlNames(const std::string& binary) {
    ProcessOptions options;
    options.executable = STIPPLE_NM;
    options.argv = {"nm", "--dynamic", "--undefined-only", "--format=posix", binary};
    Process nm(options);
    EXPECT_EQ(nm.waitFor(std::chrono::seconds(30)), 0) << nm.errors();
    std::set<std::string> names;
    std::istringstream lines(nm.output());
    std::string name;
    std::string rest;
    while (lines >> name && std::getline(lines, rest)) {
        name = name.substr(0, name.find('@'));  // glClear@LIBOPENGL... where versioned
        if (name.rfind("gl", 0) == 0 || name.rfind("__glut", 0) == 0) {
            names.insert(name);
        }
    }
    return names;
}

std::string listed(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text.empty() ? "(none)" : text;
}

TEST(Imports, ExactlyTheGlGluAndGlutEntryPointsOfStartUpAndTheCallbacks) {
    const std::set<std::string> expected = {
        // main: the toolkit, one window, two callbacks, the loop.
        "glutInit", "glutInitDisplayMode", "glutInitWindowSize", "glutCreateWindow",
        "glutDisplayFunc", "glutReshapeFunc", "glutMainLoop",
        // init
        "glClearColor", "glShadeModel",
        // reshape
        "glViewport", "glMatrixMode", "glLoadIdentity", "gluOrtho2D",
        // display
        "glClear", "glColor3f", "glRectf", "glEnable", "glPolygonStipple", "glDisable", "glFlush"};
    const std::set<std::string> imported = importedGlNames(programPath());

    std::set<std::string> extra, missing;
    for (const std::string& name : imported) {
        if (expected.count(name) == 0) {
            extra.insert(name);
        }
    }
    for (const std::string& name : expected) {
        if (imported.count(name) == 0) {
            missing.insert(name);
        }
    }
    EXPECT_TRUE(extra.empty()) << "imported but not meant to be called: " << listed(extra);
    EXPECT_TRUE(missing.empty()) << "meant to be called but not imported: " << listed(missing);
}

}  // namespace
