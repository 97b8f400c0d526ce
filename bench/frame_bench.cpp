// Frame cost in steady state, offscreen in the same EGL context as the scene tests:
// display() against the least a frame can cost (clearing the buffer), and at two sizes.
// Google Benchmark does the timing; the ratios come out as table rows,
// name|measured|target|verdict, with no target and the verdict "reported".
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "offscreen_context.h"
#include "scene.h"

namespace {

// Times `frame` followed by glFinish, in a context of the benchmark's size with the scene's
// set-up and view in place.
template <typename Frame>
void timeFrames(benchmark::State& state, Frame frame) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    OffscreenContext context(width, height);
    init();
    reshape(width, height);
    for (auto _ : state) {
        frame();
        glFinish();  // display() only flushes; wait until the GL has drawn it all
    }
}

void sceneFrame(benchmark::State& state) {
    timeFrames(state, display);
}

void clearOnly(benchmark::State& state) {
    timeFrames(state, [] { glClear(GL_COLOR_BUFFER_BIT); });
}

BENCHMARK(sceneFrame)->Args({350, 250})->Args({1000, 900})->Unit(benchmark::kMicrosecond);
BENCHMARK(clearOnly)->Args({350, 250})->Unit(benchmark::kMicrosecond);

// Keeps the console output and remembers each benchmark's time per iteration.
class Recorder : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> microseconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            microseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Recorder recorder;
    recorder.SetOutputStream(&std::cerr);  // the details; stdout carries only the table rows
    recorder.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&recorder);
    {
        OffscreenContext context(1, 1);
        std::printf("# GL renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    }
    const double scene = recorder.microseconds["sceneFrame/350/250"];
    const double large = recorder.microseconds["sceneFrame/1000/900"];
    const double clear = recorder.microseconds["clearOnly/350/250"];
    if (scene <= 0 || large <= 0 || clear <= 0) {
        std::fprintf(stderr, "frame_bench: a benchmark did not run\n");
        return 1;
    }
    std::printf(
        "frame: display() vs glClear alone, 350 x 250|%.1f us vs %.1f us: %.2fx|none|reported\n",
        scene, clear, scene / clear);
    std::printf(
        "frame: display() at 1000 x 900 vs 350 x 250|%.1f us vs %.1f us: %.2fx|none|reported\n",
        large, scene, large / scene);
    return 0;
}
