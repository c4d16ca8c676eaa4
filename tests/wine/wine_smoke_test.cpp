// The Windows build of the viewer under Wine on a private Xvfb: the same
// scenario as the native end-to-end tests, driven through the Win32 probe.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>

#include "tests/e2e/scenario.h"
#include "tests/wine/wine_driver.h"

namespace e2e {
namespace {

class WineProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const auto start = std::chrono::steady_clock::now();
        prefix_ = new WinePrefix();  // on failure, SetUp reports the missing prefix
        const auto ms = std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start).count();
        std::cout << "Wine prefix created in " << ms << " ms\n";
    }

    static void TearDownTestSuite()
    {
        delete prefix_;
        prefix_ = nullptr;
    }

    void SetUp() override { ASSERT_NE(prefix_, nullptr) << "no Wine prefix"; }

    void Start(bool glx)
    {
        server_ = std::make_unique<XvfbServer>(1920, 1080, glx, prefix_->ScratchDir() + "/xvfb.log");
        x_ = std::make_unique<XClient>(server_->Display());
        driver_ = std::make_unique<WineDriver>(*x_, *prefix_, server_->Display(), QS_WINDOWS_EXE, QS_WINE_PROBE);
    }

    void TearDown() override
    {
        driver_.reset();
        // Wine's processes hold the display open; they go before the server.
        if (prefix_ != nullptr)
            prefix_->KillServer();
        x_.reset();
        server_.reset();
    }

    static WinePrefix* prefix_;
    std::unique_ptr<XvfbServer> server_;
    std::unique_ptr<XClient> x_;
    std::unique_ptr<WineDriver> driver_;
};

WinePrefix* WineProgram::prefix_ = nullptr;

// The notice, then the window with the spinning figure on the dark
// background; fog on f; the trackball; Esc ends with exit code 0. Wine took
// the program's manifest (DPI awareness, Common Controls 6) without complaint.
TEST_F(WineProgram, Session)
{
    Start(true);
    Rect client;
    ASSERT_NO_FATAL_FAILURE(PassNotice(*driver_, Dismissal::kOkButton, &client));
    ASSERT_NO_FATAL_FAILURE(ExpectSpinningOnDarkBackground(*driver_, client));
    ASSERT_NO_FATAL_FAILURE(ExpectFogToggles(*driver_, client));
    ASSERT_NO_FATAL_FAILURE(StopSpinWithClick(*driver_, client));
    ASSERT_NO_FATAL_FAILURE(ExpectDragTurnsThenStill(*driver_, client));
    ASSERT_NO_FATAL_FAILURE(TypeEsc(*driver_));
    ASSERT_NO_FATAL_FAILURE(ExpectExitCode(*driver_, 0));
    EXPECT_EQ(driver_->Log().find("actctx"), std::string::npos) << "Wine could not use the manifest\n"
                                                                << driver_->Log();
}

// The system's message box and window are what a screen reader reads, with
// nothing of the program's: Active Accessibility names the box by its
// caption and finds its text and its OK button, and names the window by its
// title. NOTE: its client object takes an '&' in a window's text for a
// mnemonic's marker and leaves it out, as it does for every control.
TEST_F(WineProgram, ScreenReadersFindTheBoxAndTheWindow)
{
    Start(true);
    ASSERT_TRUE(driver_->WaitForBox(kNoticeCaption, kStartLimit)) << "no notice\n" << driver_->Log();
    const std::string box = driver_->Accessible(kNoticeCaption);
    EXPECT_EQ(box.rfind(std::string("client \"") + kNoticeCaption + "\"\n", 0), 0u) << box;
    EXPECT_NE(box.find(std::string("  client \"") + kNoticeText + "\"\n"), std::string::npos) << box;
    EXPECT_NE(box.find("  client \"OK\"\n"), std::string::npos) << box;
    ASSERT_TRUE(driver_->DismissBox(kNoticeCaption, Dismissal::kOkButton)) << driver_->Log();
    ASSERT_TRUE(driver_->WaitForWindow(kWindowTitle, kStartLimit)) << driver_->Log();
    EXPECT_EQ(driver_->Accessible(kWindowTitle), "client \"VARNIS  OSTREL - Quellspan\"\n");
    ASSERT_NO_FATAL_FAILURE(TypeEsc(*driver_));
    ASSERT_NO_FATAL_FAILURE(ExpectExitCode(*driver_, 0));
}

// Without GLX on the display Wine offers no pixel format: the error box,
// then exit code 1.
TEST_F(WineProgram, NoGlxShowsErrorBox)
{
    Start(false);
    ASSERT_NO_FATAL_FAILURE(ExpectPixelFormatFailure(*driver_, Dismissal::kOkButton));
}

}  // namespace
}  // namespace e2e
