// fuzz_main.cpp: ldlfuzz, a driver that feeds every module, through the
// loader, random mutations of valid arguments (records the modules produced
// themselves, matrices, right-hand sides, controls) and corrupt sparse
// arrays, and reports what went wrong.
//
//   ldlfuzz [--cases N] [--first I] [--seed S] [--timeout SEC] [--module NAME] [--verbose]
//
// Case i is fully determined by (S, i).  The cases run in a child process;
// a child that dies (a crash, or a sanitizer report in a sanitizer build)
// or outlives the per-case timeout is recorded as a finding for the case
// it was running, and a new child carries on with the next case.  Inside a
// case the driver checks, for every call the module accepts, the result
// against a reference computed here (permutations, the symbolic factor by
// dense elimination, L*D*L', triangular solves, residuals of the
// indefinite solve), and that the call released every block and array.
// Findings are printed one per line; the exit status is 1 when there are
// any.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fuzz.h"

namespace ldlfuzz {
namespace {

// The modules in the order cases are dealt out (case i runs module i mod 8).
const std::vector<std::pair<std::string, std::function<void(Runner&)>>>& cases() {
    static const std::vector<std::pair<std::string, std::function<void(Runner&)>>> all = {
        {"permfill", casePermfill},
        {"structplan", caseStructplan},
        {"numfactor", caseNumfactor},
        {"lsweep", [](Runner& R) { caseSweep(R, true); }},
        {"ltsweep", [](Runner& R) { caseSweep(R, false); }},
        {"ldlanalyse", caseAnalyse},
        {"ldlnumeric", caseNumeric},
        {"ldlsubst", caseSubst},
    };
    return all;
}

// ---- Driver -------------------------------------------------------------

struct Options {
    long cases = 2000;
    long first = 0;  // first case index (to rerun one finding)
    unsigned long long seed = 1;
    int timeout = 10;
    std::string module;
    bool verbose = false;
};

// Runs cases [from, count) of the selected modules, writing to fd one line
// per case: "B i" before it, "E i kind|finding" after.
[[noreturn]] void child(const Options& o, long from, int fd) {
    const auto& all = cases();
    std::FILE* pipe = fdopen(fd, "w");
    for (long i = from; i < o.cases; ++i) {
        std::size_t which = static_cast<std::size_t>(i) % all.size();
        if (!o.module.empty()) {
            which = 0;
            while (which < all.size() && all[which].first != o.module) ++which;
            if (which == all.size()) std::_Exit(3);
        }
        std::fprintf(pipe, "B %ld\n", i);
        std::fflush(pipe);
        alarm(static_cast<unsigned>(o.timeout));
        Runner R{Rng(o.seed * 0x9E3779B97F4A7C15ULL + static_cast<unsigned long long>(i)), Outcome(), ""};
        all[which].second(R);
        alarm(0);
        const char kind = R.out.kind == Outcome::Refused ? 'R' : (R.out.kind == Outcome::Accepted ? 'A' : 'C');
        std::string f = R.out.finding;
        for (char& c : f)
            if (c == '\n') c = ' ';
        std::fprintf(pipe, "E %ld %c %s|%s|%s\n", i, kind, all[which].first.c_str(), R.mutations.c_str(), f.c_str());
        std::fflush(pipe);
    }
    std::fclose(pipe);
    std::exit(0);  // exit (not _Exit): a leak checker runs at exit
}
// The options of the command line; exits with status 2 on a bad one.
Options parseOptions(int argc, char** argv) {
    Options o;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        auto next = [&]() -> std::string {
            if (a + 1 >= argc) {
                std::fprintf(stderr, "ldlfuzz: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++a];
        };
        if (arg == "--cases") o.cases = std::stol(next());
        else if (arg == "--seed") o.seed = std::stoull(next());
        else if (arg == "--first") o.first = std::stol(next());
        else if (arg == "--timeout") o.timeout = std::stoi(next());
        else if (arg == "--module") o.module = next();
        else if (arg == "--verbose") o.verbose = true;
        else {
            std::fprintf(stderr, "usage: ldlfuzz [--cases N] [--first I] [--seed S] [--timeout SEC] [--module NAME] [--verbose]\n");
            std::exit(2);
        }
    }
    return o;
}

// What the cases came to: per module the counts of each outcome, and the
// findings in the order they were met.
struct Tally {
    std::map<std::string, long> refused, accepted, checked;
    std::vector<std::string> findings;
    long done = 0;
};

// Reads a child's "B i" / "E i kind module|mutations|finding" lines into t;
// returns the case still running when the pipe closed (-1: none) and sets
// next past the last case finished.
long readChild(std::FILE* in, const Options& o, Tally& t, long& next) {
    long running = -1;
    char line[4096];
    while (std::fgets(line, sizeof line, in)) {
        long i = 0;
        char kind = 0;
        if (std::sscanf(line, "B %ld", &i) == 1 && line[0] == 'B') {
            running = i;
            continue;
        }
        if (line[0] != 'E' || std::sscanf(line, "E %ld %c", &i, &kind) != 2) continue;
        running = -1;
        next = i + 1;
        ++t.done;
        std::string rest = line;
        rest = rest.substr(rest.find(kind, 2) + 2);
        if (!rest.empty() && rest.back() == '\n') rest.pop_back();
        const std::string module = rest.substr(0, rest.find('|'));
        const std::string tail = rest.substr(rest.find('|') + 1);
        const std::string muts = tail.substr(0, tail.find('|'));
        const std::string finding = tail.substr(tail.find('|') + 1);
        (kind == 'R' ? t.refused : (kind == 'A' ? t.accepted : t.checked))[module] += 1;
        if (!finding.empty())
            t.findings.push_back("case " + std::to_string(i) + " (" + module + ", mutated " + muts + "): " + finding);
        else if (o.verbose)
            std::printf("case %ld %s %c %s\n", i, module.c_str(), kind, muts.c_str());
    }
    return running;
}

// Runs the cases in child processes, a new child after each one that dies
// or hangs (the case it was running becomes a finding).  Returns false when
// a pipe or a process cannot be made.
bool runCases(const Options& o, Tally& t) {
    long next = o.first;
    while (next < o.cases) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            close(fds[0]);
            child(o, next, fds[1]);
        }
        close(fds[1]);
        std::FILE* in = fdopen(fds[0], "r");
        const long running = readChild(in, o, t, next);
        std::fclose(in);
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && running < 0) break;
        const std::string how = WIFSIGNALED(status)
                                    ? (WTERMSIG(status) == SIGALRM ? std::string("hang (over the timeout)")
                                                                   : "crash (signal " + std::to_string(WTERMSIG(status)) + ")")
                                    : "process ended with status " + std::to_string(WEXITSTATUS(status)) +
                                          " (sanitizer report or leak)";
        if (running >= 0) {
            t.findings.push_back("case " + std::to_string(running) + ": " + how);
            next = running + 1;
            ++t.done;
        } else {
            t.findings.push_back("after case " + std::to_string(next - 1) + ": " + how);
            break;
        }
    }
    return true;
}

