// Exact-output guard of the analysis: FNV-1a digests of everything mfad
// leaves for its callers (keep, the rewritten irn and jcn, istats, rstats)
// on generated families (saddle-point matrices of several sizes, 2-D and 3-D
// grids, random patterns with and without diagonal entries, zero diagonal
// blocks that give tile and oxo pivots, dense constraint rows that force
// threshold raises) and on the shared real matrices, with the default
// controls, a 2x2 search limited to 10 and to 2 rows, and a workspace so
// tight that the graph area is compressed and the -3 retry runs, each with
// and without the pivot search's workspace; with a limit of 100 rows (the
// summaries walked row by row where the limit may stop a list).  A module
// case pins what ldlanalyse returns (keep, Jcn, status, details) in the
// same way.  The digests were taken from the plain implementation before
// the search kept any summary (the limit-100 column from its plain walk); a
// change of the pivot search that alters any decision, tie or marker
// changes one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "analyse_fixture.h"
#include "digest.h"
#include "hostapi.h"
#include "testutil.h"

using ldltest::Analysis;
using ldltest::analyse;

namespace {

using Entries = std::vector<std::pair<mfint, mfint>>;
using ldltest::digest;
using ldltest::digestBits;

// Lower triangle (diagonal included) of a symmetric pattern given by
// undirected edges (i, j) 0-based, in the order the entry point extracts
// it: column by column, rows ascending.
Entries lowerEntries(int n, std::vector<std::pair<int, int>> e) {
    for (auto& p : e)
        if (p.first < p.second) std::swap(p.first, p.second);
    std::sort(e.begin(), e.end(), [](const std::pair<int, int>& a, const std::pair<int, int>& b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    e.erase(std::unique(e.begin(), e.end()), e.end());
    Entries out;
    for (auto& p : e)
        if (p.first < n && p.second >= 0) out.push_back({p.first + 1, p.second + 1});
    return out;
}

// The stored entries of a generated matrix as undirected edges (0-based).
std::vector<std::pair<int, int>> edgesOf(const ldltest::Csc& a) {
    std::vector<std::pair<int, int>> e;
    for (int j = 0; j < a.n; ++j)
        for (int k = a.colptr[j]; k < a.colptr[j + 1]; ++k) e.push_back({a.rowind[k], j});
    return e;
}

// The grid Laplacians of the tools' generators, as patterns.
Entries lap2d(int k) { return lowerEntries(k * k, edgesOf(ldltest::laplacian2d(k))); }
Entries lap3d(int k) { return lowerEntries(k * k * k, edgesOf(ldlmm::laplacian3d(k))); }

// The tools' saddle-point pattern kkt2d: [H A'; A 0], H the grid Laplacian
// of k x k (nh = k^2), A (nh/2) x nh with row i on columns 2i, 2i+1 and
// (2i+k) mod nh; plus `dense` constraint rows touching every 7th column.
int kktOrder(int k, int dense) { return k * k + (k * k) / 2 + dense; }
Entries kkt(int k, int dense = 0) {
    const int nh = k * k, m = nh / 2;
    std::vector<std::pair<int, int>> e = edgesOf(ldlmm::kkt2d(k));
    for (int d = 0; d < dense; ++d)
        for (int c = d; c < nh; c += 7) e.push_back({nh + m + d, c});
    return lowerEntries(kktOrder(k, dense), e);
}

// Random symmetric pattern: about deg off-diagonal entries per row, the
// diagonal present with probability pdiag.
Entries randomPattern(int n, int deg, double pdiag, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_int_distribution<int> pick(0, n - 1);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<std::pair<int, int>> e;
    for (int i = 0; i < n; ++i) {
        if (u(g) < pdiag) e.push_back({i, i});
        for (int t = 0; t < deg / 2; ++t) {
            int j = pick(g);
            if (j != i) e.push_back({i, j});
        }
    }
    return lowerEntries(n, e);
}

// [0 B; B' 0] with B a banded random m x m block: no diagonal at all, so
// every pivot is an oxo pivot or a forced full pivot.
Entries bipartite(int m, unsigned seed) {
    std::mt19937 g(seed);
    std::vector<std::pair<int, int>> e;
    for (int i = 0; i < m; ++i) {
        e.push_back({m + i, i});
        for (int t = 0; t < 2; ++t) {
            int j = std::min(m - 1, std::max(0, i + static_cast<int>(g() % 9) - 4));
            e.push_back({m + j, i});
        }
    }
    return lowerEntries(2 * m, e);
}

// Matrix Market pattern, lower triangle (symmetric files store it), in the
// order of the entry point.
bool readShared(const std::string& name, int& n, Entries& out) {
    std::ifstream in(ldltest::sharedMatrix(name));
    if (!in) return false;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line) && (line.empty() || line[0] == '%')) {
    }
    std::istringstream hd(line);
    int m = 0, nz = 0;
    hd >> m >> n >> nz;
    std::vector<std::pair<int, int>> e;
    for (int k = 0; k < nz && std::getline(in, line); ++k) {
        std::istringstream ls(line);
        int i, j;
        ls >> i >> j;
        e.push_back({i - 1, j - 1});
    }
    out = lowerEntries(n, e);
    return true;
}

std::uint64_t digestOf(const Analysis& a) {
    std::uint64_t h = ldltest::kFnvOffset;
    h = digest(a.keep, h);
    h = digest(a.irn, h);
    h = digest(a.jcn, h);
    h = digest(a.istats, h);
    h = digestBits(a.rstats, h);
    return h;
}

// As the entry point: 1.2 (5n + 2ne + 4) words first (or `start`), then 1.2
// times what a -3 asks for.
// With fast set, the pivot search gets its workspace.
Analysis run(mfint n, const Entries& e, mfint mrows, mfint start, bool fast) {
    std::vector<mfint> icntl = {6, 6, 1, mrows, 5, 5, 4};
    Analysis a = analyse(n, e, icntl, start, {}, fast);
    for (int guard = 0; a.status() == -3 && guard < 60; ++guard) {
        mfint next = static_cast<mfint>(1.2 * static_cast<double>(a.istats[1]));
        a = analyse(n, e, icntl, next > a.liw ? next : a.liw + 1, {}, fast);
    }
    return a;
}

struct Family {
    const char* name;
    int n;
    Entries e;
};

std::vector<Family> families() {
    return {
        {"kkt 12", kktOrder(12, 0), kkt(12)},
        {"kkt 30", kktOrder(30, 0), kkt(30)},
        {"kkt 61", kktOrder(61, 0), kkt(61)},
        {"kkt 100", kktOrder(100, 0), kkt(100)},
        {"kkt 40 + 3 dense rows", kktOrder(40, 3), kkt(40, 3)},
        {"lap2d 45", 45 * 45, lap2d(45)},
        {"lap3d 14", 14 * 14 * 14, lap3d(14)},
        {"random 3000, no diagonal", 3000, randomPattern(3000, 6, 0.0, 7)},
        {"random 3000, half diagonal", 3000, randomPattern(3000, 6, 0.5, 8)},
        {"random 2000, sparse diagonal", 2000, randomPattern(2000, 4, 0.1, 9)},
        {"random 800, dense-ish", 800, randomPattern(800, 30, 0.5, 10)},
        {"bipartite 1500", 3000, bipartite(1500, 11)},
        // structurally singular: 30 variables without entries, and a sparse
        // pattern without diagonal whose components are odd paths and trees
        {"kkt 20 + 30 empty", kktOrder(20, 0) + 30, kkt(20)},
        {"random 1000, no diagonal, sparse", 1000, randomPattern(1000, 2, 0.0, 12)},
    };
}

struct Expected {
    const char* name;
    std::uint64_t d0, d10, d2, tight;  // ICNTL(4) = 0, 10, 2; 0 with a tight iw
    std::uint64_t d100 = 0;            // ICNTL(4) = 100 (taken from the plain walk)
};

const std::vector<Expected> kGolden = {
    {"kkt 12", 0xfe9a2b50d1a516e9ull, 0x07063242522768ecull, 0x78f03289c00f8472ull, 0x89608019c7bc16dbull, 0xfe9a2b50d1a516e9ull},
    {"kkt 30", 0xda19462905507665ull, 0xf5490fc6a664e130ull, 0x944c2fa555f8f2e4ull, 0x99e63afc6e6b0e77ull, 0x8768e6752170cba6ull},
    {"kkt 61", 0x52cd72e1801ea24bull, 0xffd63072f233ada3ull, 0xffd63072f233ada3ull, 0x4cc90c2d88f391dcull, 0x52cd72e1801ea24bull},
    {"kkt 100", 0xe5ffbafd0f083259ull, 0x1177354f40d5272dull, 0x352fc7eb92cce61aull, 0x2068cecbd35a94bcull, 0xd6cff26bbc58cfcfull},
    {"kkt 40 + 3 dense rows", 0x1d07ecd5b91ef5d4ull, 0x7eb86bbfa0f35f1eull, 0x28ba71e65164de59ull, 0xef25a285042c888aull, 0xd0afa4f63d8cf6dbull},
    {"lap2d 45", 0x7a07415282924168ull, 0x7a07415282924168ull, 0x7a07415282924168ull, 0x4d25e4f830105f8dull, 0x7a07415282924168ull},
    {"lap3d 14", 0xca88804f0531c8d5ull, 0xca88804f0531c8d5ull, 0xca88804f0531c8d5ull, 0xfe0912900e51878eull, 0xca88804f0531c8d5ull},
    {"random 3000, no diagonal", 0x9c7e232b4b2279d8ull, 0xa27b5b32a8a0a165ull, 0xf824e66da3a2fc36ull, 0x9ddc5989e18ec512ull, 0x00d5b5774ad3de78ull},
    {"random 3000, half diagonal", 0xef953a11b2f3e38cull, 0xbd043f76bc7e7642ull, 0x99f0114cd7b37f22ull, 0x314a55c567a5da74ull, 0x842191f8293fcb66ull},
    {"random 2000, sparse diagonal", 0xe600692c87b16b90ull, 0x8f1862b6fd977500ull, 0x7f22003b48c91967ull, 0x922ad47450d16737ull, 0x6c4d3ad70dd1e960ull},
    {"random 800, dense-ish", 0xf2fd6ceef493edf0ull, 0xf2fd6ceef493edf0ull, 0x9a3b057b598497a2ull, 0x92d5a2d005ac2985ull, 0xf2fd6ceef493edf0ull},
    {"bipartite 1500", 0x5531cf02f078edfeull, 0x58592796dce159bbull, 0x0355f153447745ceull, 0xc321fedbb2435403ull, 0xcb4c6e64ee53a311ull},
    {"kkt 20 + 30 empty", 0xd824c74432421ff1ull, 0xe348fd431e252c81ull, 0x33f0b71a137e595full, 0x8b5adccb4ae05ecfull, 0x75b853be6f615d16ull},
    {"random 1000, no diagonal, sparse", 0x7d956ea4c50f9a45ull, 0x7d956ea4c50f9a45ull, 0x7d956ea4c50f9a45ull, 0xde25008d75b996f3ull, 0x7d956ea4c50f9a45ull},
    {"tuma2.mtx", 0x5b30c3866a4230a6ull, 0x826c7441b93fa932ull, 0xa5d076585e711965ull, 0x97141805bf2dc4ecull, 0xe6cea1b5b40fb78dull},
    {"stokes64.mtx", 0xc6ba9b35ea9ae727ull, 0x59cf8af0c936600eull, 0xc4a3503b7f555d01ull, 0xc6af7e0cacd6c320ull, 0xef4a422c0f9bdb30ull},
    {"stocfor2_kkt.mtx", 0xf27f12bfb39dd278ull, 0x81b2465f938a51e5ull, 0x85176ec4c3c8f7b1ull, 0xab76b018c8128c37ull, 0xf80ef3dce31ae15eull},
    {"bfw398b.mtx", 0xf1dffe1e5bcf17a0ull, 0xf1dffe1e5bcf17a0ull, 0xf1dffe1e5bcf17a0ull, 0x36b7345abd974c17ull, 0xf1dffe1e5bcf17a0ull},
    {"bcsstk19.mtx", 0x52b021d88d3437b0ull, 0x52b021d88d3437b0ull, 0x52b021d88d3437b0ull, 0x52b021d88d3437b0ull, 0x52b021d88d3437b0ull},
    {"1138_bus.mtx", 0x0ae91066c402346bull, 0x0ae91066c402346bull, 0x0ae91066c402346bull, 0x71c787303522f2d8ull, 0x0ae91066c402346bull},
};

const Expected* golden(const std::string& name) {
    for (const auto& g : kGolden)
        if (name == g.name) return &g;
    return nullptr;
}

void checkFamily(const std::string& name, int n, const Entries& e) {
    const Expected* g = golden(name);
    ASSERT_NE(g, nullptr) << name;
    const mfint ne = static_cast<mfint>(e.size());
    const mfint tight = 5 * n + 2 * ne + 4 + n / 8 + 16;
    const std::uint64_t want[5] = {g->d0, g->d10, g->d2, g->tight, g->d100};
    const char* what[5] = {"ICNTL(4) = 0", "ICNTL(4) = 10", "ICNTL(4) = 2", "tight workspace", "ICNTL(4) = 100"};
    for (int fast = 0; fast < 2; ++fast) {
        const std::uint64_t got[5] = {digestOf(run(n, e, 0, 0, fast)), digestOf(run(n, e, 10, 0, fast)),
                                      digestOf(run(n, e, 2, 0, fast)), digestOf(run(n, e, 0, tight, fast)),
                                      digestOf(run(n, e, 100, 0, fast))};
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(got[c], want[c]) << name << ", " << what[c] << (fast ? ", search workspace" : "");
        if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2] || got[3] != want[3] || got[4] != want[4])
            std::printf("    {\"%s\", 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull, 0x%016" PRIx64
                        "ull, 0x%016" PRIx64 "ull, 0x%016" PRIx64 "ull},%s\n",
                        name.c_str(), got[0], got[1], got[2], got[3], got[4], fast ? " // search workspace" : "");
    }
}

}  // namespace

