/*
 * Runs Orca as a child process through a Python helper script, then learns what it said by running
 * that script again over `orca.log` in the work folder. Each query starts a new run whose output,
 * one JSON string a line, is decoded into utterances. Nothing is cached between queries, so a
 * caller keeps its own place by passing a count of utterances as `from`.
 */
#include "tests/support/orca_session.h"

#include <sstream>
#include <stdexcept>

namespace harness {

namespace {

// How much longer than its own wait a run of the script may take.
constexpr Millis kScriptMargin{10000};

// A JSON string as the script prints it, read back.
std::string Unquoted(const std::string& quoted)
{
    std::string text;
    // Starts at 1 and stops before the last character, which drops the enclosing quotes.
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        char c = quoted[i];
        if (c == '\\' && i + 2 < quoted.size()) {
            char e = quoted[++i];
            if (e == 'u' && i + 4 < quoted.size()) {
                c = static_cast<char>(std::stoi(quoted.substr(i + 1, 4), nullptr, 16));
                i += 4;
            } else {
                c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
            }
        }
        text += c;
    }
    return text;
}

// The utterances the script printed, one a line.
std::vector<std::string> Utterances(const std::string& printed)
{
    std::vector<std::string> said;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);)
        said.push_back(Unquoted(line));
    return said;
}

}  // namespace

OrcaSession::OrcaSession(const std::string& workDir, const std::vector<EnvSetting>& env)
    : workDir_(workDir), log_(workDir + "/orca.log"), env_(env)
{
    // If the wait below throws, `~OrcaSession` does not run, and only the destructor of `orca_` is
    // left to deal with the child.
    orca_ = std::make_unique<ChildProcess>(std::vector<std::string>{QS_PYTHON, QS_ORCA_SESSION, "run", workDir}, env,
                                           workDir + "/orca-run.log");
    // Its first words (an empty phrase is in any utterance).
    if (!WaitToSay({""}, 0, kConditionLimit) || !orca_->Running())
        throw std::runtime_error("Orca said nothing: " + Tail(workDir + "/orca-run.log"));
}

OrcaSession::~OrcaSession()
{
    orca_->Kill();
}

std::vector<std::string> OrcaSession::Said()
{
    return Utterances(Run({QS_PYTHON, QS_ORCA_SESSION, "said", log_}, {}, kScriptMargin, workDir_).out);
}

Polled<std::vector<std::string>> OrcaSession::WaitToSay(const std::vector<std::string>& wanted, size_t from,
                                                        Millis timeout)
{
    std::vector<std::string> argv = {QS_PYTHON, QS_ORCA_SESSION,      "wait",
                                     log_,      std::to_string(from), std::to_string(timeout.count() / 1000.0)};
    argv.insert(argv.end(), wanted.begin(), wanted.end());
    // The script times the wait itself, and the margin lets it finish and print first: 1500 ms
    // goes to it as "1.500000", while `Run` gets 11500 ms.
    RunResult r = Run(argv, {}, timeout + kScriptMargin, workDir_);
    Polled<std::vector<std::string>> said;
    // Filled even when the wait failed, so a failing test can show what was said instead.
    said.last = Utterances(r.out);
    said.held = r.Succeeded();
    return said;
}

std::string OrcaSession::Log()
{
    std::istringstream lines(ReadAll(log_));
    std::string out;
    for (std::string line; std::getline(lines, line);)
        if (line.find("EVENT MANAGER: ") != std::string::npos && line.find(" for ") != std::string::npos)
            out += line.substr(0, 200) + "\n";
    return out + "said:\n" + Listing(Said());
}

std::string Listing(const std::vector<std::string>& said)
{
    std::string out;
    // The quotes make blank or empty utterances visible; an empty list gives an empty string.
    for (const std::string& s : said)
        out += "  \"" + s + "\"\n";
    return out;
}

}  // namespace harness
