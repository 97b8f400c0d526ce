// The offscreen context itself: when the last one ends, the GL's worker threads end with it,
// so nothing of the driver still runs when the process exits (where LeakSanitizer stops every
// thread and scans what it reaches), and a later context still works.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>

#include "image_compare.h"
#include "offscreen_context.h"
#include "reference.h"
#include "scene.h"

namespace {

// The threads of this process, from /proc.
int threadCount() {
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return -1;
    }
    while (const dirent* entry = readdir(tasks)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(tasks);
    return count;
}

TEST(OffscreenContext, EndsTheDriversThreadsAndCanBeMadeAgain) {
    const int before = threadCount();
    for (const char* round : {"first", "second"}) {
        {
            OffscreenContext context(sceneWidth, sceneHeight);
            init();
            reshape(sceneWidth, sceneHeight);
            display();
            EXPECT_TRUE(imagesEqual(expectedImage(sceneWidth, sceneHeight), context.read(),
                                    std::string("context_") + round));
        }
        EXPECT_EQ(threadCount(), before)
            << "threads left running after the " << round << " context ended";
    }
}

}  // namespace
