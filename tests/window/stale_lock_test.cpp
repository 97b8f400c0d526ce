// What a killed X server leaves in /tmp, its lock file and socket, is removed at the next
// start, and only that: a lock naming a live server, or one made a moment ago (a server may be
// taking the number over just now), stays.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "process.h"
#include "x_server.h"

namespace {

namespace fs = std::filesystem;

// A PID that no process has: one of ours, ended and reaped.
pid_t deadPid() {
    Process gone({"/bin/true", {"true"}, "", {}, {}, -1});
    gone.waitFor(std::chrono::seconds(5));
    return gone.pid();
}

// A display number with neither lock nor socket on this machine.
int freeNumber(int from) {
    for (int n = from;; ++n) {
        if (!fs::exists(xLockFile(n)) && !fs::exists(xSocketFile(n))) {
            return n;
        }
    }
}

// A lock and a socket for display `n` as an X server makes them, `age` seconds old.
void leaveLock(int n, pid_t owner, int age) {
    const std::string lock = xLockFile(n);
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(owner));
    std::ofstream(lock) << text;
    fs::create_directories(fs::path(xSocketFile(n)).parent_path());
    const std::string socketPath = xSocketFile(n);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << socketPath;
    close(fd);
    const utimbuf then{std::time(nullptr) - age, std::time(nullptr) - age};
    utime(lock.c_str(), &then);
    utime(socketPath.c_str(), &then);
}

TEST(StaleXLocks, OnlyThoseOfServersLongGoneAreRemoved) {
    const struct {
        const char* name;
        bool ownerAlive;
        int age;
        bool removed;
    } cases[] = {
        {"server_killed_a_while_ago", false, 60, true},
        {"server_killed_just_now", false, 0, false},
        {"server_still_running", true, 60, false},
    };
    int n = 6000;
    for (const auto& c : cases) {
        n = freeNumber(n + 1);
        leaveLock(n, c.ownerAlive ? getpid() : deadPid(), c.age);
        removeStaleXLocks();
        const std::string lock = xLockFile(n);
        const std::string socketPath = xSocketFile(n);
        EXPECT_EQ(!fs::exists(lock), c.removed) << c.name << ": " << lock;
        EXPECT_EQ(!fs::exists(socketPath), c.removed) << c.name << ": " << socketPath;
        fs::remove(lock);
        fs::remove(socketPath);
    }
}

}  // namespace
