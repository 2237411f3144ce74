// Chain drivers and the ldlbox program: the factor-record decoder on
// hand-checked factor arrays, both chains end to end through the loader
// (when their modules are built), and the program's errors and exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "chains.h"
#include "matgen.h"
#include "testutil.h"

namespace {

// Factor arrays of 2x2 matrices with a known block each:
//   tile  a11 = 1, a21 = 2, no a22
//   oxo   only a21 = 2
//   full  a11 = 1e-8, a21 = 1, a22 = 2e-8 (one full 2x2 pivot, variable 2 first)
TEST(FactorSummary, DecodesOneBlockOfEachKind) {
    // Passed as the keep argument, so the decoder has to work from the reals and integers of the
    // factor alone.
    const std::vector<double> keepNone;  // no node information
    {
        // The reals are entries of the inverse of [[1, 2], [2, 0]]. Its determinant is -4, so the
        // off-diagonal is -2/-4 = 0.5 and the second diagonal is 1/-4 = -0.25. A negative
        // determinant means one eigenvalue of each sign, hence one negative and one positive.
        ldlchain::FactorSummary s =
            ldlchain::summarizeFactor({0.5, -0.25, 0.0}, {4, 3, 1, -2, 2, 0, -2, -1}, 2, keepNone);
        EXPECT_TRUE(s.decoded);
        EXPECT_EQ(s.blocks, 1);
        EXPECT_EQ(s.tile, 1);
        EXPECT_EQ(s.oxo, 0);
        EXPECT_EQ(s.eliminated, 2);
        EXPECT_EQ(s.negative, 1);
        EXPECT_EQ(s.positive, 1);
        EXPECT_EQ(s.zero, 0);
        EXPECT_EQ(s.factorReals, 3);
    }
    {
        // With both diagonals zero, the inverse of [[0, 2], [2, 0]] has just the off-diagonal 1/2.
        // The fifth integer is -2 here where the tile record has 2.
        ldlchain::FactorSummary s =
            ldlchain::summarizeFactor({0.5, 0.0, 0.0}, {4, 3, 1, -2, -2, 0, 0, -2, -1}, 2, keepNone);
        EXPECT_TRUE(s.decoded);
        EXPECT_EQ(s.oxo, 1);
        EXPECT_EQ(s.negative, 1);
        EXPECT_EQ(s.largestFront, 2);
    }
    {
        // Diagonals in elimination order, variable 2 first. The determinant is 2e-16 - 1, close to
        // -1, and the reals below come from the inverse [[d2, -1], [-1, d1]] / det.
        const double d1 = 2e-8, d2 = 1e-8, det = d1 * d2 - 1.0;
        ldlchain::FactorSummary s =
            ldlchain::summarizeFactor({d2 / det, 0.0, d1 / det, -1.0 / det}, {4, 4, 1, 2, 2, -2, -1}, 2, keepNone);
        EXPECT_TRUE(s.decoded);
        EXPECT_EQ(s.full2x2, 1);
        EXPECT_EQ(s.pivots1x1, 0);
        EXPECT_EQ(s.negative, 1);
        EXPECT_EQ(s.positive, 1);
    }
    {  // diag(2, -3): two one-column full blocks with 1/d stored
        // The third integer counts the blocks, here 2, and each block follows with its own three
        // integers. 1/d has the sign of d, so the inertia can be read from the stored inverses.
        ldlchain::FactorSummary s =
            ldlchain::summarizeFactor({0.5, -1.0 / 3}, {3, 2, 2, 1, 1, 1, 1, 1, 2}, 2, keepNone);
        EXPECT_TRUE(s.decoded);
        EXPECT_EQ(s.pivots1x1, 2);
        EXPECT_EQ(s.negative, 1);
        EXPECT_EQ(s.positive, 1);
    }
    {  // nothing eliminated: header only
        // No block means no eliminated variable, and zero is n minus the eliminated ones: 2 - 0 =
        // 2.
        ldlchain::FactorSummary s = ldlchain::summarizeFactor({0.0, 0.0}, {1, 0, 0}, 2, keepNone);
        EXPECT_TRUE(s.decoded);
        EXPECT_EQ(s.zero, 2);
    }
}

TEST(FactorSummary, InconsistentRecordsAreNotReadPastTheirEnd) {
    // Most of these start from the tile record above and break one thing in it, so a decoder that
    // trusts a count or an index from the record would run past the arrays.
    const std::vector<std::vector<double>> iws = {
        {4, 3, 1, -2, 2},             // list cut off
        {4, 3, 5, -2, 2, 0, -2, -1},  // more blocks than stored
        {4, 3, 1, 2, 9, 1, 2},        // npiv > ncols
        {4, 3, 1, -2, 2, 0, -7, -1},  // variable out of range
        {},
    };
    for (const auto& iw : iws) {
        // The three reals are enough for the tile block, so for the damaged tile records the
        // refusal has to come from the integers.
        ldlchain::FactorSummary s = ldlchain::summarizeFactor({0.5, -0.25, 0.0}, iw, 2, {});
        EXPECT_FALSE(s.decoded);
    }
    // Reals shorter than the block says.
    EXPECT_FALSE(ldlchain::summarizeFactor({0.5}, {4, 3, 1, -2, 2, 0, -2, -1}, 2, {}).decoded);
}

TEST(Chains, ResidualAndSymmetryHelpers) {
    ldlmm::CscMatrix a = ldlmm::laplacian2d(3);
    EXPECT_TRUE(ldlchain::isSymmetric(a));
    // A 3x3 grid has 9 diagonal entries and 2*3*2 = 12 neighbour pairs, each counted once in the
    // lower triangle.
    EXPECT_EQ(ldlchain::lowerCount(a), 9 + 12);
    std::vector<double> ones(9, 1.0);
    std::vector<double> b = ldlchain::multiply(a, ones);
    // b came from the same multiply call on the same vector, so the difference is exactly zero and
    // no tolerance is needed.
    EXPECT_EQ(ldlchain::scaledResidual(a, ones, b), 0.0);
    std::vector<double> off = ones;
    off[4] += 1e-3;  // row 4 of the residual becomes 4e-3
    // The denominator is the largest column sum, 4 + 4 = 8 at the centre node, times the largest
    // |x|, 1.001, plus the largest |b|, 4 - 2 = 2 at a corner.
    EXPECT_NEAR(ldlchain::scaledResidual(a, off, b), 4e-3 / (8 * 1.001 + 2), 1e-12);
    a.values[1] += 1;  // (1,0) no longer equals (0,1)
    EXPECT_FALSE(ldlchain::isSymmetric(a));
}

// Looks for readable module files in the default place through a temporary ModuleSet; nothing is
// loaded, so a file that exists but cannot be loaded still counts as built.
bool built(const std::vector<std::string>& names) { return ldlchain::ModuleSet().missing(names).empty(); }

TEST(Chains, DefiniteChainSolvesSharedMatrices) {
    if (!built(ldlchain::kDefiniteModules)) GTEST_SKIP() << "definite modules not built";
    if (!ldltest::haveSharedMatrices()) GTEST_SKIP() << "shared matrices not present";
    // One set serves the three matrices, so a module loaded for the first is reused for the
    // others.
    ldlchain::ModuleSet mods;
    for (const char* f : {"bcsstk20.mtx", "1138_bus.mtx", "lund_b.mtx"}) {
        SCOPED_TRACE(f);
        ldlmm::CscMatrix a = ldlmm::readMatrixMarket(ldltest::sharedMatrix(f));
        ldlchain::DefiniteRun r = ldlchain::runDefinite(mods, a);
        EXPECT_LT(r.residual, 1e-12);
        EXPECT_EQ(r.skipped, 0);
        // L holds at least the lower triangle of the matrix, because elimination adds fill and
        // drops no position.
        EXPECT_GE(r.sym.nnzL, ldlchain::lowerCount(a));
    }
}

TEST(Chains, IndefiniteChainSolvesKkt) {
    if (!built(ldlchain::kIndefiniteModules)) GTEST_SKIP() << "indefinite modules not built";
    ldlchain::ModuleSet mods;
    // A 12x12 grid gives 144 variables of H and 72 constraints, 216 unknowns in total.
    ldlmm::CscMatrix a = ldlmm::kkt2d(12);
    ldlchain::IndefiniteRun r = ldlchain::runIndefinite(mods, a);
    EXPECT_LT(r.residual, 1e-10);
    const ldlchain::FactorSummary& s = r.fac.summary;
    EXPECT_TRUE(s.decoded);
    // H (144 variables) is positive definite and A has full row rank.
    EXPECT_EQ(s.positive, 144);
    EXPECT_EQ(s.negative, 72);
    EXPECT_EQ(s.zero, 0);
}

// ---- the program ----------------------------------------------------------

struct ProgramRun {
    // Stays -1 when popen fails or the command does not exit normally, which no expected exit code
    // matches.
    int status = -1;
    std::string out;  // stdout and stderr together
};

ProgramRun ldlbox(const std::string& args) {
    // The shell that popen starts splits args into words, so one string can carry several
    // arguments. popen captures stdout only, hence the redirection of stderr.
    std::string cmd = std::string(LDLBOX_TOOL_PATH) + " " + args + " 2>&1";
    ProgramRun r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t k;
    while ((k = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, k);
    // The pipe has been read to its end by now, so the program cannot be stuck on a full pipe
    // while pclose waits for it.
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// True when the report has a line "  <label>  <value...>" (any padding of at
// least one space between label and value).
bool hasRow(const std::string& out, const std::string& label, const std::string& value) {
    // The two leading spaces tie the label to the start of a report row, so the same word inside
    // running text does not match.
    const std::string head = "  " + label;
    for (std::size_t pos = 0; pos < out.size();) {
        std::size_t end = out.find('\n', pos);
        // The last line may lack a newline; it then ends with the text.
        if (end == std::string::npos) end = out.size();
        if (out.compare(pos, head.size(), head) == 0) {
            std::size_t k = pos + head.size();
            while (k < end && out[k] == ' ') ++k;
            // The first test demands a space after the label, so "n" does not match a row labelled
            // "nnz". The length test keeps the value inside this line. The value is compared as a
            // prefix: "24" would also accept "240".
            if (k > pos + head.size() && end - k >= value.size() && out.compare(k, value.size(), value) == 0)
                return true;
        }
        pos = end + 1;
    }
    return false;
}

std::string tempFile(const std::string& name, const std::string& text) {
    std::string path = ::testing::TempDir() + name;
    // The stream is a temporary that is destroyed at the end of this statement, so the text is
    // flushed and the file closed before the path is handed to another process.
    std::ofstream(path) << text;
    return path;
}

TEST(LdlboxProgram, HelpAndUsageErrors) {
    ProgramRun h = ldlbox("--help");
    EXPECT_EQ(h.status, 0);
    EXPECT_NE(h.out.find("usage: ldlbox <command>"), std::string::npos);
    struct Case {
        const char* args;
        const char* message;
    };
    // Usage errors exit with 2. The files in the "a.mtx b.mtx" case are not created here, so that
    // case also expects the argument check to come before any file is opened.
    for (const Case& c : std::vector<Case>{{"", "ldlbox: no command given"},
                                           {"frobnicate", "ldlbox: unknown command 'frobnicate'"},
                                           {"solve --bogus", "ldlbox: unknown option '--bogus'"},
                                           {"solve a.mtx b.mtx", "more than one file given"},
                                           {"order --indefinite", "order has no --indefinite form"},
                                           {"solve --grid 1", "--grid needs an integer from 2 to 4000"}}) {
        SCOPED_TRACE(c.args);
        ProgramRun r = ldlbox(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

TEST(LdlboxProgram, FileErrors) {
    // The order command needs permfill; skipping without it keeps a missing module, status 3, from
    // being mistaken for a file error, status 1.
    if (!built({"permfill"})) GTEST_SKIP() << "permfill not built";
    std::string rect = tempFile("rect.mtx", "%%MatrixMarket matrix coordinate real general\n2 3 1\n1 1 1\n");
    // Entry (2,1) is present but (1,2) is not, and the header says general, so the reader does not
    // mirror it.
    std::string unsym = tempFile("unsym.mtx", "%%MatrixMarket matrix coordinate real general\n2 2 2\n1 1 1\n2 1 1\n");
    std::string cplx = tempFile("cplx.mtx", "%%MatrixMarket matrix coordinate complex general\n1 1 1\n1 1 1 0\n");
    struct Case {
        // Strings rather than the char pointers of the usage test, because the arguments are built
        // from temporary paths.
        std::string args, message;
    };
    for (const Case& c : std::vector<Case>{
             {"order /nonexistent.mtx", "ldlbox order: cannot open /nonexistent.mtx: No such file or directory"},
             {"order " + rect, "the matrix is 2x3; ldlbox needs a square symmetric matrix"},
             {"order " + unsym, "the matrix is not symmetric"},
             {"order " + cplx, "complex matrices are not supported"}}) {
        SCOPED_TRACE(c.args);
        ProgramRun r = ldlbox(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

TEST(LdlboxProgram, MissingModulesAreNamed) {
    // The directory does not exist, so the five modules of the definite chain are missing whatever
    // has been built, and the message must list them in chain order.
    ProgramRun r = ldlbox("solve --modules /nonexistent-dir");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.out.find("ldlbox solve: modules not built yet: permfill, structplan, numfactor, lsweep, ltsweep"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("/nonexistent-dir/permfill.so"), std::string::npos) << r.out;
}

TEST(LdlboxProgram, ReportsOfEachCommand) {
    // Each part has its own condition instead of a skip, so one chain that is not built leaves the
    // checks of the other running.
    if (built({"permfill"}) && ldltest::haveSharedMatrices()) {
        ProgramRun r = ldlbox("order " + ldltest::sharedMatrix("can___24.mtx"));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(hasRow(r.out, "n", "24")) << r.out;
    }
    if (built(ldlchain::kDefiniteModules)) {
        ProgramRun r = ldlbox("solve --grid 20");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("built-in 2-D Laplacian, 20x20 grid"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("scaled residual"), std::string::npos) << r.out;
    }
    if (built(ldlchain::kIndefiniteModules)) {
        // KKT on a 10x10 grid: 100 variables of H, 50 constraints, each
        // constraint paired with a variable of H in a tile pivot.
        ProgramRun a = ldlbox("analyse --indefinite --grid 10");
        EXPECT_EQ(a.status, 0) << a.out;
        EXPECT_TRUE(hasRow(a.out, "tile pivots", "50")) << a.out;
        // Uses the short option -i where the analyse call above has --indefinite, so both
        // spellings are covered.
        ProgramRun s = ldlbox("solve -i --grid 10");
        EXPECT_EQ(s.status, 0) << s.out;
        EXPECT_TRUE(hasRow(s.out, "inertia", "100 positive, 50 negative, 0 uneliminated")) << s.out;
    }
    if (built(ldlchain::kDefiniteModules) && built(ldlchain::kIndefiniteModules)) {
        ProgramRun r = ldlbox("demo");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("both chains solved to a small scaled residual"), std::string::npos) << r.out;
    }
}

}  // namespace
