// The browser's GL 1.x layer: the fixed-function calls the scene makes, on WebGL 2, which has
// none of them. It keeps the state those calls set (the matrices, the current colour, the
// stipple switch and mask) and draws each glRectf through one small shader that applies the
// stipple rule. Like the program, it reports nothing: a call the GL would refuse is ignored.
// It also keeps a record of the last frame for the page, which explains any pixel from it.
#include <GL/gl.h>
#include <GLES3/gl3.h>
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstddef>

extern "C" {
// WebGL's glEnable and glDisable, under the second names Emscripten gives every GL call, so
// that the layer's own glEnable and glDisable can pass on what is not theirs.
void emscripten_glEnable(GLenum cap);
void emscripten_glDisable(GLenum cap);
void emscripten_glClear(GLbitfield mask);
void emscripten_glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
void emscripten_glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
void emscripten_glFlush();
}

// The record of a frame, kept in JavaScript for the page: Module.glFrame is the last frame
// flushed, from its glClear to its glFlush, as { clearColour, viewport, rectangles }, each
// rectangle { call, corners, colour, stippled, mask }: `call` counts the frame's glRectf calls
// from 1, `corners` are x1, y1, x2, y2 in window pixels (x from the left, y from the bottom),
// `mask` is a copy of the 128 bytes installed when it was drawn, or null with stippling off.
// Module.glShaders holds the sources of the shaders below, so that a page drawing through the
// same stipple rule uses this very source. The canvas gets an event "glframe" at each flush,
// in the frame's own task, while its drawing buffer still holds the frame.
// clang-format off
EM_JS(void, recordShaders, (const char* vertex, const char* fragment), {
    Module["glShaders"] = {vertex: UTF8ToString(vertex), fragment: UTF8ToString(fragment)};
});
EM_JS(void, recordClear, (float red, float green, float blue, float alpha, int x, int y,
                          int width, int height), {
    Module["glFrameDrawing"] = {
        clearColour: [red, green, blue, alpha],
        viewport: [x, y, width, height],
        rectangles: [],
    };
});
EM_JS(void, recordRectangle, (double x1, double y1, double x2, double y2, float red, float green,
                              float blue, const unsigned char* mask), {
    const frame = Module["glFrameDrawing"];
    if (frame === undefined) {
        return;  // drawn before any glClear: no frame to record it in
    }
    frame.rectangles.push({
        call: frame.rectangles.length + 1,
        corners: [x1, y1, x2, y2],
        colour: [red, green, blue],
        stippled: mask !== 0,
        mask: mask === 0 ? null : HEAPU8.slice(mask, mask + 128),
    });
});
EM_JS(void, recordFlush, (), {
    if (Module["glFrameDrawing"] !== undefined) {
        Module["glFrame"] = Module["glFrameDrawing"];
        Module["glFrameDrawing"] = undefined;
        Module["canvas"].dispatchEvent(new Event("glframe"));
    }
});
// clang-format on

namespace {

// Column-major, as the GL keeps its matrices; kept in double so that the corners land on
// whole window pixels however odd the window's size.
using Matrix = std::array<double, 16>;

constexpr Matrix identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The GL's state, with its initial values.
Matrix modelView = identity;
Matrix projection = identity;
Matrix* currentMatrix = &modelView;  // the initial matrix mode is GL_MODELVIEW
std::array<GLfloat, 4> currentColour{1, 1, 1, 1};
bool stippling = false;
// The installed mask as given, and as the shader reads it: one 32-bit word a row, row 0 at
// the bottom, column 0 in the top bit. Initially every bit is set.
std::array<GLubyte, 128> stippleBytes = [] {
    std::array<GLubyte, 128> bytes{};
    bytes.fill(0xFF);
    return bytes;
}();
std::array<GLuint, 32> stippleRows = [] {
    std::array<GLuint, 32> rows{};
    rows.fill(0xFFFFFFFFU);
    return rows;
}();
bool stippleRowsChanged = true;
// Kept for the frame's record: WebGL holds them too, but the layer does not ask it.
std::array<GLfloat, 4> clearColour{0, 0, 0, 0};
std::array<GLint, 4> viewport{0, 0, 0, 0};
// Kept and not used: a rectangle has one colour, so flat and smooth shading fill it alike.
GLenum shadeModel = GL_SMOOTH;

// The corners come in clip coordinates: the layer transforms them itself, in double.
constexpr const char* vertexShader = R"(#version 300 es
in vec4 corner;
void main() {
    gl_Position = corner;
}
)";

