/*
 * Runs the viewer as a child process on its own Xvfb server, drives it through a separate X client
 * connection, and judges it from outside by window pictures, a log file and gdb. The constructor
 * brings up server, client and process. PassNotice must then succeed before input or grabs make
 * sense, because it stores the window and client area they use. The free functions read 16 floats
 * out of the live process and measure how far they are from a rotation.
 */
#include "tests/reliability/viewer_session.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "app/view_state.h"
#include "tests/e2e/scenario.h"

namespace reliability {

ViewerSession::ViewerSession(const ViewerOptions& options) : options_(options)
{
    logPath_ = dir_.Path() + "/program.log";
    // The server logs to a file of its own, so program.log holds no server messages when a test
    // counts the lines written after the server's death.
    server_ = std::make_unique<harness::XvfbServer>(options.screenWidth, options.screenHeight, options.glx,
                                                    dir_.Path() + "/xvfb.log");
    x_ = std::make_unique<harness::XClient>(server_->Display());
    // The wrapper's words come first, so valgrind and its flags receive the program as their last
    // argument.
    std::vector<std::string> argv = options.wrapper;
    argv.push_back(options.program);
    std::vector<harness::EnvSetting> env = {{"DISPLAY", server_->Display()}};
    env.insert(env.end(), options.env.begin(), options.env.end());
    process_ = std::make_unique<harness::ChildProcess>(argv, env, logPath_);
}

ViewerSession::~ViewerSession()
{
    // The program goes before the server, so teardown does not make it lose its display while
    // running.
    process_.reset();  // kills the program if it still runs
    x_.reset();
    server_.reset();
}

void ViewerSession::PassNotice()
{
    std::optional<harness::WindowInfo> notice = x_->WaitViewable(e2e::kNoticeCaption, options_.startLimit);
    ASSERT_TRUE(notice) << "no notice\n" << Log();
    ASSERT_TRUE(x_->SendDeleteRequest(notice->id)) << "cannot send the close request to the notice";
    std::optional<harness::WindowInfo> main = x_->WaitViewable(e2e::kWindowTitle, options_.startLimit);
    ASSERT_TRUE(main) << "no main window after the notice\n" << Log();
    // Taken once: later grabs and clicks use this rectangle even if the window moves.
    window_ = main->id;
    client_ = main->rect;
    // The program gives its window the focus when it shows it.
    ASSERT_TRUE(x_->WaitForFocus(window_, options_.startLimit)) << "the main window never took the keyboard focus";
}

// Leaves window_ and client_ untouched, so Key, Press and Grab do not address the box.
void ViewerSession::WaitForBox(const std::string& caption)
{
    std::optional<harness::WindowInfo> box = x_->WaitViewable(caption, options_.startLimit);
    ASSERT_TRUE(box) << "no box \"" << caption << "\"\n" << Log();
    ASSERT_TRUE(x_->WaitForFocus(box->id, options_.startLimit)) << "the box never took the keyboard focus";
}

bool ViewerSession::Click(int x, int y)
{
    bool ok = MoveTo(x, y) && Press();
    // Release stands first so that && cannot skip it: a failed move or press still leaves no
    // button held.
    return Release() && ok;
}

bool ViewerSession::WaitForChange(Millis limit)
{
    harness::Picture first = Grab();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(Millis(100));
        // Compared with the first picture, not the previous one, so slow changes add up.
        if (harness::DifferingPixels(first, Grab()) > 0)
            return true;
    }
    return false;
}

// Compares neighbouring grabs, quiet apart. The deadline is checked only before each sleep, so the
// call can overrun limit by about one quiet period plus a grab.
std::optional<harness::Picture> ViewerSession::WaitUntilStill(Millis limit, Millis quiet)
{
    harness::Picture last = Grab();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(quiet);
        harness::Picture now = Grab();
        if (harness::DifferingPixels(last, now) == 0)
            return now;
        last = now;
    }
    return std::nullopt;
}

bool ViewerSession::Key(unsigned long keysym, bool shift)
{
    return x_->TypeKeyInto(window_, keysym, shift);
}

std::string PtraceRefusal(const std::string& gdbOutput)
{
    for (const char* sign : {"ptrace: Operation not permitted", "Could not attach to process"}) {
        const size_t at = gdbOutput.find(sign);
        if (at == std::string::npos)
            continue;
        const size_t end = gdbOutput.find('\n', at);
        // Without a newline end is npos, and the substring runs to the end of the output.
        return "gdb may not attach to the viewer here (ptrace restricted): " + gdbOutput.substr(at, end - at);
    }
    return std::string();
}

std::optional<std::vector<float>> ReadOrientation(pid_t pid, std::string* gdbOutput)
{
    // By address, so that no debug information is needed: the symbol and the
    // field's offset in the record are enough.
    char command[512];
    // The char* cast makes the offset count bytes. 2>&1 brings gdb's errors into the text that
    // PtraceRefusal searches.
    std::snprintf(command, sizeof command, "gdb -nx -p %d -batch -ex 'x/16fw (char*)&ViewState + %zu' 2>&1 </dev/null",
                  (int)pid, offsetof(ViewStateRecord, orientation));
    FILE* pipe = popen(command, "r");
    if (pipe == nullptr)
        return std::nullopt;
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    pclose(pipe);
    // Handed over before parsing, so the caller can explain a failed read.
    if (gdbOutput)
        *gdbOutput = out;
    // Lines like "0x4c5a60 <ViewState+40>:\t0.8949\t0.4461\t0\t0".
    std::vector<float> values;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("0x", 0) != 0)
            continue;
        size_t colon = line.find(">:");
        if (colon == std::string::npos)
            continue;
        std::istringstream fields(line.substr(colon + 2));
        std::string field;
        while (fields >> field) {
            if (field == "nan(0x400000)" || field.find("nan") != std::string::npos) {
                values.push_back(std::numeric_limits<float>::quiet_NaN());
            } else if (field.find("inf") != std::string::npos) {
                values.push_back(field[0] == '-' ? -INFINITY : INFINITY);
            } else {
                values.push_back(std::strtof(field.c_str(), nullptr));
            }
        }
    }
    // Four lines of four values make 16; a partial read is refused.
    if (values.size() != 16)
        return std::nullopt;
    return values;
}

double RotationDeparture(const std::vector<float>& m)
{
    // This check must come first: fmax ignores a NaN operand, so a NaN matrix would otherwise
    // score 0.
    for (float v : m) {
        if (!std::isfinite(v))
            return INFINITY;
    }
    double worst = 0.0;
    for (int j = 0; j < 3; ++j) {
        // Dot products are symmetric, so k starts at j. A column of length 1.01 gives 1.0201 with
        // itself, a departure of 0.0201.
        for (int k = j; k < 3; ++k) {
            double dot = 0.0;
            for (int i = 0; i < 3; ++i)
                dot += (double)m[4 * j + i] * m[4 * k + i];
            worst = std::fmax(worst, std::fabs(dot - (j == k ? 1.0 : 0.0)));
        }
    }
    return worst;
}

long PixelsOtherThan(const harness::Picture& p, harness::Rgb colour)
{
    long n = 0;
    for (const harness::Rgb& c : p.pixels)
        n += c != colour;
    return n;
}

}  // namespace reliability
