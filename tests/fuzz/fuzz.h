// fuzz.h: the parts of ldlfuzz every case file shares: the random source,
// the editable host values and their conversions, the mutations, the test
// problems and references used by more than one chain, the per-case runner
// (calls through the loader with the leak check) and the case routines.
#ifndef LDLBOX_TESTS_FUZZ_FUZZ_H
#define LDLBOX_TESTS_FUZZ_FUZZ_H

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "hostapi.h"
#include "testutil.h"

namespace ldlfuzz {

using ldlbox::Array;
using ldlbox::CallResult;

// The random source of a case, and draws from it.
using Rng = std::mt19937_64;

inline int pick(Rng& g, int lo, int hi) {  // uniform in lo..hi
    return lo + static_cast<int>(g() % static_cast<unsigned long long>(hi - lo + 1));
}
inline double unit(Rng& g) { return std::uniform_real_distribution<double>(0.0, 1.0)(g); }
inline bool chance(Rng& g, double p) { return unit(g) < p; }

// ---- Values: host arrays in a form the mutations can edit ---------------

// A host array as the mutations edit it: dense, sparse (with its room
// nzmax) or a structure, or a missing argument.
struct Val {
    enum Kind { Missing, Dense, Sparse, Struct } kind = Missing;
    int m = 0, n = 0;
    std::vector<double> v;         // dense values, or sparse pr (room nzmax)
    std::vector<int> jc, ir;       // sparse; ir sized nzmax
    int nzmax = 0;
    std::vector<std::string> names;      // struct
    std::vector<std::vector<Val>> elems; // struct: per element, per field
};

// A dense m x n value, a column, a 1 x 1 value.
Val dense(int m, int n, std::vector<double> v);
Val column(std::vector<double> v);
Val scalar(double s);
// The value of a test matrix, of a host array, and the host array of a value.
Val fromCsc(const ldltest::Csc& a);
Val fromArray(const Array& a);
Array toArray(const Val& x);
// The field `name` of the first element of a structure value (null if none).
Val* field(Val& s, const std::string& name);
// One random edit or corruption of x; typical is a sound value of its kind.
void mutateValue(Val& x, Rng& g, double typical);
// Prints a call's arguments to stderr (LDLFUZZ_DUMP).
void dump(const std::string& name, const std::vector<Val>& args);

// A random symmetric test matrix, both triangles (definite or indefinite).
ldltest::Csc problemMatrix(Rng& g, bool indefinite);
// Dense copy (column-major) of a sound sparse value; repeated entries add.
std::vector<double> denseOf(const Val& x);
// Largest magnitude of v.
double maxAbs(const std::vector<double>& v);
// True when x is a sparse value whose starts and rows are in range.
bool soundSparse(const Val& x);

// How a case ended: refused, accepted without a reference, or checked;
// the first finding and the mutations applied.
struct Outcome {
    enum { Refused, Accepted, Checked } kind = Refused;
    std::string finding;  // non-empty: a wrong result or a leak
    std::string what;     // the mutations, for the report
};

// One case: its random source, its outcome, and calls through the loader
// that record a finding when a call leaves blocks or arrays behind.
struct Runner {
    Rng g;
    Outcome out;
    std::string mutations;

    CallResult call(const std::string& name, int nlhs, const std::vector<Val>& args) {
        if (std::getenv("LDLFUZZ_DUMP")) dump(name, args);
        std::vector<Array> arrays;
        for (const Val& v : args) arrays.push_back(toArray(v));
        const long blocks = ldlbox::host::liveBlocks(), live = ldlbox::host::liveArrays();
        CallResult r = ldltest::call(name, nlhs, arrays);
        const long created = r.ok ? static_cast<long>(std::count_if(r.outputs.begin(), r.outputs.end(),
                                                                    [](const Array& a) { return a.valid(); }))
                                  : 0;
        long handed = 0;
        for (const Array& a : r.outputs) handed += a.valid() && a.isStruct() ? static_cast<long>(a.fieldNames().size()) : 0;
        if (ldlbox::host::liveBlocks() != blocks)
            finding(name + " left " + std::to_string(ldlbox::host::liveBlocks() - blocks) + " blocks");
        if (ldlbox::host::liveArrays() < live + created || ldlbox::host::liveArrays() > live + created + handed)
            finding(name + " left arrays behind");
        return r;
    }
    void finding(const std::string& text) {
        if (out.finding.empty()) out.finding = text;
    }
    // Mutates one of the arguments (index chosen at random among `which`).
    void mutate(std::vector<Val>& args, const std::vector<int>& which, std::vector<bool>& touched, double typical) {
        const int a = which[pick(g, 0, static_cast<int>(which.size()) - 1)];
        mutateValue(args[a], g, typical);
        touched[a] = true;
        mutations += "arg" + std::to_string(a + 1) + " ";
    }
    int mutations_count() { return chance(g, 0.15) ? 0 : pick(g, 1, 3); }
};

// The cases, one per module: each draws its arguments from R.g, mutates
// some of them, calls the module and checks what it accepts.
void casePermfill(Runner& R);
void caseStructplan(Runner& R);
void caseNumfactor(Runner& R);
void caseSweep(Runner& R, bool forward);  // lsweep (forward) or ltsweep
void caseAnalyse(Runner& R);
void caseNumeric(Runner& R);
void caseSubst(Runner& R);

}  // namespace ldlfuzz

#endif
