// The benchmark's report: a table of rows, each a label and one or more
// cells of samples shown as their median (and, where it says so, their
// range), printed by one loop.
#ifndef QUELLSPAN_TOOLS_BENCH_REPORT_H
#define QUELLSPAN_TOOLS_BENCH_REPORT_H

#include <string>
#include <vector>

#include "tools/bench/variants.h"

namespace bench {

// A median (and range) of samples, named unless it is alone in its row.
struct Cell {
    std::string name;
    std::vector<double> samples;
};

struct Row {
    std::string label;
    std::vector<Cell> cells;
    const char* format = "%.2f";  // for the median and the range
    std::string unit;
    bool range = false;  // show the range of each cell
    std::string note;
};

double Median(std::vector<double> v);
// "lo..hi" of the samples in the format, "-" if there are none.
std::string Range(std::vector<double> v, const char* format);

// The rows of the whole report, from the trials of every variant.
// baseline: the trials of --baseline, empty without it.
std::vector<Row> ReportRows(const Context& c, const std::vector<ProgramTrial>& program,
                            const std::vector<ProgramTrial>& baseline, const std::vector<Spin>& limit,
                            const std::vector<Spin>& floor, const std::vector<WineTrial>& wine,
                            const std::vector<SwayTrial>& sway);
void PrintReport(const std::vector<Row>& rows);

}  // namespace bench

#endif
