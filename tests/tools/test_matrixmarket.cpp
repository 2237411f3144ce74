// Matrix Market reader: accepted forms, refused forms with their messages,
// and the shared real matrices against their known sizes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "matgen.h"
#include "matrixmarket.h"
#include "testutil.h"

namespace {

// The name "mem" takes the place of a file name in error messages, which is why the expected texts
// below begin with "mem:" and a line number.
ldlmm::CscMatrix parse(const std::string& text) {
    std::istringstream in(text);
    return ldlmm::parseMatrixMarket(in, "mem");
}

// Dense column-major rendering for compact comparisons.
std::vector<double> dense(const ldlmm::CscMatrix& a) {
    // The cast comes before the product, so m * n is computed in size_t and cannot overflow int.
    std::vector<double> d(static_cast<std::size_t>(a.m) * a.n, 0.0);
    // Entry (i, j) goes to j*m + i: in a 2x3 matrix the zero-based (1, 2) lands at 2*2 + 1 = 5.
    // Values are assigned, not added, so a repeated position would show its last value.
    for (int j = 0; j < a.n; ++j)
        for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k) d[static_cast<std::size_t>(j) * a.m + a.rowind[k]] = a.values[k];
    return d;
}

// Structural invariants every result must satisfy.
void expectWellFormed(const ldlmm::CscMatrix& a) {
    // The ASSERT checks on sizes come before the loops that index by them. A failing ASSERT leaves
    // this helper only; the calling test carries on.
    ASSERT_EQ(a.colptr.size(), static_cast<std::size_t>(a.n) + 1);
    EXPECT_EQ(a.colptr[0], 0);
    ASSERT_EQ(a.rowind.size(), static_cast<std::size_t>(a.nnz()));
    ASSERT_EQ(a.values.size(), static_cast<std::size_t>(a.nnz()));
    for (int j = 0; j < a.n; ++j) {
        // Column pointers may repeat, which is an empty column, but must not fall.
        ASSERT_LE(a.colptr[j], a.colptr[j + 1]);
        for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k) {
            ASSERT_GE(a.rowind[k], 0);
            ASSERT_LT(a.rowind[k], a.m);
            // The first entry of a column has no predecessor in it. The strict comparison rules
            // out repeated rows as well as unsorted ones.
            if (k > a.colptr[j]) {
                ASSERT_LT(a.rowind[k - 1], a.rowind[k]);
            }
        }
    }
}

TEST(MatrixMarket, GeneralRealIsOneBasedToZeroBased) {
    // Covers comment and blank lines before the size line, a blank line between entries, a leading
    // plus sign, an exponent and entries out of column order.
    ldlmm::CscMatrix a = parse(
        "%%MatrixMarket matrix coordinate real general\n"
        "% a comment\n"
        "\n"
        "2 3 3\n"
        "+2 3 -1.5\n"
        "1 1 2e0\n"
        "\n"
        "2 1 4\n");
    expectWellFormed(a);
    EXPECT_EQ(a.m, 2);
    EXPECT_EQ(a.n, 3);
    EXPECT_FALSE(a.symmetric);
    // Column by column: (1,1) = 2 and (2,1) = 4, then an empty column, then 0 and (2,3) = -1.5.
    EXPECT_EQ(dense(a), (std::vector<double>{2, 4, 0, 0, 0, -1.5}));
}

TEST(MatrixMarket, SymmetricMirrorsOneTriangle) {
    // Lower entries, one written in the upper triangle: both land mirrored;
    // the diagonal is not doubled.
    ldlmm::CscMatrix a = parse(
        "%%MatrixMarket matrix coordinate real symmetric\n"
        "3 3 4\n"
        "1 1 4\n"
        "3 1 -1\n"
        "2 3 7\n"
        "3 3 5\n");
    expectWellFormed(a);
    EXPECT_TRUE(a.symmetric);
    // stored counts the entries written in the file, nnz those after mirroring: two diagonal
    // entries once and two off-diagonal ones twice give 2 + 4 = 6. The absent (2,2) stays
    // unstored.
    EXPECT_EQ(a.stored, 4);
    EXPECT_EQ(a.nnz(), 6);
    EXPECT_EQ(dense(a), (std::vector<double>{4, 0, -1, 0, 0, 7, -1, 7, 5}));
}

TEST(MatrixMarket, PatternIntegerAndRepeatedEntries) {
    ldlmm::CscMatrix p = parse(
        "%%MatrixMarket matrix coordinate pattern symmetric\n"
        "2 2 2\n"
        "2 1\n"
        "2 2\n");
    EXPECT_TRUE(p.pattern);
    // Pattern files carry no values, so each stored position gets 1, mirrored ones included.
    EXPECT_EQ(dense(p), (std::vector<double>{0, 1, 1, 1}));

    // The mixed case of the header words must be accepted.
    ldlmm::CscMatrix q = parse(
        "%%MatrixMarket MATRIX Coordinate Integer General\n"
        "2 2 3\n"
        "1 2 3\n"
        "1 2 -5\n"
        "2 2 7\n");
    expectWellFormed(q);
    EXPECT_EQ(q.nnz(), 2);  // repeats summed
    // The two (1,2) entries merge into one, 3 - 5 = -2, stored in column 2.
    EXPECT_EQ(dense(q), (std::vector<double>{0, 0, -2, 7}));
}

