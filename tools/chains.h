// chains.h: the two solver chains driven from C++ the way a host drives them:
// every step is one call of a module loaded through ldlbox's loader, with
// host arrays in and out.  Shared by the `ldlbox` program and the benchmarks.
//
// Definite chain:   permfill -> structplan -> (tmpsiz) -> numfactor ->
//                   lsweep -> D^-1 -> ltsweep
// Indefinite chain: ldlanalyse -> ldlnumeric -> ldlsubst
//
// Every failure (a module that is not built, a module error, a status the
// chain cannot go on from) raises ChainError with a text meant for a user.
#ifndef LDLBOX_TOOLS_CHAINS_H
#define LDLBOX_TOOLS_CHAINS_H

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostapi.h"
#include "matrixmarket.h"

namespace ldlchain {

// A module error, a module that is not built, or a failed step of a chain.
class ChainError : public std::runtime_error {
public:
    explicit ChainError(const std::string& what) : std::runtime_error(what) {}
};

// The modules of one directory (empty: ldlbox::modulePath's search), each
// loaded on first use.
class ModuleSet {
public:
    explicit ModuleSet(std::string dir = "") : dir_(std::move(dir)) {}
    // The file the module `name` is loaded from.
    std::string path(const std::string& name) const { return ldlbox::modulePath(name, dir_); }
    // True when the module file is there.
    bool available(const std::string& name) const;
    // Names of `names` whose module file is not there.
    std::vector<std::string> missing(const std::vector<std::string>& names) const;
    // Throws ChainError when the module is not built or cannot be loaded.
    const ldlbox::Module& get(const std::string& name);
    // Calls the module and returns its outputs; `seconds` (if given) receives
    // the wall time of the call.  A module error raises ChainError
    // "<name>: <text>".
    std::vector<ldlbox::Array> call(const std::string& name, int nlhs, const std::vector<ldlbox::Array>& args,
                                    double* seconds = nullptr);

private:
    std::string dir_;
    std::map<std::string, std::unique_ptr<ldlbox::Module>> loaded_;
};

extern const std::vector<std::string> kDefiniteModules;    // permfill .. ltsweep
extern const std::vector<std::string> kIndefiniteModules;  // ldlanalyse .. ldlsubst

// Wall clock in seconds (monotonic).
double now();

// ---- matrices -------------------------------------------------------------

// The matrix as a host sparse array (what the modules take).
ldlbox::Array toHost(const ldlmm::CscMatrix& a);
// A x.
std::vector<double> multiply(const ldlmm::CscMatrix& a, const std::vector<double>& x);
// ||A x - b||_inf / (||A||_1 ||x||_inf + ||b||_inf)
double scaledResidual(const ldlmm::CscMatrix& a, const std::vector<double>& x, const std::vector<double>& b);
// Entries on or below the diagonal.
long long lowerCount(const ldlmm::CscMatrix& a);
// True when the matrix equals its transpose (pattern and values).
bool isSymmetric(const ldlmm::CscMatrix& a);

// ---- definite chain -------------------------------------------------------

// permfill: the ordering as the host column it returns.
ldlbox::Array order(ModuleSet& mods, const ldlbox::Array& x, double* seconds = nullptr);

struct Symbolic {
    ldlbox::Array record;  // the factor record L (fields L, perm, xsuper)
    int status = 0;        // structplan's second result
    long long nnzL = 0;    // entries of the factor pattern, diagonal included
    int nsuper = 0;
    int largestSuper = 0;  // columns of the widest supernode
    double flops = 0;      // sum over columns of (column count)^2
};
// structplan on the pattern and ordering; a nonzero status raises ChainError.
Symbolic analyse(ModuleSet& mods, const ldlbox::Array& x, const ldlbox::Array& perm, double* seconds = nullptr);

// Length of the update buffer numfactor needs for the record: the exact
// requirement when the supernodal library provides it (*exact = true), else
// the bound r(r+1)/2 (r the most rows below the columns of a supernode with
// two or more columns).  At least 1.
long long updateBufferLength(const ldlbox::Array& record, bool* exact = nullptr);

struct Numeric {
    ldlbox::Array factor;   // output 1: the numeric factor on L's pattern
    std::vector<double> d;  // output 2: diagonal of D (0 for skipped columns)
    int skipped = 0;        // entries of output 3
    int raised = 0;         // entries of output 4
};
// numfactor on the record (which must hold tmpsiz) and the matrix.
Numeric factor(ModuleSet& mods, const ldlbox::Array& record, const ldlbox::Array& p, double* seconds = nullptr);

// Solves with a record whose field L holds the numeric factor: lsweep, then
// z ./ d (0 where d is 0), then ltsweep.  Times of the three steps go to
// the optional outputs.
std::vector<double> solve(ModuleSet& mods, const ldlbox::Array& record, const std::vector<double>& d,
                          const std::vector<double>& b, double* tForward = nullptr, double* tDiag = nullptr,
                          double* tBackward = nullptr);

struct DefiniteRun {
    double tOrder = 0, tAnalyse = 0, tTmpsiz = 0, tFactor = 0, tForward = 0, tDiag = 0, tBackward = 0;
    Symbolic sym;
    long long tmpsiz = 0;
    bool tmpsizExact = false;
    int skipped = 0, raised = 0;
    double residual = 0;
};
// The whole chain on A with b = A * ones.
DefiniteRun runDefinite(ModuleSet& mods, const ldlmm::CscMatrix& a);

// ---- indefinite chain -----------------------------------------------------

struct Analysis {
    ldlbox::Array keep, jcn;       // outputs 1 and 2
    int status = 0;                // output 3
    std::vector<double> details;   // output 4
    long long ne = 0;
    long long la = 0, liw = 0;     // forecast lengths (details on success; a fallback otherwise)
    bool forecast = false;         // la, liw came from the analysis
    // Read from keep: nodes of the assembly tree, structured pivots chosen,
    // sum and largest of the node elimination costs, the largest front of a
    // full node as its cost shows it ((front-1)^2).
    long long nodes = 0, tilePivots = 0, oxoPivots = 0;
    double costSum = 0, largestCost = 0;
    long long largestFullFront = 0;
    ldlbox::Array lsymb() const;   // structure keep, Jcn, La, Liw
};
// ldlanalyse on A with ne = entries of its lower triangle; a negative status
// raises ChainError.
// `icntl`, when not empty, is passed as ldlanalyse's third argument (7 values).
Analysis analyseIndefinite(ModuleSet& mods, const ldlbox::Array& a, long long ne, double* seconds = nullptr,
                           const std::vector<double>& icntl = {});

// What the factor arrays show, decoded by the indefinite core's mfstats
// (indefinite/mfstats.h), the routine the ldlstats module reports through.
struct FactorSummary {
    bool decoded = false;        // the records were consistent and fully read
    long long blocks = 0;
    long long pivots1x1 = 0, full2x2 = 0, tile = 0, oxo = 0;
    long long eliminated = 0;    // variables eliminated (pivots, a 2x2 counting 2)
    long long negative = 0, positive = 0, zero = 0;  // inertia; zero = variables left uneliminated
    long long largestFront = 0;  // most variables of one block
    long long delayed = 0;       // pivots eliminated at a later node than the analysis planned (lower bound)
    long long factorReals = 0;   // iw(1..3) header: reals holding the factors
    long long factorIntegers = 0;  // integers holding the block records
    std::vector<double> pivot;   // eigenvalue of D carried by each variable (0: uneliminated)
};
// Decodes the factor arrays a and iw of a matrix of order n (keep: the
// analysis record); decoded is false when the records are inconsistent.
FactorSummary summarizeFactor(const std::vector<double>& a, const std::vector<double>& iw, long long n,
                              const std::vector<double>& keep);

struct IndefiniteFactor {
    ldlbox::Array a, iw;
    int status = 0;
    std::vector<double> extra;
    long long la = 0, liw = 0;   // lengths of the returned arrays
    bool enlarged = false;       // longer than the forecast: the entry point retried
    FactorSummary summary;
};
// `icntl`, when not empty, is passed as ldlnumeric's fourth argument (7
// values), with the default CNTL (1e-5, 0) as the third.
IndefiniteFactor factorIndefinite(ModuleSet& mods, const ldlbox::Array& a, const Analysis& an, long long n,
                                  double* seconds = nullptr, const std::vector<double>& icntl = {});

// Refactorizing the same pattern with new values (an interior-point or
// Newton loop): makes the lengths of the arrays the factorization `f`
// returned the La and Liw of the next factorIndefinite with `an`.  They
// are what that factorization needed, so a factorization with the same
// pivot sequence then runs in one pass without enlarging an array:
//   IndefiniteFactor f = factorIndefinite(mods, a, an, n);
//   reuseLengths(an, f);
//   f = factorIndefinite(mods, a2, an, n);   // a2: new values, same pattern
void reuseLengths(Analysis& an, const IndefiniteFactor& f);

// ldlsubst with the factors f: the solution of A x = b.
std::vector<double> solveIndefinite(ModuleSet& mods, const IndefiniteFactor& f, const std::vector<double>& b,
                                    double* seconds = nullptr);

struct IndefiniteRun {
    double tAnalyse = 0, tFactor = 0, tSolve = 0;
    Analysis an;
    IndefiniteFactor fac;
    double residual = 0;
};
// The whole chain on A with b = A * ones.
IndefiniteRun runIndefinite(ModuleSet& mods, const ldlmm::CscMatrix& a);

}  // namespace ldlchain

#endif
