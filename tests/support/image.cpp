// Image storage and PNG output through libpng.
#include "image.h"

#include <png.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <stdexcept>

// Keeps an image as one flat run of pixels, finds where two images differ in colour, and writes an
// image out as a PNG. The comparisons walk the pixel vectors by index, while the writer takes
// whole rows through at(), so both depend on the row-major layout.
Image::Image(int w, int h, Rgba fill)
    : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {
}

// Row y starts at y * width: in a 350-wide image, at(2, 1) is pixels[352]. The caller must keep x
// and y inside the image, as the subscript does no check.
Rgba& Image::at(int x, int y) {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
}

const Rgba& Image::at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
}

long differingColours(const Image& expected, const Image& observed) {
    // With -1 for a difference in size, 0 can only mean that the sizes and all the colours match.
    if (expected.width != observed.width || expected.height != observed.height) {
        return -1;
    }
    long differing = 0;
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
        const Rgba& p = expected.pixels[i];
        const Rgba& q = observed.pixels[i];
        differing += (p.r != q.r || p.g != q.g || p.b != q.b) ? 1 : 0;
    }
    return differing;
}

Image differenceImage(const Image& expected, const Image& observed) {
    Image difference(expected.width, expected.height, Rgba{0, 0, 0, 255});
    // Pixels pair up by index, so the marks line up only when both widths agree. The second bound
    // stops the loop at the end of a shorter observed image.
    for (std::size_t i = 0; i < expected.pixels.size() && i < observed.pixels.size(); ++i) {
        const Rgba& p = expected.pixels[i];
        const Rgba& q = observed.pixels[i];
        if (p.r != q.r || p.g != q.g || p.b != q.b) {
            difference.pixels[i] = Rgba{255, 0, 255, 255};
        }
    }
    return difference;
}

void writePng(const Image& image, const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("libpng could not start on " + path);
    }
    // libpng reports errors by longjmp; nothing here owns resources that a jump would skip.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng failed writing " + path);
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // A 250-row image goes out from y = 249 down to 0. Each row is passed as raw bytes, so Rgba
    // must stay four bytes in the order r, g, b, a.
    for (int y = image.height - 1; y >= 0; --y) {  // PNG rows run top to bottom
        const Rgba* row = &image.at(0, y);
        png_write_row(png, reinterpret_cast<png_const_bytep>(row));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}
