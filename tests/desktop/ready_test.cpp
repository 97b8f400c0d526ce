// A desktop is up only when its manager has finished starting. Openbox, for one, names its
// check window (_NET_SUPPORTING_WM_CHECK) before it has read its settings and loaded its theme
// and fonts, and manages nothing until then; on a busy machine that gap can outlast a test's
// wait for a frame. When the desktop says it is up, the manager has set up its desktops
// (_NET_NUMBER_OF_DESKTOPS, which each of them sets just before it starts managing).
#include <gtest/gtest.h>

#include "desktop.h"
#include "on_desktop.h"

namespace {

class Ready : public testing::TestWithParam<DesktopKind> {};

TEST_P(Ready, TheManagerHasFinishedStartingWhenTheDesktopIsUp) {
    Desktop desktop(GetParam());
    EXPECT_NE(managerCheckWindow(desktop.display()), static_cast<Window>(None));
    EXPECT_TRUE(rootHas(desktop.display(), "_NET_NUMBER_OF_DESKTOPS"))
        << desktop.traits().name << " is not done starting";
    if (desktop.traits().outlivesManager) {
        // And again for a manager started in place of one that died, whose settings on the
        // root window are still there.
        desktop.replaceManager();
        EXPECT_TRUE(rootHas(desktop.display(), "_NET_NUMBER_OF_DESKTOPS"))
            << "the second " << desktop.traits().name << " is not done starting";
    }
}

ON_EVERY_DESKTOP(Ready);

}  // namespace
