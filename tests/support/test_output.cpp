// The paths a test asked to have removed once it passes, and the GoogleTest listener that
// removes them at the end of each test.
#include "test_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

class RemovedIfPassed : public testing::EmptyTestEventListener {
  public:
    std::vector<std::string> paths;

    void OnTestEnd(const testing::TestInfo& test) override {
        if (test.result()->Passed()) {
            for (const std::string& path : paths) {
                std::error_code ignored;  // gone already is as good
                std::filesystem::remove_all(path, ignored);
            }
        }
        paths.clear();
    }
};

RemovedIfPassed& listener() {
    // Owned by GoogleTest's list of listeners once appended, for the life of the process.
    static RemovedIfPassed* const registered = [] {
        auto* made = new RemovedIfPassed;
        testing::UnitTest::GetInstance()->listeners().Append(made);
        return made;
    }();
    return *registered;
}

}  // namespace

void removedIfPassed(const std::string& path) {
    listener().paths.push_back(path);
}

std::string testFolder(const std::string& name) {
    std::string folder = STIPPLE_TEST_OUTPUT_DIR "/" + name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    removedIfPassed(folder);
    return folder;
}
