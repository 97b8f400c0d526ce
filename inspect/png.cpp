// PNG files of an Image through libpng: what failing comparisons leave behind, and what the
// headless screenshots are read back from.
#include "image.h"

#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

// Writes the PNG to `file`; failures name `path`, where it is going.
void writePngAs(const Image& image, const std::string& file, const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(file.c_str(), "wb"), &std::fclose);
    if (!out) {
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
    png_init_io(png, out.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = image.height - 1; y >= 0; --y) {  // PNG rows run top to bottom
        const Rgba* row = &image.at(0, y);
        png_write_row(png, reinterpret_cast<png_const_bytep>(row));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(out.get()) != 0) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace

void writePng(const Image& image, const std::string& path) {
    // Written beside its place and moved there whole, so that whoever reads it, or a second
    // run writing it at the same time, never meets half a PNG.
    const std::string partial = path + ".partial-" + std::to_string(getpid());
    try {
        writePngAs(image, partial, path);
        if (std::rename(partial.c_str(), path.c_str()) != 0) {
            throw std::runtime_error("cannot write " + path);
        }
    } catch (...) {
        std::remove(partial.c_str());
        throw;
    }
}

Image readPng(const std::string& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) {
        throw std::runtime_error("cannot read " + path + " as a PNG: " + png.message);
    }
    png.format = PNG_FORMAT_RGBA;
    Image image(static_cast<int>(png.width), static_cast<int>(png.height));
    // A negative row stride puts the PNG's first (top) row last in memory: bottom row first.
    const auto stride = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(png));
    if (png_image_finish_read(&png, nullptr, image.pixels.data(), stride, nullptr) == 0) {
        throw std::runtime_error("cannot read " + path + " as a PNG: " + png.message);
    }
    return image;
}
