// What the harness tests look at: the space a test runs in (cmake/Tests.cmake's launcher),
// and the processes in it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "process.h"

// Why this test is not in a space of its own (the kernel refused the namespaces, which cmake
// said as it configured, or the test was started without ctest); empty if it is.
std::string whyNotInASpace();

// The tests below need a space of their own around them, to see what a space they start
// leaves: without one, they are skipped, saying why.
#define SKIP_WITHOUT_A_SPACE()                                    \
    if (const std::string why = whyNotInASpace(); !why.empty()) { \
        GTEST_SKIP() << why;                                      \
    }

// A process that runs `arguments` in a space of its own, as ctest runs each test.
ProcessOptions inASpaceOfItsOwn(std::vector<std::string> arguments);

// Every process now in this test's space but the test itself and the space's first process
// (which the launcher keeps): all the test started and has not seen end. Zombies, which have
// ended, are left out.
std::vector<pid_t> othersInThisSpace();

// A process's command line, its arguments joined by spaces.
std::string commandLineOf(pid_t pid);

// The names of the entries of a folder, sorted, joined by spaces.
std::string entriesOf(const std::string& folder);
