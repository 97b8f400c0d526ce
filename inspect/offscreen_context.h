// An offscreen OpenGL context that needs no X server: EGL on Mesa's surfaceless platform,
// drawing into a pbuffer that stands in for the window.
#pragma once

#include <EGL/egl.h>

#include "image.h"

class OffscreenContext {
  public:
    // A compatibility-profile context with an RGBA8 pbuffer of the given size, made current.
    // Throws std::runtime_error, saying which step failed, when EGL cannot provide one.
    OffscreenContext(int width, int height);
    ~OffscreenContext();
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    // A window resize as the context sees it: a new drawable of the new size, same context
    // and so the same GL state.
    void resize(int width, int height);

    // The whole drawable, read back with glReadPixels as GL_RGBA / GL_UNSIGNED_BYTE.
    Image read() const;

  private:
    void release();  // the destructor's work, also when the constructor fails part-way

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLConfig config_ = nullptr;
    EGLContext context_ = EGL_NO_CONTEXT;
    EGLSurface surface_ = EGL_NO_SURFACE;
    int width_ = 0;
    int height_ = 0;
};
