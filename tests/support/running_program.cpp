// The shared fixture and checks of the window tests.
#include "running_program.h"

#include "image_compare.h"
#include "reference.h"

void RunningProgram::SetUp() {
    program = std::make_unique<StippleWindow>(server);
    ASSERT_NE(program->window(), None) << "no window titled '" << program->title() << "'";
    ASSERT_TRUE(program->showsScene()) << "the first frame never showed the exact scene";
}

void expectCleanRun(StippleWindow& program, const std::string& name) {
    ASSERT_NE(program.window(), None) << "no window titled '" << program.title() << "'";
    const WindowGeometry geometry = program.geometry();
    EXPECT_EQ(geometry.width, 350);
    EXPECT_EQ(geometry.height, 250);
    Image shown;
    program.showsScene(&shown);
    EXPECT_TRUE(imagesEqual(expectedImage(350, 250), shown, name, Alpha::ignored));
    EXPECT_EQ(program.close(), 0) << "the process should end with status 0 within 2 s";
    EXPECT_EQ(program.process().output(), "");
    EXPECT_EQ(program.process().errors(), "");
}
