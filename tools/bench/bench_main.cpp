// quellspan-bench: measures the viewer against the limit of its design on one
// X display (a private Xvfb unless told otherwise), and its Wayland driver on
// a private headless sway at scale 2 and 1, and prints medians.
//
// The variants (tools/bench/variants.h) are alternated round by round so that
// the machine's drift hits each alike. Every variant is also counted from
// outside through the X DAMAGE extension: one report per picture put on the
// window, timed when it reaches us (tools/bench/frame_counter.h).
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/x_display.h"
#include "tools/bench/report.h"
#include "tools/bench/variants.h"

namespace {

using namespace bench;

// The private server's screen, large enough for the viewer's 0.9 of its height.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

void Usage()
{
    printf(
        "usage: quellspan-bench [--trials N] [--seconds S] [--display] [--wine-exe EXE --wineprefix DIR]\n"
        "                       [--program PATH] [--baseline PATH] [--no-wayland] [--verbose]\n"
        "  --baseline    another build of the viewer, run in every round beside the program\n"
        "  --display     use the display in $DISPLAY instead of a private Xvfb %dx%d\n"
        "  --no-wayland  leave out the viewer on a private headless sway (scale 2 and 1)\n",
        kScreenWidth, kScreenHeight);
}

// The options, or exits with the usage.
Options ParseOptions(int argc, char** argv)
{
    Options o;
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        auto value = [&]() -> std::string {
            if (k + 1 >= argc) {
                Usage();
                exit(2);
            }
            return argv[++k];
        };
        if (a == "--trials")
            o.trials = std::max(1, atoi(value().c_str()));
        else if (a == "--seconds")
            o.seconds = atof(value().c_str());
        else if (a == "--display")
            o.ownServer = false;
        else if (a == "--wine-exe")
            o.wineExe = value();
        else if (a == "--wineprefix")
            o.winePrefix = value();
        else if (a == "--program")
            o.program = value();
        else if (a == "--baseline")
            o.baseline = value();
        else if (a == "--no-wayland")
            o.swayScales.clear();
        else if (a == "--verbose")
            o.verbose = true;
        else {
            Usage();
            exit(a == "--help" ? 0 : 2);
        }
    }
    return o;
}

// The rounds: the first program run tells the window's size and visual, which
// the reference loops then use; the frame is recorded for that size. Each
// round runs every variant once, starting one further along the order.
void RunRounds(Context& c, std::vector<ProgramTrial>& program, std::vector<ProgramTrial>& baseline,
               std::vector<Spin>& limit, std::vector<Spin>& floor, std::vector<WineTrial>& wine,
               std::vector<SwayTrial>& sway)
{
    bool withWine = !c.o.wineExe.empty();
    program.push_back(RunProgram(c, c.o.program));
    c.width = program[0].width;
    c.height = program[0].height;
    c.visual = program[0].visual;
    RecordFrame(c);

    std::vector<std::string> order = {"program", "limit", "floor", "wine"};
    if (!c.o.baseline.empty()) {
        order.push_back("baseline");
    }
    for (int scale : c.o.swayScales) {
        order.push_back("sway" + std::to_string(scale));
    }
    for (int round = 0; round < c.o.trials; ++round) {
        for (size_t k = 0; k < order.size(); ++k) {
            const std::string& v = order[(k + (size_t)round) % order.size()];
            if (v == "program" && round != 0) {
                program.push_back(RunProgram(c, c.o.program));
            } else if (v == "baseline") {
                baseline.push_back(RunProgram(c, c.o.baseline));
            } else if (v == "limit") {
                limit.push_back(RunReplay(c, "limit"));
            } else if (v == "floor") {
                floor.push_back(RunReplay(c, "floor"));
            } else if (v == "wine" && withWine) {
                if (auto t = RunWine(c)) {
                    wine.push_back(*t);
                } else {
                    withWine = false;
                }
            } else if (v.rfind("sway", 0) == 0) {
                sway.push_back(RunSway(c, std::stoi(v.substr(4))));
            }
        }
        printf("  round %d: program %.2f, limit %.2f, floor %.2f", round + 1, program.back().spin.msPerFrame,
               limit.back().msPerFrame, floor.back().msPerFrame);
        if (!baseline.empty()) {
            printf(", baseline %.2f", baseline.back().spin.msPerFrame);
        }
        if (!wine.empty() && (int)wine.size() == round + 1) {
            printf(", wine %.2f (outside count)", wine.back().spin.damageMsPerFrame);
        }
        for (size_t k = sway.size() - std::min(sway.size(), c.o.swayScales.size()); k < sway.size(); ++k) {
            printf(", sway scale %d %.2f", sway[k].scale, sway[k].spin.msPerFrame);
        }
        printf(" ms/frame\n");
        fflush(stdout);
    }
}

// The viewer's end after its X server dies, timed over the trials; each
// case on a server of its own. The tests only bound it
// (harness::kExitAfterServerLoss); this is where its speed shows.
void PrintServerLoss(Context& c)
{
    std::vector<double> notice, spinning, still;
    for (int round = 0; round < c.o.trials; ++round) {
        const ServerLossTrial t = RunServerLoss(c);
        notice.push_back(t.noticeMs);
        spinning.push_back(t.spinningMs);
        still.push_back(t.stillMs);
    }
    printf("\nEnd after the X server dies (ms from the kill to the exit, median and range of %d)\n", c.o.trials);
    const std::pair<const char*, std::vector<double>*> rows[] = {
        {"notice shown", &notice}, {"spinning", &spinning}, {"still", &still}};
    for (const auto& [label, samples] : rows) {
        const long ended = std::count_if(samples->begin(), samples->end(), [](double v) { return !std::isnan(v); });
        printf("  %-14s %8.1f   %-14s ended within %lld ms: %ld of %zu\n", label, Median(*samples),
               Range(*samples, "%.1f").c_str(), (long long)harness::kExitAfterServerLoss.count(), ended,
               samples->size());
    }
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    Context c;
    c.o = ParseOptions(argc, argv);
    signal(SIGPIPE, SIG_IGN);
    try {
        harness::TempDir temp("quellspan-bench.");
        c.temp = temp.Path();
        std::unique_ptr<harness::XvfbServer> server;
        if (c.o.ownServer) {
            server = std::make_unique<harness::XvfbServer>(kScreenWidth, kScreenHeight, true, c.Log("xvfb"));
            c.display = server->Display();
        } else {
            const char* d = getenv("DISPLAY");
            if (d == nullptr) {
                Fail("--display given but DISPLAY is not set");
            }
            c.display = d;
        }
        c.x.Open(c.display);
        harness::Rect screen = c.x.client->Screen();

        printf("Quellspan benchmark on %s (%dx%d), %d trials of %.1f s per variant, alternating\n", c.display.c_str(),
               screen.width, screen.height, c.o.trials, c.o.seconds);
        for (int scale : c.o.swayScales) {
            printf("  and on a private headless sway at scale %d (1920x1080 device pixels, Wayland driver)\n", scale);
        }
        fflush(stdout);
        std::vector<ProgramTrial> program, baseline;
        std::vector<Spin> limit, floor;
        std::vector<WineTrial> wine;
        std::vector<SwayTrial> sway;
        RunRounds(c, program, baseline, limit, floor, wine, sway);

        printf("\nWindow %d x %d, visual 0x%lx; frame recorded from DrawFrame; medians of %d trials (range)\n", c.width,
               c.height, c.visual, c.o.trials);
        PrintReport(ReportRows(c, program, baseline, limit, floor, wine, sway));
        PrintServerLoss(c);
        c.x.client.reset();
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    return 0;
}