constexpr const char* fragmentShader = R"(#version 300 es
precision highp float;
precision highp int;
uniform vec4 colour;
uniform bool stippled;
uniform uint mask[32];
out vec4 fragment;
void main() {
    // Polygon stippling: with the switch on, the fragment at window pixel (x, y) is drawn only
    // if bit (x mod 32, y mod 32) of the mask is set, so the mask is tiled over the whole
    // window from its lower-left corner, not from the polygon's. gl_FragCoord is the pixel's
    // centre in window coordinates, (x + 0.5, y + 0.5), with y counted up from the bottom.
    // Row y of the mask is mask[y]; column x is bit 31 - x of it.
    if (stippled) {
        uvec2 bit = uvec2(gl_FragCoord.xy) % 32u;
        if (((mask[bit.y] >> (31u - bit.x)) & 1u) == 0u) {
            discard;
        }
    }
    fragment = colour;
}
)";

struct Resources {
    GLuint program = 0;
    GLuint vertexArray = 0;
    GLuint cornerBuffer = 0;
    GLint colourAt = -1;
    GLint stippledAt = -1;
    GLint maskAt = -1;
};

GLuint compiled(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// Made on the first rectangle, in the context current then. No compile or link status is
// queried: the shaders are fixed, and a failure would show as a frame without rectangles.
const Resources& resources() {
    static const Resources made = [] {
        Resources r;
        r.program = glCreateProgram();
        const GLuint vertex = compiled(GL_VERTEX_SHADER, vertexShader);
        const GLuint fragment = compiled(GL_FRAGMENT_SHADER, fragmentShader);
        glAttachShader(r.program, vertex);
        glAttachShader(r.program, fragment);
        glBindAttribLocation(r.program, 0, "corner");
        glLinkProgram(r.program);
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        r.colourAt = glGetUniformLocation(r.program, "colour");
        r.stippledAt = glGetUniformLocation(r.program, "stippled");
        r.maskAt = glGetUniformLocation(r.program, "mask");

        glGenVertexArrays(1, &r.vertexArray);
        glBindVertexArray(r.vertexArray);
        glGenBuffers(1, &r.cornerBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, r.cornerBuffer);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
        recordShaders(vertexShader, fragmentShader);
        return r;
    }();
    return made;
}

Matrix product(const Matrix& a, const Matrix& b) {
    Matrix p{};
    for (std::size_t column = 0; column < 4; ++column) {
        for (std::size_t row = 0; row < 4; ++row) {
            double sum = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                sum += a[k * 4 + row] * b[column * 4 + k];
            }
            p[column * 4 + row] = sum;
        }
    }
    return p;
}

// Window-independent clip coordinates of an object-space point (x, y, 0, 1).
void toClip(const Matrix& m, double x, double y, GLfloat* clip) {
    for (std::size_t row = 0; row < 4; ++row) {
        clip[row] = static_cast<GLfloat>(m[row] * x + m[4 + row] * y + m[12 + row]);
    }
}

// Where an object-space point lands in the window, in window pixels, for the frame's record.
void toWindow(const Matrix& m, double x, double y, double* window) {
    const double clipX = m[0] * x + m[4] * y + m[12];
    const double clipY = m[1] * x + m[5] * y + m[13];
    const double clipW = m[3] * x + m[7] * y + m[15];
    window[0] = viewport[0] + (clipX / clipW + 1) / 2 * viewport[2];
    window[1] = viewport[1] + (clipY / clipW + 1) / 2 * viewport[3];
}

}  // namespace

void glClear(GLbitfield mask) {
    emscripten_glClear(mask);
    if ((mask & GL_COLOR_BUFFER_BIT) != 0) {
        recordClear(clearColour[0], clearColour[1], clearColour[2], clearColour[3], viewport[0],
                    viewport[1], viewport[2], viewport[3]);
    }
}