// The report: the counts per module and in total, then the findings.
void report(const Options& o, Tally& t) {
    long nr = 0, na = 0, nc = 0;
    std::printf("ldlfuzz: seed %llu, %ld cases tried\n", o.seed, t.done);
    std::printf("%-11s %8s %8s %8s\n", "module", "refused", "accepted", "checked");
    for (const auto& c : cases()) {
        const std::string& m = c.first;
        if (!t.refused.count(m) && !t.accepted.count(m) && !t.checked.count(m)) continue;
        std::printf("%-11s %8ld %8ld %8ld\n", m.c_str(), t.refused[m], t.accepted[m], t.checked[m]);
        nr += t.refused[m];
        na += t.accepted[m];
        nc += t.checked[m];
    }
    std::printf("%-11s %8ld %8ld %8ld\n", "total", nr, na, nc);
    std::printf("findings: %zu\n", t.findings.size());
    for (const std::string& f : t.findings) std::printf("  %s\n", f.c_str());
}

}  // namespace
}  // namespace ldlfuzz

int main(int argc, char** argv) {
    using namespace ldlfuzz;
    const Options o = parseOptions(argc, argv);
    Tally t;
    if (!runCases(o, t)) return 2;
    report(o, t);
    return t.findings.empty() ? 0 : 1;
}
