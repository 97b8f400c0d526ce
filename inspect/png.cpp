// PNG files of an Image through libpng: what failing comparisons leave behind, and what the
// headless screenshots are read back from.
#include "image.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// What went wrong in libpng, kept for the exception; libpng's own handler would print it.
struct PngFailure {
    std::string message;
    int error = 0;  // errno when libpng gave up, for a failed write
};

[[noreturn]] void pngFailed(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    failure->error = errno;
    failure->message = message;
    png_longjmp(png, 1);
}

void pngWarning(png_structp /*png*/, png_const_charp /*message*/) {
}

// Writes the rows into `file`; false if libpng gave up. No object with a destructor lives in
// this frame, which libpng leaves by longjmp.
bool writeRows(FILE* file, const Image& image, PngFailure& failure) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, pngFailed, pngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        failure.message = "libpng could not start";
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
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
    return true;
}

}  // namespace

void writePng(const Image& image, const std::string& path) {
    // A file is written beside its place and moved there whole, so that whoever reads it, or a
    // second run writing it at the same time, never meets half a PNG, and a write that fails
    // part-way keeps the file that was there. Whatever is not a file (a device such as
    // /dev/full, a pipe, /dev/stdout, a symlink to one of these) is written to as it is, and
    // never removed nor renamed over. A symlink to a file is followed: the file is replaced.
    struct stat info {};
    const bool special = stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
    std::string place = path;
    if (char* real = special ? nullptr : realpath(path.c_str(), nullptr)) {
        place = real;
        std::free(real);
    }
    const std::string target = special ? path : place + ".partial-" + std::to_string(getpid());
    FILE* file = std::fopen(target.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    }
    PngFailure failure;
    bool written = writeRows(file, image, failure);
    // The last of the data leaves the C library's buffer only here: a full disk shows here.
    if (written && std::fflush(file) != 0) {
        failure = {"", errno};
        written = false;
    }
    if (std::fclose(file) != 0 && written) {
        failure = {"", errno};
        written = false;
    }
    if (written && !special && std::rename(target.c_str(), place.c_str()) != 0) {
        failure = {"", errno};
        written = false;
    }
    if (!written) {
        if (!special) {
            std::remove(target.c_str());
        }
        std::string reason = failure.error != 0 ? std::strerror(failure.error) : failure.message;
        if (failure.error != 0 && !failure.message.empty()) {
            reason += " (libpng: " + failure.message + ")";
        }
        throw std::runtime_error("cannot write " + path + ": " + reason +
                                 (special ? "" : "; nothing was left there"));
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