void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    emscripten_glClearColor(red, green, blue, alpha);
    clearColour = {std::clamp(red, 0.0F, 1.0F), std::clamp(green, 0.0F, 1.0F),
                   std::clamp(blue, 0.0F, 1.0F), std::clamp(alpha, 0.0F, 1.0F)};
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    emscripten_glViewport(x, y, width, height);
    if (width >= 0 && height >= 0) {
        viewport = {x, y, width, height};
    }
}

void glFlush() {
    emscripten_glFlush();
    recordFlush();
}

void glEnable(GLenum cap) {
    if (cap == GL_POLYGON_STIPPLE) {
        stippling = true;
    } else {
        emscripten_glEnable(cap);
    }
}

void glDisable(GLenum cap) {
    if (cap == GL_POLYGON_STIPPLE) {
        stippling = false;
    } else {
        emscripten_glDisable(cap);
    }
}

void glShadeModel(GLenum mode) {
    if (mode == GL_FLAT || mode == GL_SMOOTH) {
        shadeModel = mode;
    }
}

void glMatrixMode(GLenum mode) {
    if (mode == GL_MODELVIEW) {
        currentMatrix = &modelView;
    } else if (mode == GL_PROJECTION) {
        currentMatrix = &projection;
    }
}

void glLoadIdentity() {
    *currentMatrix = identity;
}

void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,
             GLdouble zFar) {
    // A degenerate box is an invalid value to the GL, and the matrix stays as it was.
    if (left == right || bottom == top || zNear == zFar) {
        return;
    }
    Matrix ortho = identity;
    ortho[0] = 2 / (right - left);
    ortho[5] = 2 / (top - bottom);
    ortho[10] = -2 / (zFar - zNear);
    ortho[12] = -(right + left) / (right - left);
    ortho[13] = -(top + bottom) / (top - bottom);
    ortho[14] = -(zFar + zNear) / (zFar - zNear);
    *currentMatrix = product(*currentMatrix, ortho);
}

void glColor3f(GLfloat red, GLfloat green, GLfloat blue) {
    currentColour = {std::clamp(red, 0.0F, 1.0F), std::clamp(green, 0.0F, 1.0F),
                     std::clamp(blue, 0.0F, 1.0F), 1.0F};
}

void glPolygonStipple(const GLubyte* mask) {
    // Copied now, as the GL does, and read as the GL's default pixel unpacking reads it (the
    // only state this layer has): 32 rows of 4 bytes, bottom row first, and in each byte the
    // most significant bit is the leftmost column. So byte 0 of a row becomes its top 8 bits.
    std::copy(mask, mask + stippleBytes.size(), stippleBytes.begin());
    for (std::size_t row = 0; row < 32; ++row) {
        const GLubyte* bytes = &stippleBytes[row * 4];
        stippleRows[row] = static_cast<GLuint>(bytes[0]) << 24U |
                           static_cast<GLuint>(bytes[1]) << 16U |
                           static_cast<GLuint>(bytes[2]) << 8U | static_cast<GLuint>(bytes[3]);
    }
    stippleRowsChanged = true;
}

void glRectf(GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2) {
    // The GL defines a rectangle as the polygon (x1, y1), (x2, y1), (x2, y2), (x1, y2) in the
    // current colour; a fan of its four corners fills the same pixels, each pixel once.
    const Resources& r = resources();
    const Matrix toClipSpace = product(projection, modelView);
    std::array<GLfloat, 16> corners{};
    toClip(toClipSpace, x1, y1, &corners[0]);
    toClip(toClipSpace, x2, y1, &corners[4]);
    toClip(toClipSpace, x2, y2, &corners[8]);
    toClip(toClipSpace, x1, y2, &corners[12]);

    glUseProgram(r.program);
    glBindVertexArray(r.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, r.cornerBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners.data(), GL_STREAM_DRAW);
    glUniform4fv(r.colourAt, 1, currentColour.data());
    glUniform1i(r.stippledAt, stippling ? 1 : 0);
    if (stippleRowsChanged) {
        glUniform1uiv(r.maskAt, 32, stippleRows.data());
        stippleRowsChanged = false;
    }
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);

    std::array<double, 4> window{};
    toWindow(toClipSpace, x1, y1, &window[0]);
    toWindow(toClipSpace, x2, y2, &window[2]);
    recordRectangle(window[0], window[1], window[2], window[3], currentColour[0], currentColour[1],
                    currentColour[2], stippling ? stippleBytes.data() : nullptr);
}
