// The built stipple.exe's application manifest, read from its resources as Windows reads it
// when it starts the process (resource 1 of type RT_MANIFEST): it declares the program
// DPI-aware per monitor (v2), so that a scaled display does not stretch the scene's pixels.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "wine.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::uint32_t little(const Bytes& file, std::size_t at, int size) {
    if (at + static_cast<std::size_t>(size) > file.size()) {
        throw std::runtime_error("the .exe ends inside one of its own headers");
    }
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = value << 8 | file[at + static_cast<std::size_t>(i)];
    }
    return value;
}

// Where an address of the loaded image (an RVA) lies in the file, by the section table.
std::size_t fileOffset(const Bytes& file, std::size_t sections, int count, std::uint32_t rva) {
    for (int i = 0; i < count; ++i) {
        const std::size_t section = sections + static_cast<std::size_t>(i) * 40;
        const std::uint32_t start = little(file, section + 12, 4);
        const std::uint32_t size = little(file, section + 16, 4);
        if (rva >= start && rva < start + size) {
            return little(file, section + 20, 4) + (rva - start);
        }
    }
    throw std::runtime_error("an address outside every section");
}

// The entries of one resource directory (at `at`, counted from the resource section's start)
// whose numeric ID is `id`: the offsets they point to, a subdirectory's with its top bit set.
std::vector<std::uint32_t> entries(const Bytes& file, std::size_t resources, std::uint32_t at,
                                   std::optional<std::uint32_t> id) {
    const std::size_t directory = resources + at;
    const std::size_t named = little(file, directory + 12, 2);
    const std::size_t numbered = little(file, directory + 14, 2);
    std::vector<std::uint32_t> found;
    for (std::size_t i = named; i < named + numbered; ++i) {
        const std::size_t entry = directory + 16 + i * 8;
        if (!id || little(file, entry, 4) == *id) {
            found.push_back(little(file, entry + 4, 4));
        }
    }
    return found;
}

struct Manifests {
    int count = 0;        // resources of type RT_MANIFEST, whatever their ID
    std::string process;  // the one Windows reads at process start, ID 1
};

Manifests readManifests(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') {
        throw std::runtime_error(path + " is not a Windows program");
    }
    const std::size_t pe = little(file, 0x3c, 4);
    if (little(file, pe, 4) != 0x4550) {  // "PE\0\0"
        throw std::runtime_error(path + " has no PE header");
    }
    const int sectionCount = static_cast<int>(little(file, pe + 6, 2));
    const std::size_t optional = pe + 24;
    if (little(file, optional, 2) != 0x20b) {
        throw std::runtime_error(path + " is not a 64-bit (PE32+) program");
    }
    const std::size_t sections = optional + little(file, pe + 20, 2);
    // Data directory 2 of the PE32+ optional header (8 bytes each, from offset 112): the
    // resources.
    const std::uint32_t resourceRva = little(file, optional + 112 + 16, 4);
    Manifests manifests;
    if (resourceRva == 0) {
        return manifests;
    }
    const std::size_t resources = fileOffset(file, sections, sectionCount, resourceRva);
    constexpr std::uint32_t rtManifest = 24, subdirectory = 0x80000000;
    for (const std::uint32_t type : entries(file, resources, 0, rtManifest)) {
        const auto all = entries(file, resources, type & ~subdirectory, std::nullopt);
        manifests.count += static_cast<int>(all.size());
        for (const std::uint32_t name : entries(file, resources, type & ~subdirectory, 1)) {
            // The first language of resource 1, then its data: an RVA and a size.
            const auto languages = entries(file, resources, name & ~subdirectory, std::nullopt);
            if (languages.empty()) {
                continue;
            }
            const std::size_t data = resources + languages.front();
            const std::size_t text =
                fileOffset(file, sections, sectionCount, little(file, data, 4));
            const std::uint32_t size = little(file, data + 4, 4);
            if (text + size > file.size()) {
                throw std::runtime_error("the manifest runs past the end of the file");
            }
            manifests.process.assign(file.begin() + static_cast<std::ptrdiff_t>(text),
                                     file.begin() + static_cast<std::ptrdiff_t>(text + size));
        }
    }
    return manifests;
}

TEST(Manifest, DeclaresPerMonitorV2DpiAwareness) {
    const Manifests manifests = readManifests(windowsProgramPath());
    // One manifest only: a second (a toolchain's default one, say) would make Windows refuse
    // to start the program, or read the other.
    ASSERT_EQ(manifests.count, 1) << windowsProgramPath();
    ASSERT_FALSE(manifests.process.empty()) << "no manifest of ID 1 in " << windowsProgramPath();
    EXPECT_NE(manifests.process.find("<dpiAwareness "
                                     "xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                                     "WindowsSettings\">PerMonitorV2</dpiAwareness>"),
              std::string::npos)
        << manifests.process;
    // What Windows before 10 1607 reads instead: per monitor (v1).
    EXPECT_NE(manifests.process.find("<dpiAware "
                                     "xmlns=\"http://schemas.microsoft.com/SMI/2005/"
                                     "WindowsSettings\">true/pm</dpiAware>"),
              std::string::npos)
        << manifests.process;
}

}  // namespace
