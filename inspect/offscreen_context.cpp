// The offscreen context used by the scene tests and the benchmarks.
#include "offscreen_context.h"

#include <EGL/eglext.h>
#include <GL/gl.h>

#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// Contexts alive now. They share the process's one EGL display, which ends with the last.
int liveContexts = 0;

[[noreturn]] void fail(const std::string& step) {
    std::ostringstream message;
    message << "offscreen GL context: " << step << " failed (EGL error 0x" << std::hex
            << eglGetError() << ")";
    throw std::runtime_error(message.str());
}

}  // namespace

OffscreenContext::OffscreenContext(int width, int height) {
    ++liveContexts;
    try {
        display_ =
            eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display_ == EGL_NO_DISPLAY) {
            fail("eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA)");
        }
        if (eglInitialize(display_, nullptr, nullptr) == EGL_FALSE) {
            fail("eglInitialize");
        }
        if (eglBindAPI(EGL_OPENGL_API) == EGL_FALSE) {
            fail("eglBindAPI(EGL_OPENGL_API)");
        }
        // clang-format off
        const EGLint configAttributes[] = {
            EGL_SURFACE_TYPE,    EGL_PBUFFER_BIT,
            EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
            EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
            EGL_NONE,
        };
        // clang-format on
        EGLint count = 0;
        if (eglChooseConfig(display_, configAttributes, &config_, 1, &count) == EGL_FALSE ||
            count < 1) {
            fail("eglChooseConfig (RGBA8 pbuffer, desktop OpenGL)");
        }
        // No attributes: the default is a compatibility profile, as the fixed-function scene
        // needs.
        context_ = eglCreateContext(display_, config_, EGL_NO_CONTEXT, nullptr);
        if (context_ == EGL_NO_CONTEXT) {
            fail("eglCreateContext");
        }
        resize(width, height);
    } catch (...) {
        release();
        throw;
    }
}

OffscreenContext::~OffscreenContext() {
    release();
}

void OffscreenContext::release() {
    if (display_ != EGL_NO_DISPLAY) {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface_ != EGL_NO_SURFACE) {
            eglDestroySurface(display_, surface_);
        }
        if (context_ != EGL_NO_CONTEXT) {
            eglDestroyContext(display_, context_);
        }
    }
    // With the last context the display ends too, and with it the driver's worker threads
    // (llvmpipe's rasterisers, the shader cache's writer). Left running, they are still there
    // when the process exits, where LeakSanitizer stops every thread and scans what each one
    // reaches: none of the driver's should be running then. The next context initialises the
    // display again.
    if (--liveContexts == 0 && display_ != EGL_NO_DISPLAY) {
        eglTerminate(display_);
        eglReleaseThread();
    }
}

void OffscreenContext::resize(int width, int height) {
    // A pbuffer has at least one pixel; a zero-sized window is a viewport matter only.
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display_, config_, surfaceAttributes);
    if (surface == EGL_NO_SURFACE) {
        fail("eglCreatePbufferSurface " + std::to_string(width) + " x " + std::to_string(height));
    }
    if (eglMakeCurrent(display_, surface, surface, context_) == EGL_FALSE) {
        eglDestroySurface(display_, surface);
        fail("eglMakeCurrent");
    }
    if (surface_ != EGL_NO_SURFACE) {
        eglDestroySurface(display_, surface_);
    }
    surface_ = surface;
    width_ = width;
    height_ = height;
}

Image OffscreenContext::read() const {
    Image image(width_, height_);
    // RGBA rows are always a multiple of four bytes, so the default pack alignment fits.
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    return image;
}
