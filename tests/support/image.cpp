// Image storage, PNG output through libpng, and the exact comparison used by every image test.
#include "image.h"

#include <png.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>

Image::Image(int w, int h, Rgba fill)
    : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}

Rgba& Image::at(int x, int y) {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
}

const Rgba& Image::at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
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
    for (int y = image.height - 1; y >= 0; --y) {  // PNG rows run top to bottom
        const Rgba* row = &image.at(0, y);
        png_write_row(png, reinterpret_cast<png_const_bytep>(row));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
}

namespace {

std::string describe(const Rgba& p) {
    std::ostringstream out;
    out << "(" << int{p.r} << ", " << int{p.g} << ", " << int{p.b} << ", " << int{p.a} << ")";
    return out.str();
}

std::string safeFileName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        out += plain ? c : '_';
    }
    return out;
}

}  // namespace

testing::AssertionResult imagesEqual(const Image& expected, const Image& observed,
                                     const std::string& name, Alpha alpha) {
    if (expected.width != observed.width || expected.height != observed.height) {
        return testing::AssertionFailure()
               << name << ": expected a " << expected.width << " x " << expected.height
               << " image, observed " << observed.width << " x " << observed.height;
    }
    Image difference(expected.width, expected.height, Rgba{0, 0, 0, 255});
    std::size_t differing = 0;
    std::ostringstream first;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            Rgba want = expected.at(x, y);
            Rgba got = observed.at(x, y);
            if (alpha == Alpha::ignored) {
                want.a = got.a = 255;
            }
            if (want == got) {
                continue;
            }
            difference.at(x, y) = Rgba{255, 0, 255, 255};
            if (++differing <= 8) {
                first << "\n  (" << x << ", " << y << "): expected " << describe(want)
                      << ", observed " << describe(got);
            }
        }
    }
    if (differing == 0) {
        return testing::AssertionSuccess();
    }
    const std::filesystem::path dir(STIPPLE_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(dir);
    const std::string stem = (dir / safeFileName(name)).string();
    writePng(observed, stem + "-observed.png");
    writePng(expected, stem + "-expected.png");
    writePng(difference, stem + "-difference.png");
    return testing::AssertionFailure()
           << name << ": " << differing << " of " << expected.pixels.size()
           << " pixels differ (y counts up from the bottom row); the first:" << first.str()
           << "\n  images: " << stem << "-{observed,expected,difference}.png";
}