TEST(AnalyseGolden, GeneratedFamilies) {
    for (const Family& f : families()) checkFamily(f.name, f.n, f.e);
}

TEST(AnalyseGolden, SharedMatrices) {
    if (!ldltest::haveSharedMatrices()) GTEST_SKIP() << "shared matrices not present";
    for (const char* name :
         {"tuma2.mtx", "stokes64.mtx", "stocfor2_kkt.mtx", "bfw398b.mtx", "bcsstk19.mtx", "1138_bus.mtx"}) {
        int n = 0;
        Entries e;
        ASSERT_TRUE(readShared(name, n, e)) << name;
        checkFamily(name, n, e);
    }
}

// The module's four outputs on a saddle-point matrix with both triangles
// stored, default controls and a row limit of 10.
TEST(AnalyseGolden, ModuleOutputs) {
    const Entries low = kkt(30, 2);
    const int n = kktOrder(30, 2);
    std::vector<int> r, c;
    for (const auto& p : low) {
        r.push_back(static_cast<int>(p.first - 1));
        c.push_back(static_cast<int>(p.second - 1));
        if (p.first != p.second) {
            r.push_back(static_cast<int>(p.second - 1));
            c.push_back(static_cast<int>(p.first - 1));
        }
    }
    const ldlbox::Array A = ldltest::hostArray(ldltest::fromTriplets(n, n, r, c, {}));
    const ldlbox::Array ne = ldlbox::Array::scalar(static_cast<double>(low.size()));
    const std::uint64_t want[2] = {0xf14ed58e98c2962bull, 0xb14c85f88f48c83cull};
    const std::vector<double> icntl[2] = {{6, 6, 1, 0, 5, 5, 4}, {6, 6, 1, 10, 5, 5, 4}};
    for (int k = 0; k < 2; ++k) {
        ldlbox::CallResult res = ldltest::call("ldlanalyse", 4, {ne, A, ldlbox::Array::row(icntl[k])});
        ASSERT_TRUE(res.ok) << res.error;
        std::uint64_t h = ldltest::kFnvOffset;
        for (int o = 0; o < 4; ++o) h = digestBits(res.outputs[o].values(), h);
        EXPECT_EQ(h, want[k]) << "ICNTL(4) = " << icntl[k][3];
        if (h != want[k]) std::printf("    module digest %d: 0x%016" PRIx64 "ull\n", k, h);
    }
}
