// Running the user's tools for the tests.
#include "tool_run.h"

std::unique_ptr<Process> startTool(const ToolRun& run) {
    ProcessOptions options;
    // A script is run by bash, as its first line asks; a tool is run itself.
    const std::string& first = run.command.front();
    const bool script = first.find("/scripts/") != std::string::npos;
    options.executable = script ? "/bin/bash" : first;
    options.argv = run.command;
    if (script) {
        options.argv.insert(options.argv.begin(), "bash");
    }
    options.setEnv = run.setEnv;
    options.unsetEnv = run.unsetEnv;
    options.workingDirectory = run.workingDirectory;
    return std::make_unique<Process>(options);
}

ToolResult finish(Process& tool, std::chrono::seconds timeout,
                  std::chrono::steady_clock::time_point started) {
    ToolResult result;
    if (const auto status = tool.waitFor(timeout)) {
        result.status = *status;
    } else {
        tool.stop();  // a script ends its X server and the program on the way out
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.output = tool.output();
    result.errors = tool.errors();
    const std::string named = "difference: ";
    if (const auto at = result.output.find(named); at != std::string::npos) {
        const auto from = at + named.size();
        result.difference = result.output.substr(from, result.output.find('\n', from) - from);
    }
    return result;
}

ToolResult runTool(const ToolRun& run) {
    const auto started = std::chrono::steady_clock::now();
    const std::unique_ptr<Process> tool = startTool(run);
    return finish(*tool, run.timeout, started);
}
