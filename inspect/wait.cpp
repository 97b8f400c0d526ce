/*
 * Polls a condition on the calling thread against a steady-clock deadline, which wall-clock
 * changes cannot move.
 */
#include "wait.h"

#include <algorithm>
#include <thread>

bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done,
               std::chrono::milliseconds every) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        // Tested only after `done` fails, so a success seen late still counts.
        if (now >= deadline) {
            return false;
        }
        // With 3 ms left and a 10 ms step, this asks for 3 ms.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(every, deadline - now));
    }
    return true;
}
