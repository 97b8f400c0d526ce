// Where a test leaves what a person needs to see when it fails: folders and files under the
// build tree's test-output/, kept when the test fails and removed once it has passed, so that
// a green run leaves nothing there to be mistaken for a failure's.
#pragma once

#include <string>

// A fresh folder test-output/NAME, removed when the running test ends without a failure.
std::string testFolder(const std::string& name);

// `path` (a file or a folder) removed when the running test ends without a failure.
void removedIfPassed(const std::string& path);
