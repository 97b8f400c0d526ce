// The user's tools and scripts run as a user runs them (scripts/run --check, scripts/screenshot,
// stipple-look): arguments, environment and a timeout in; status, output, errors and the
// difference image it named out. Every test of a tool runs it through here.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "process.h"

struct ToolRun {
    std::vector<std::string> command;  // the tool or script and its arguments
    std::vector<std::pair<std::string, std::string>> setEnv;  // added or replaced
    std::vector<std::string> unsetEnv;                        // removed
    std::chrono::seconds timeout{60};
    std::string workingDirectory{};  // empty: ours
};

struct ToolResult {
    int status = -1;  // -1: still running at the timeout, and then stopped
    std::string output, errors;
    double seconds = 0;      // from the start to the end
    std::string difference;  // the path after "difference: " on its output, or ""
};

// Starts the run, for runs side by side; finish() waits for it.
std::unique_ptr<Process> startTool(const ToolRun& run);
ToolResult finish(Process& tool, std::chrono::seconds timeout = std::chrono::seconds(60),
                  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now());

// Runs it to its end.
ToolResult runTool(const ToolRun& run);
