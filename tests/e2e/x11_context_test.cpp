// The native viewer's rendering context on a private Xvfb: a context the X
// server refuses ends the program with the "Error" box and exit code 1, and
// the swap interval is asked of GLX where a swap-control extension is offered.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "tests/e2e/scenario.h"
#include "tests/e2e/x11_driver.h"

namespace e2e {
namespace {

class X11Context : public ::testing::Test {
protected:
    void Start(const std::vector<EnvSetting>& env)
    {
        server_ = std::make_unique<XvfbServer>(1280, 1024, true, dir_.Path() + "/xvfb.log");
        x_ = std::make_unique<XClient>(server_->Display());
        driver_ = std::make_unique<X11Driver>(*x_, QS_PROGRAM, server_->Display(), QS_TEXT_LOGGER, dir_.Path(), env);
    }

    void TearDown() override
    {
        driver_.reset();
        x_.reset();
        server_.reset();
    }

    TempDir dir_{"quellspan-e2e-"};
    std::unique_ptr<XvfbServer> server_;
    std::unique_ptr<XClient> x_;
    std::unique_ptr<X11Driver> driver_;
};

// Xvfb serves only direct-rendering contexts unless started with +iglx; told
// to render indirectly, Mesa asks the server for an indirect context, which
// the server refuses. The window has its pixel format by then, so this is the
// context failure itself, on a real server.
TEST_F(X11Context, ContextRefusedByTheServerShowsErrorBoxAndExitsWithOne)
{
    Start({{"LIBGL_ALWAYS_INDIRECT", std::string("1")}});
    ASSERT_NO_FATAL_FAILURE(ExpectStartFailure(*driver_, Dismissal::kEnter, "wglCreateContext failed"));
}

struct SwapCase {
    const char* name;
    const char* offered;   // extension names the stand-in adds to the display's
    std::string expected;  // the call recorded; DRAWABLE stands for the window
};

void PrintTo(const SwapCase& c, std::ostream* os)
{
    *os << c.name;
}

class SwapInterval : public X11Context, public ::testing::WithParamInterface<SwapCase> {};

// The program asks GLX for interval 1 once, for its window, with its context
// current, through the extension offered (EXT first when both are), and only
// when one is offered. Frames follow one another in every case; the stand-in
// sets no real interval.
TEST_P(SwapInterval, AskedOfTheOfferedExtension)
{
    const std::string log = dir_.Path() + "/swap.log";
    Start({{"LD_PRELOAD", std::string(QS_TEXT_LOGGER) + ":" + QS_SWAP_STAND_IN},
           {"QS_GLX_EXTRA_EXTENSIONS", std::string(GetParam().offered)},
           {"QS_SWAP_LOG", log}});
    Rect client;
    ASSERT_NO_FATAL_FAILURE(PassNotice(*driver_, Dismissal::kEnter, &client));
    ASSERT_NO_FATAL_FAILURE(ExpectSpinningOnDarkBackground(*driver_, client));
    ASSERT_NO_FATAL_FAILURE(TypeEsc(*driver_));
    ASSERT_NO_FATAL_FAILURE(ExpectExitCode(*driver_, 0));

    std::ifstream in(log);
    std::stringstream recorded;
    recorded << in.rdbuf();
    std::string expected = GetParam().expected;
    const std::string placeholder = "DRAWABLE";
    size_t at = expected.find(placeholder);
    if (at != std::string::npos)
        expected.replace(at, placeholder.size(), std::to_string(driver_->MainWindow()));
    EXPECT_EQ(recorded.str(), expected);
}

INSTANTIATE_TEST_SUITE_P(Extensions, SwapInterval,
                         ::testing::Values(SwapCase{"Ext", "GLX_EXT_swap_control", "glXSwapIntervalEXT DRAWABLE 1 1\n"},
                                           SwapCase{"Mesa", "GLX_MESA_swap_control", "glXSwapIntervalMESA 1 1\n"},
                                           SwapCase{"Both", "GLX_MESA_swap_control GLX_EXT_swap_control",
                                                    "glXSwapIntervalEXT DRAWABLE 1 1\n"},
                                           // A longer name that contains one is not the extension.
                                           SwapCase{"LookAlike", "GLX_EXT_swap_control_tear GLX_SGI_swap_control", ""},
                                           SwapCase{"DisplaysOwn", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
