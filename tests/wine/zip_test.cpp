// The Windows ZIP as a user gets it: unpacked into a scratch folder, it holds the .exe, a
// README written for Windows (not the repository's, with its Debian scripts and links), the
// program's source and both licences, and its .exe runs under Wine exactly as the built one
// does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "process.h"
#include "running_program.h"
#include "stipple_window.h"
#include "wine.h"

namespace {

namespace fs = std::filesystem;

fs::path builtZip() {
    for (const auto& entry : fs::directory_iterator(wineRun() + "/zip")) {
        if (entry.path().extension() == ".zip") {
            return entry.path();
        }
    }
    return {};
}

class Zip : public UnderWine {
  protected:
    void SetUp() override {
        UnderWine::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        zip = builtZip();
        ASSERT_FALSE(zip.empty()) << "no .zip in " << wineRun() << "/zip";
        scratch = makeTempDir("stipple-zip");
    }
    void TearDown() override {
        UnderWine::TearDown();
        if (!scratch.empty()) {
            fs::remove_all(scratch);
        }
    }
    fs::path zip;
    fs::path scratch;
};

// Unpacks the ZIP into `scratch`, as a user does: one folder named as the ZIP is.
fs::path unpack(const fs::path& zip, const fs::path& scratch) {
    ProcessOptions options;
    options.executable = windowsTestPaths.cmake;
    options.argv = {"cmake", "-E", "tar", "xf", zip.string()};
    options.workingDirectory = scratch.string();
    Process unpacking(options);
    EXPECT_EQ(unpacking.waitFor(std::chrono::seconds(30)), 0) << unpacking.errors();
    return scratch / zip.stem();
}

// The names in a folder.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

TEST_F(Zip, UnpackedExeShowsTheExactSceneAndEndsCleanly) {
    const fs::path folder = unpack(zip, scratch);
    ASSERT_FALSE(HasFailure());

    // Everything in that one folder.
    for (const char* file : {"stipple.exe", "README.txt", "LICENSE", "freeglut-COPYING"}) {
        EXPECT_TRUE(fs::is_regular_file(folder / file)) << file << " missing from " << zip;
    }
    EXPECT_NE(readFile((folder / "LICENSE").string()).find("MIT License"), std::string::npos);
    EXPECT_NE(readFile((folder / "freeglut-COPYING").string()).find("Pawel W. Olszta"),
              std::string::npos);

    const std::string exe = (folder / "stipple.exe").string();
    StippleWindow program(server, underWine(exe));
    expectCleanRun(program, "wine_zip", cleanEndUnderWine(exe));
}

// The README is the Windows user's: for Windows, with Windows' line ends (Notepad's before
// Windows 10 shows a file without them as one line), and naming only what the folder holds;
// none of the repository's README, whose scripts and links lead nowhere from the ZIP. The
// source beside it is the program's own, every file of src/ but its CMakeLists.txt.
TEST_F(Zip, ReadmeIsForWindowsAndTheSourceIsTheProgramsOwn) {
    const fs::path folder = unpack(zip, scratch);
    ASSERT_FALSE(HasFailure());
    EXPECT_FALSE(fs::exists(folder / "README.md")) << "the repository's README is in " << zip;
    ASSERT_TRUE(fs::is_regular_file(folder / "README.txt")) << "no README.txt in " << zip;
    const std::string readme = readFile((folder / "README.txt").string());

    EXPECT_EQ(readme.rfind("stipple ", 0), 0U) << readme.substr(0, 80);
    EXPECT_NE(readme.substr(0, readme.find('\n')).find("for 64-bit Windows"), std::string::npos)
        << readme.substr(0, 80);
    for (std::string::size_type at = readme.find('\n'); at != std::string::npos;
         at = readme.find('\n', at + 1)) {
        ASSERT_TRUE(at > 0 && readme[at - 1] == '\r') << "a line of README.txt ends in \\n alone, "
                                                      << "at byte " << at;
    }
    for (const char* said : {"stipple.exe", "glPolygonStipple", "DPI", "source\\"}) {
        EXPECT_NE(readme.find(said), std::string::npos) << "README.txt does not say " << said;
    }
    for (const char* repositorys : {"scripts/", "apt-get", "Debian 12", "](", "docs/stipple.png"}) {
        EXPECT_EQ(readme.find(repositorys), std::string::npos)
            << "README.txt says " << repositorys << ", which is the repository's, not the ZIP's";
    }

    // Its list of what the folder holds, one name a line, indented: each one is there, and
    // the folder holds nothing it does not list.
    std::set<std::string> listed;
    std::istringstream lines(readme.substr(readme.find("What is in this folder")));
    std::string line;
    std::getline(lines, line);  // the heading
    std::getline(lines, line);  // its underline
    while (std::getline(lines, line) && line.find("The source") != 0) {
        if (line.rfind("    ", 0) == 0) {
            std::istringstream words(line);
            std::string name;
            words >> name;
            if (!name.empty() && name.back() == '\\') {
                name.pop_back();  // a folder, as Windows writes it
            }
            listed.insert(name);
        }
    }
    EXPECT_EQ(listed, namesIn(folder)) << "README.txt's list against the folder";

    std::set<std::string> program = namesIn(fs::path(windowsTestPaths.source) / "src");
    program.erase("CMakeLists.txt");
    ASSERT_EQ(namesIn(folder / "source"), program) << "source\\ against src/";
    for (const std::string& name : program) {
        EXPECT_EQ(readFile((folder / "source" / name).string()),
                  readFile((fs::path(windowsTestPaths.source) / "src" / name).string()))
            << "source\\" << name << " is not src/" << name;
    }
}

}  // namespace