TEST(MatrixMarket, EmptyMatrices) {
    ldlmm::CscMatrix a = parse("%%MatrixMarket matrix coordinate real general\n0 0 0\n");
    EXPECT_EQ(a.n, 0);
    // colptr has n + 1 entries even for n = 0, so code that reads colptr[n] works on an empty
    // matrix.
    EXPECT_EQ(a.colptr, std::vector<int>{0});
    ldlmm::CscMatrix b = parse("%%MatrixMarket matrix coordinate real symmetric\n3 3 0\n");
    EXPECT_EQ(b.nnz(), 0);
    // Without entries the 3 + 1 column pointers are still present and equal.
    EXPECT_EQ(b.colptr, (std::vector<int>{0, 0, 0, 0}));
}

TEST(MatrixMarket, RefusedInputsNameTheirFault) {
    const std::string real = "%%MatrixMarket matrix coordinate real general\n";
    struct Case {
        const char* name;
        std::string text;
        std::string message;  // expected text of the error
    };
    // Line numbers in the messages start at 1 with the header, so the size line is 2 and the first
    // entry 3. Too few entries can be noticed only at the end of the input, and that message has
    // no line number. In "too many declared", 5 exceeds the 2*2 positions; in "huge size",
    // 3000000000 exceeds 2147483647.
    const std::vector<Case> cases = {
        {"empty", "", "mem:1: empty file (expected a %%MatrixMarket header)"},
        {"no banner", "3 3 1\n1 1 1\n", "mem:1: not a Matrix Market file"},
        {"short banner", "%%MatrixMarket matrix coordinate real\n", "mem:1: malformed header"},
        {"vector object", "%%MatrixMarket vector coordinate real general\n", "unsupported object 'vector'"},
        {"array", "%%MatrixMarket matrix array real general\n2 2\n1\n2\n3\n4\n",
         "mem:1: dense 'array' format is not supported"},
        {"complex", "%%MatrixMarket matrix coordinate complex general\n", "complex matrices are not supported"},
        {"skew", "%%MatrixMarket matrix coordinate real skew-symmetric\n", "skew-symmetric matrices are not supported"},
        {"hermitian", "%%MatrixMarket matrix coordinate real hermitian\n", "Hermitian matrices are not supported"},
        {"no size", real + "% only a comment\n", "missing size line"},
        {"bad size", real + "2 x 1\n", "mem:2: malformed size line"},
        {"negative size", real + "-2 2 1\n", "negative size"},
        {"huge size", real + "3000000000 1 0\n", "matrix dimensions exceed 32-bit indices"},
        {"too many declared", real + "2 2 5\n", "more entries declared (5) than the matrix can hold"},
        {"symmetric not square", "%%MatrixMarket matrix coordinate real symmetric\n2 3 1\n1 1 1\n",
         "a symmetric matrix must be square (2x3)"},
        {"row out of range", real + "2 2 1\n3 1 1.0\n", "mem:3: index (3, 1) outside the 2x2 matrix"},
        {"zero index", real + "2 2 1\n0 1 1.0\n", "index (0, 1) outside the 2x2 matrix"},
        {"fractional index", real + "2 2 1\n1.5 1 1.0\n", "mem:3: malformed index"},
        {"two signs", real + "2 2 1\n+-1 1 1.0\n", "mem:3: malformed index"},
        {"missing value", real + "2 2 1\n1 1\n", "mem:3: malformed entry (expected row column value)"},
        {"extra token", "%%MatrixMarket matrix coordinate pattern general\n2 2 1\n1 1 1.0\n",
         "malformed entry (expected row column)"},
        {"bad real", real + "2 2 1\n1 1 abc\n", "malformed real value 'abc'"},
        {"bad integer", "%%MatrixMarket matrix coordinate integer general\n2 2 1\n1 1 1.5\n",
         "malformed integer value '1.5'"},
        {"too few entries", real + "2 2 2\n1 1 1.0\n", "mem: expected 2 entries, found 1"},
        {"too many entries", real + "2 2 1\n1 1 1.0\n2 2 1.0\n", "mem:4: more entries than the 1 declared"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The result is dropped, since reaching the next line already means the input was
            // accepted. An exception of another type is not caught below and fails the test too.
            parse(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const ldlmm::MatrixMarketError& e) {
            // A substring search, so a case may give just the part of the message that matters,
            // with or without the "mem:" position.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(MatrixMarket, UnreadableFile) {
    try {
        ldlmm::readMatrixMarket("/nonexistent/dir/x.mtx");
        ADD_FAILURE() << "accepted";
    } catch (const ldlmm::MatrixMarketError& e) {
        // Compared in full, unlike the parse errors: the path and the system's reason make up the
        // whole message, with no line number.
        EXPECT_EQ(std::string(e.what()), "cannot open /nonexistent/dir/x.mtx: No such file or directory");
    }
}

TEST(MatrixMarket, SharedMatricesHaveTheirKnownSizes) {
    if (!ldltest::haveSharedMatrices()) GTEST_SKIP() << "shared matrices not present";
    struct Known {
        const char* file;
        int n;
        // Counts entries as written in the file, before mirroring.
        long long stored;
    };
    // Orders and stored (lower-triangle) entries as listed with the matrices.
    const std::vector<Known> known = {
        {"bcsstk20.mtx", 485, 1810}, {"bcsstk19.mtx", 817, 3835}, {"1138_bus.mtx", 1138, 2596},
        {"lund_b.mtx", 147, 1294},   {"can___24.mtx", 24, 92},    {"bfw398b.mtx", 398, 1654},
        {"tuma2.mtx", 12992, 28440}, {"stokes64.mtx", 12546, 74242},
    };
    for (const Known& k : known) {
        SCOPED_TRACE(k.file);
        ldlmm::CscMatrix a = ldlmm::readMatrixMarket(ldltest::sharedMatrix(k.file));
        expectWellFormed(a);
        EXPECT_TRUE(a.symmetric);
        EXPECT_EQ(a.n, k.n);
        EXPECT_EQ(a.m, k.n);
        EXPECT_EQ(a.stored, k.stored);
        // Mirrored: every stored off-diagonal entry appears twice.
        long long diag = 0;
        // The comparison adds 1 for each diagonal entry and 0 otherwise.
        for (int j = 0; j < a.n; ++j)
            for (int p = a.colptr[j]; p < a.colptr[j + 1]; ++p) diag += a.rowind[p] == j;
        // Twice the stored count includes each diagonal entry once too often: with 4 stored
        // entries of which 2 are diagonal, 2*4 - 2 = 6.
        EXPECT_EQ(a.nnz(), 2 * k.stored - diag);
        // Transpose equals the matrix, values included.
        ldlmm::CscMatrix t = ldlmm::fromTriplets(a.n, a.n, [&] {
            // colptr is expanded to one column index per entry, in the order of rowind and values,
            // so the three lists line up as triplets.
            std::vector<int> c;
            for (int j = 0; j < a.n; ++j)
                for (int p = a.colptr[j]; p < a.colptr[j + 1]; ++p) c.push_back(j);
            return c;
        }(), a.rowind, a.values);  // rows and columns swapped
        EXPECT_EQ(t.colptr, a.colptr);
        EXPECT_EQ(t.rowind, a.rowind);
        // Exact equality is fair here because a mirrored entry is the same number, not a
        // recomputed one.
        EXPECT_EQ(t.values, a.values);
    }
    // One value read exactly: the first stored entry of bcsstk20.
    ldlmm::CscMatrix b = ldlmm::readMatrixMarket(ldltest::sharedMatrix("bcsstk20.mtx"));
    EXPECT_EQ(b.rowind[0], 0);
    // Both the literal and the file text must round to the same double, so a reader that loses the
    // last bit fails.
    EXPECT_EQ(b.values[0], 3.4651842369950e+08);
}

TEST(MatrixGenerators, ShapesAndSymmetry) {
    struct G {
        const char* name;
        ldlmm::CscMatrix a;
        int n;
        long long nnz;
    };
    // 2-D grid k=4: 16 diagonal + 2*2*k*(k-1) off-diagonal; KKT adds 2 per constraint entry.
    std::vector<G> gens = {
        {"laplacian2d", ldlmm::laplacian2d(4), 16, 16 + 48},
        {"laplacian3d", ldlmm::laplacian3d(3), 27, 27 + 2 * 3 * 9 * 2},
        {"kkt2d", ldlmm::kkt2d(4), 24, 64 + 2 * (8 * 3)},
        {"normalEquations", ldlmm::normalEquations(10, 2), 10, -1},
        {"denseSchur", ldlmm::denseSchur(5), 5, 25},
    };
    for (G& g : gens) {
        SCOPED_TRACE(g.name);
        expectWellFormed(g.a);
        EXPECT_EQ(g.a.n, g.n);
        EXPECT_EQ(g.a.m, g.n);
        if (g.nnz >= 0) {
            EXPECT_EQ(g.a.nnz(), g.nnz);
        }
        // The generators make square matrices, so swapping the two indices of the dense form
        // compares (i, j) with (j, i).
        std::vector<double> d = dense(g.a);
        for (int i = 0; i < g.n; ++i)
            for (int j = 0; j < g.n; ++j) ASSERT_EQ(d[i * g.n + j], d[j * g.n + i]) << i << "," << j;
    }
    // The KKT matrix has a structurally zero (2,2) block.
    ldlmm::CscMatrix k = ldlmm::kkt2d(4);
    std::vector<double> d = dense(k);
    // Rows and columns 16 to 23 belong to the 8 constraints, after the 16 grid variables.
    for (int i = 16; i < 24; ++i)
        for (int j = 16; j < 24; ++j) EXPECT_EQ(d[j * 24 + i], 0.0);
}

}  // namespace
