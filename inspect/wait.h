// Waiting for something that is seen only by looking again: a window mapped, a file written,
// a process gone.
#pragma once

#include <chrono>
#include <functional>

// Calls `done` until it returns true, `every` apart, for up to `timeout`; true if it did.
// It is called at least once, and once more at the deadline.
bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done,
               std::chrono::milliseconds every = std::chrono::milliseconds(10));
