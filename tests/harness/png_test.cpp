// The library's PNG writer, which every screenshot and difference image goes through: a file
// is replaced whole or not at all, and what is not a file (a pipe, a symlink to one, as
// /dev/stdout is) is written to where it is, never renamed over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "image.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An image that compresses badly, so that its PNG is some hundred KiB.
Image noise(unsigned seed) {
    Image image(350, 250);
    for (Rgba& pixel : image.pixels) {
        seed = seed * 1103515245U + 12345U;
        pixel = {static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16),
                 static_cast<std::uint8_t>(seed >> 8), 255};
    }
    return image;
}

// The names in `dir`, sorted, one a line.
std::string listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto& name : names) {
        text += name + "\n";
    }
    return text;
}

// writePng under a file size limit of 4 KiB, with the signal that would end the process
// ignored, so that the write fails with EFBIG part-way; the message, or "" if none.
std::string writtenUnderALimit(const Image& image, const std::string& path) {
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit limited = before;
    limited.rlim_cur = 4096;
    struct sigaction ignore {
    }, was{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &was);
    setrlimit(RLIMIT_FSIZE, &limited);
    std::string said;
    try {
        writePng(image, path);
    } catch (const std::exception& error) {
        said = error.what();
    }
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &was, nullptr);
    return said;
}

// A pipe, dir/pipe, and the path to write to: the pipe itself, or a symlink `link` to it.
std::string pipeAt(const fs::path& dir, const std::string& link) {
    mkfifo((dir / "pipe").c_str(), 0600);
    if (link.empty()) {
        return (dir / "pipe").string();
    }
    fs::create_symlink("pipe", dir / link);
    return (dir / link).string();
}

// Writes a PNG to `path` while a reader copies what comes out of dir/pipe: the PNG reaches
// it whole, and the pipe (and the symlink, if the path is one) is still there.
void readThroughThePipe(const fs::path& dir, const std::string& path) {
    const Image image = noise(3);
    const fs::path copy = dir.string() + "-copy.png";
    Process reader({"/bin/sh",
                    {"sh", "-c", "exec cat \"$0\" >\"$1\"", (dir / "pipe").string(), copy},
                    "",
                    {},
                    {},
                    -1});
    writePng(image, path);
    EXPECT_TRUE(reader.waitFor(5s).has_value()) << "nothing was written to the pipe";
    EXPECT_TRUE(fs::is_fifo(dir / "pipe")) << "the pipe was replaced";
    EXPECT_TRUE(fs::is_fifo(path)) << path << " was replaced";
    EXPECT_EQ(listing(dir), path == (dir / "pipe").string() ? "pipe\n" : "pipe\nstdout.png\n");
    EXPECT_NO_THROW(EXPECT_TRUE(readPng(copy.string()).pixels == image.pixels));
    fs::remove(copy);
}

struct Case {
    const char* name;
    // Makes what is at the path before the write, in `dir`; the path written to.
    std::function<std::string(const fs::path& dir)> before;
    // Writes, and checks what is there after.
    std::function<void(const fs::path& dir, const std::string& path)> check;
};

TEST(Png, AFileIsReplacedWholeAndWhatIsNotAFileIsWrittenWhereItIs) {
    const Image good = noise(1), next = noise(2);
    const Case cases[] = {
        {"a write that fails part-way keeps the good file",
         [&](const fs::path& dir) {
             writePng(good, dir / "shot.png");
             return (dir / "shot.png").string();
         },
         [&](const fs::path& dir, const std::string& path) {
             const std::string said = writtenUnderALimit(next, path);
             EXPECT_NE(said.find("cannot write " + path + ": File too large"), std::string::npos)
                 << said;
             EXPECT_EQ(listing(dir), "shot.png\n");
             EXPECT_NO_THROW(EXPECT_TRUE(readPng(path).pixels == good.pixels))
                 << "the good file was not kept";
         }},
        {"a symlink to a file: the file is replaced, the link kept",
         [&](const fs::path& dir) {
             writePng(good, dir / "real.png");
             fs::create_symlink("real.png", dir / "link.png");
             return (dir / "link.png").string();
         },
         [&](const fs::path& dir, const std::string& path) {
             writePng(next, path);
             EXPECT_TRUE(fs::is_symlink(path));
             EXPECT_EQ(listing(dir), "link.png\nreal.png\n");
             EXPECT_TRUE(readPng(dir / "real.png").pixels == next.pixels);
         }},
        {"a pipe is written in place", [](const fs::path& dir) { return pipeAt(dir, ""); },
         readThroughThePipe},
        // As /dev/stdout is (to /proc/self/fd/1, a pipe); no device of the machine is named
        // here, which a writer that renamed over it would replace.
        {"a symlink to a pipe is written through, never renamed over",
         [](const fs::path& dir) { return pipeAt(dir, "stdout.png"); }, readThroughThePipe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = fs::temp_directory_path() / "stipple-png-test";
        fs::remove_all(dir);
        fs::create_directories(dir);
        c.check(dir, c.before(dir));
        fs::remove_all(dir);
    }
}

}  // namespace
