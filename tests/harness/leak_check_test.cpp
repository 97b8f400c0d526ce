// The sanitizers' tree's leak check survives a library's thread-local block that begins 16
// bytes into a page, which GCC 12's runtime misreads (docs/testing.md, "The sanitizer run"):
// its tracer died scanning a range that is not there. Where LLVM's block lands depends on every
// allocation before it; here a block of the test's own library is put there on purpose.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr std::uintptr_t pageSize = 4096;
// Where the runtime looks for glibc 2.19's header: its size into a page.
constexpr std::uintptr_t misreadOffset = 16;

using BlockOf = char* (*)();

std::uintptr_t address(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);
}

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool tried = false;
    bool placed = false;
    bool open = false;
};

// In a thread of its own, whose heap cache starts afresh: allocations of the block's size,
// held, until the next one would begin 16 bytes into a page; then the thread's first use of
// the block, which glibc allocates next. If the block is there, the thread waits, alive, until
// the gate opens, so that the leak check finds it.
void placeBlock(BlockOf blockOf, Gate& gate) {
    std::vector<void*> held;
    held.reserve(4096);
    held.push_back(std::malloc(24));
    while (held.size() < held.capacity()) {
        held.push_back(std::malloc(24));
        const std::uintptr_t last = address(held.back());
        const std::uintptr_t next = last + (last - address(held[held.size() - 2]));
        if (next % pageSize == misreadOffset) {
            break;
        }
    }
    const bool placed = address(blockOf()) % pageSize == misreadOffset;
    {
        std::unique_lock lock(gate.mutex);
        gate.tried = true;
        gate.placed = placed;
        gate.changed.notify_all();
        gate.changed.wait(lock, [&] { return !placed || gate.open; });
    }
    for (void* chunk : held) {
        std::free(chunk);
    }
}

TEST(LeakCheck, SurvivesAThreadLocalBlockSixteenBytesIntoAPage) {
    // Built beside this program (tests/harness/CMakeLists.txt).
    const std::filesystem::path path =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libthread_local_module.so";
    void* module = dlopen(path.c_str(), RTLD_NOW);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto blockOf = reinterpret_cast<BlockOf>(dlsym(module, "threadLocalBlock"));
    ASSERT_NE(blockOf, nullptr) << dlerror();

    Gate gate;
    std::thread thread;
    int threads = 0;
    while (!gate.placed && threads < 64) {
        if (thread.joinable()) {
            thread.join();
        }
        gate.tried = false;
        thread = std::thread(placeBlock, blockOf, std::ref(gate));
        ++threads;
        std::unique_lock lock(gate.mutex);
        gate.changed.wait(lock, [&] { return gate.tried; });
    }
    if (gate.placed) {
        // The check LeakSanitizer makes at exit, made now, while that thread runs.
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
    } else {
        ADD_FAILURE() << "no block began " << misreadOffset << " bytes into a page in " << threads
                      << " threads: the heap no longer hands out chunks in order";
    }
    {
        const std::lock_guard lock(gate.mutex);
        gate.open = true;
    }
    gate.changed.notify_all();
    thread.join();
}

}  // namespace
