// A window kept over every other, as a panel, a notification or an on-screen keyboard is: an
// override-redirect window, magenta, that raises itself whenever anything covers it. Opened
// on its own connection and closed by the destructor.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class CoveringWindow {
  public:
    // Shown at (x, y), width x height, on `display` (":N") before the constructor returns.
    CoveringWindow(const std::string& display, int x, int y, int width, int height);
    ~CoveringWindow();
    CoveringWindow(const CoveringWindow&) = delete;
    CoveringWindow& operator=(const CoveringWindow&) = delete;

    static constexpr const char* title = "covering window";

  private:
    std::atomic<bool> shown_{false}, stop_{false};
    std::thread thread_;
};
