// A window kept over every other, as a panel, a notification or an on-screen keyboard is: an
// override-redirect window, magenta, that raises itself whenever anything covers it or another
// window is shown. Opened on its own connection and closed by the destructor. It may have a
// border (cyan, a colour the scene never has), or be kept unmapped, as a hidden window a
// program keeps above another is.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class CoveringWindow {
  public:
    struct Look {
        int border = 0;  // its border's width, outside width x height
        bool mapped = true;
    };

    // At (x, y), the border's outer corner, width x height inside the border, on `display`
    // (":N"); shown, unless `look.mapped` is false, before the constructor returns.
    CoveringWindow(const std::string& display, int x, int y, int width, int height,
                   Look look = {0, true});
    ~CoveringWindow();
    CoveringWindow(const CoveringWindow&) = delete;
    CoveringWindow& operator=(const CoveringWindow&) = delete;

    static constexpr const char* title = "covering window";

  private:
    std::atomic<bool> shown_{false}, stop_{false};
    std::thread thread_;
};
