/*
 * Turns the trials of every variant into a table and prints it. ReportRows collects each
 * measurement as a list of samples, one per trial, and forms ratios trial by trial; nothing is
 * reduced there. PrintReport then walks the rows and reduces each cell through Median and Range. A
 * NaN sample stands for a missing measurement: it may pass through divisions and copies, and is
 * dropped only when the median or range is taken. Trials are matched by their index, so each
 * vector must hold its trials in the order of the rounds.
 */
#include "tools/bench/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>

namespace bench {
namespace {

// Maps f over the trials and keeps their order, which the pairing by round relies on. The result
// of f must convert to double.
template <typename T, typename F>
std::vector<double> Pick(const std::vector<T>& v, F f)
{
    std::vector<double> out;
    for (const T& t : v) {
        out.push_back(f(t));
    }
    return out;
}

// Works on its own copy, so the caller's samples keep their NaNs and their positions. remove_if
// only moves the kept values forward; erase then cuts the leftover tail.
std::vector<double> WithoutNan(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double d) { return std::isnan(d); }), v.end());
    return v;
}

// The format must consume exactly one double, as "%.2f" does. snprintf cuts longer output to 63
// characters and still terminates it.
std::string Format(const char* format, double value)
{
    char buffer[64];
    snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

// NaNs have to go before the sort, because they break the ordering std::sort requires. For {4,
// NaN, 1, 3, 2} the four values left sort to 1, 2, 3, 4 and the result is (2 + 3) / 2 = 2.5; for
// {9, 1, 5} it is 5. With no sample left the result is NaN, which prints as "nan".
double Median(std::vector<double> v)
{
    v = WithoutNan(v);
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Range(std::vector<double> v, const char* format)
{
    v = WithoutNan(v);
    if (v.empty()) {
        return "-";
    }
    // Both are iterators into the local copy v, so they are formatted before it goes away. A
    // single sample gives equal ends, such as "5.00..5.00".
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return Format(format, *lo) + ".." + Format(format, *hi);
}

std::vector<Row> ReportRows(const Context& c, const std::vector<ProgramTrial>& program,
                            const std::vector<ProgramTrial>& baseline, const std::vector<Spin>& limit,
                            const std::vector<Spin>& floor, const std::vector<WineTrial>& wine,
                            const std::vector<SwayTrial>& sway)
{
    using Field = double Spin::*;
    using TrialField = double ProgramTrial::*;
    // These helpers take a pointer to member, so one lambda serves every field: prog reads a field
    // of the trial itself, progSpin one of the Spin inside it.
    auto prog = [&](TrialField field) { return Pick(program, [&](const ProgramTrial& t) { return t.*field; }); };
    auto progSpin = [&](Field field) { return Pick(program, [&](const ProgramTrial& t) { return t.spin.*field; }); };
    auto spins = [](const std::vector<Spin>& v, Field field) {
        return Pick(v, [&](const Spin& s) { return s.*field; });
    };
    auto wineSpin = [&](Field field) { return Pick(wine, [&](const WineTrial& t) { return t.spin.*field; }); };
    // Program, limit and floor side by side, and Wine where it ran.
    auto variants = [&](Field field, bool withWine) {
        std::vector<Cell> cells = {
            {"program", progSpin(field)}, {"limit", spins(limit, field)}, {"floor", spins(floor, field)}};
        // Without Wine trials the cell is left out altogether, since an empty one would print as
        // "nan".
        if (withWine && !wine.empty()) {
            cells.push_back({"Wine", wineSpin(field)});
        }
        return cells;
    };

    // Ratios pair the trials of the same round.
    std::vector<double> toLimit, toFloor, wineToProgram;
    // Stops at the shortest of the three lists, so a round counts only if program, limit and floor
    // all have a trial for it. Dividing within a round keeps drift between rounds out of the
    // ratio: 10.2 ms against 10.0 ms gives 1.02, whatever the other rounds measured.
    for (size_t r = 0; r < program.size() && r < limit.size() && r < floor.size(); ++r) {
        toLimit.push_back(program[r].spin.msPerFrame / limit[r].msPerFrame);
        toFloor.push_back(program[r].spin.msPerFrame / floor[r].msPerFrame);
        // Wine may have fewer trials than the others. Both sides use the DAMAGE figure, so the two
        // are measured in the same way; 20 ms under Wine against 10 ms gives 2.
        if (r < wine.size()) {
            wineToProgram.push_back(wine[r].spin.damageMsPerFrame / program[r].spin.damageMsPerFrame);
        }
    }

    // The sway trials of each scale, in the order of the rounds, with their
    // ratio to the Xvfb trial of the same round.
    std::vector<Cell> swayFps, swayRatio, swayCpu, swayCompositorCpu, swaySwap;
    // Kept apart until the rows above them have been added. The cell lists beside it grow
    // together, one cell per scale that has trials, so they share one order.
    std::vector<Row> swayRows;
    for (int scale : c.o.swayScales) {
        std::vector<SwayTrial> trials;
        std::copy_if(sway.begin(), sway.end(), std::back_inserter(trials),
                     [scale](const SwayTrial& t) { return t.scale == scale; });
        // A scale that was asked for but has no trials adds no row and no cells. This also makes
        // trials.front() below valid.
        if (trials.empty()) {
            continue;
        }
        const std::string name = "sway scale " + std::to_string(scale);
        auto swaySpin = [&](Field field) { return Pick(trials, [&](const SwayTrial& t) { return t.spin.*field; }); };
        std::vector<double> ratio;
        // r counts within this scale's trials, not within the whole sway list, so it lines up with
        // the program's trial of the same round.
        for (size_t r = 0; r < trials.size() && r < program.size(); ++r) {
            ratio.push_back(trials[r].spin.msPerFrame / program[r].spin.msPerFrame);
        }
        // The sizes in the note come from this trial alone and stand for all trials of the scale.
        const SwayTrial& first = trials.front();
        swayRows.push_back({"program on sway, scale " + std::to_string(scale),
                            {{"", swaySpin(&Spin::msPerFrame)}},
                            "%.2f",
                            "ms/frame",
                            true,
                            "Wayland driver, xdg_shell; frames " + std::to_string(first.deviceWidth) + " x " +
                                std::to_string(first.deviceHeight) + " device pixels, window " +
                                std::to_string(first.logicalWidth) + " x " + std::to_string(first.logicalHeight) +
                                " logical"});
        // Each sample is converted before the median is taken. With an even count this can differ
        // from inverting the median time: 10 and 20 ms give 100 and 50 frames/s, median 75, while
        // 1000 / 15 is 66.7.
        swayFps.push_back({name, Pick(trials, [](const SwayTrial& t) { return 1000.0 / t.spin.msPerFrame; })});
        swayRatio.push_back({name, ratio});
        swayCpu.push_back({name, swaySpin(&Spin::cpuMsPerFrame)});
        swayCompositorCpu.push_back({name, swaySpin(&Spin::compositorCpuMsPerFrame)});
        swaySwap.push_back({name, swaySpin(&Spin::swapMs)});
    }

    // Name k labels callsPerFrame[k], so the order here must match the order of that vector. Each
    // index needs a name: a missing one would be a null pointer, from which no std::string can be
    // built.
    static const char* kCallNames[kCountedCalls] = {"XSync",      "XFlush",       "XPending", "XEventsQueued",
                                                    "XNextEvent", "XGetGeometry", "glFinish", "glFlush"};
    std::vector<Cell> calls;
    for (int k = 0; k < kCountedCalls; ++k) {
        // A trial without counts yields NaN and drops out of the median; a zero would wrongly say
        // that the call was never made.
        calls.push_back({kCallNames[k], Pick(program, [k](const ProgramTrial& t) {
                             return t.spin.callsPerFrame.empty() ? NAN : t.spin.callsPerFrame[(size_t)k];
                         })});
    }

    std::vector<Row> rows;
    rows.push_back({"program, spinning", {{"", progSpin(&Spin::msPerFrame)}}, "%.2f", "ms/frame", true, ""});
    rows.push_back(
        {"limit, recorded frame replayed", {{"", spins(limit, &Spin::msPerFrame)}}, "%.2f", "ms/frame", true, ""});
    rows.push_back({"floor, clear and swap", {{"", spins(floor, &Spin::msPerFrame)}}, "%.2f", "ms/frame", true, ""});
    // The check also guards wine[0], whose size stands for all the Wine trials in the note.
    if (!wine.empty()) {
        rows.push_back({"Windows build under Wine",
                        {{"", wineSpin(&Spin::damageMsPerFrame)}},
                        "%.2f",
                        "ms/frame",
                        true,
                        "drawn area " + std::to_string(wine[0].width) + " x " + std::to_string(wine[0].height)});
    }
    rows.insert(rows.end(), swayRows.begin(), swayRows.end());
    // Empty when no scale had a trial, and then the whole sway block is skipped.
    if (!swayFps.empty()) {
        std::vector<Cell> fps = {
            {"Xvfb", Pick(program, [](const ProgramTrial& t) { return 1000.0 / t.spin.msPerFrame; })}};
        fps.insert(fps.end(), swayFps.begin(), swayFps.end());
        rows.push_back({"frames per second, Xvfb against sway", fps, "%.1f", "frames/s", true, ""});
        rows.push_back({"ratio sway / Xvfb (ms/frame)", swayRatio, "%.2f", "", true,
                        "trials of the same round; > 1: faster on Xvfb"});
        rows.push_back({"on sway: CPU per frame (all threads)", swayCpu, "%.2f", "ms", false, ""});
        rows.push_back({"  sway's own CPU per frame", swayCompositorCpu, "%.2f", "ms", false, "pixman renderer"});
        rows.push_back({"on sway: time inside eglSwapBuffers", swaySwap, "%.2f", "ms/frame", false, ""});
    }
    // Wine is left out here because its DAMAGE figure already has a row of its own above.
    rows.push_back(
        {"counted from outside (DAMAGE)", variants(&Spin::damageMsPerFrame, false), "%.2f", "ms/frame", false, ""});
    rows.push_back({"CPU per frame (all threads)", variants(&Spin::cpuMsPerFrame, true), "%.2f", "ms", false, ""});
    rows.push_back({"time inside glXSwapBuffers", variants(&Spin::swapMs, false), "%.2f", "ms/frame", false, ""});
    rows.push_back({"program's calls per frame", calls, "%.2f", "", false, ""});
    rows.push_back({"ratio program / limit", {{"", toLimit}}, "%.3f", "", true, "target <= 1.03"});
    rows.push_back({"ratio program / floor", {{"", toFloor}}, "%.2f", "", true, ""});
    if (!baseline.empty()) {
        // Paired by round, as the other ratios.
        std::vector<double> toBaseline;
        // Uses the shorter of the two lists, independently of how many limit and floor trials
        // there are.
        for (size_t r = 0; r < program.size() && r < baseline.size(); ++r) {
            toBaseline.push_back(program[r].spin.msPerFrame / baseline[r].spin.msPerFrame);
        }
        rows.push_back({"baseline build, spinning",
                        {{"", Pick(baseline, [](const ProgramTrial& t) { return t.spin.msPerFrame; })}},
                        "%.2f",
                        "ms/frame",
                        true,
                        c.o.baseline});
        rows.push_back({"ratio program / baseline", {{"", toBaseline}}, "%.3f", "", true, ""});
    }
    if (!wineToProgram.empty()) {
        rows.push_back({"ratio Wine / program",
                        {{"", wineToProgram}},
                        "%.2f",
                        "",
                        true,
                        "both counted from outside; > 1: native faster"});
    }
    rows.push_back({"start-up: process start to notice on screen",
                    {{"", prog(&ProgramTrial::noticeShownMs)}},
                    "%.1f",
                    "ms",
                    true,
                    ""});
    rows.push_back({"start-up: notice dismissed to first frame",
                    {{"", prog(&ProgramTrial::firstFrameMs)}},
                    "%.1f",
                    "ms",
                    true,
                    "after " + Format("%.0f", kNoticeReadingMs) + " ms of reading; target < 100"});
    // "ended" repeats the field of the row above, so the steps finish at that figure. Each cell
    // has its own median, so the difference between two cells need not equal the median duration
    // of that step.
    rows.push_back({"  after the notice",
                    {{"GL driver loaded", prog(&ProgramTrial::driverMs)},
                     {"context created", prog(&ProgramTrial::contextMs)},
                     {"made current", prog(&ProgramTrial::currentMs)},
                     {"window mapped", prog(&ProgramTrial::mappedMs)},
                     {"first swap begun", prog(&ProgramTrial::swapBeginMs)},
                     {"ended", prog(&ProgramTrial::firstFrameMs)},
                     {"the first swap alone", prog(&ProgramTrial::firstSwapMs)}},
                    "%.1f",
                    "ms",
                    false,
                    ""});
    rows.push_back({"  process start to first frame",
                    {{"limit", spins(limit, &Spin::firstFrameMs)},
                     {"its first swap", spins(limit, &Spin::firstSwapMs)},
                     {"floor", spins(floor, &Spin::firstFrameMs)},
                     {"its first swap", spins(floor, &Spin::firstSwapMs)}},
                    "%.1f",
                    "ms",
                    false,
                    "for comparison"});
    // prog returns a fresh vector, so scaling it in place leaves the trials alone. 204800 KB
    // becomes 200.0 MB.
    std::vector<double> peakMb = prog(&ProgramTrial::peakRssKb);
    for (double& v : peakMb) {
        v /= 1024.0;
    }
    rows.push_back({"peak resident memory", {{"", peakMb}}, "%.1f", "MB", true, ""});
    rows.push_back({"while still (after click and release)",
                    {{"CPU ms per s", prog(&ProgramTrial::stillCpuMsPerS)},
                     {"frames in " + Format("%.1f", c.o.stillSeconds) + " s", prog(&ProgramTrial::stillFrames)}},
                    "%.3f",
                    "",
                    true,
                    ""});
    // The range matters here: codes 0, 0 and 1 have the median 0, and only "0..1" shows the trial
    // that differed.
    rows.push_back({"exit code after Esc",
                    {{"", Pick(program, [](const ProgramTrial& t) { return (double)t.exitCode; })}},
                    "%.0f",
                    "",
                    true,
                    ""});
    return rows;
}

void PrintReport(const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        std::string line = "  " + row.label + ":";
        // Pads short labels to 40 columns so that the values line up. The max keeps resize from
        // cutting longer labels, which push their values to the right instead.
        line.resize(std::max<size_t>(line.size(), 40), ' ');
        for (size_t k = 0; k < row.cells.size(); ++k) {
            const Cell& cell = row.cells[k];
            line += k == 0 ? " " : ", ";
            if (!cell.name.empty()) {
                line += cell.name + " ";
            }
            line += Format(row.format, Median(cell.samples));
            if (row.range) {
                line += " (" + Range(cell.samples, row.format) + ")";
            }
        }
        if (!row.unit.empty()) {
            line += " " + row.unit;
        }
        if (!row.note.empty()) {
            line += "  (" + row.note + ")";
        }
        printf("%s\n", line.c_str());
    }
}

}  // namespace bench
