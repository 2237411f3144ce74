// fuzz_modules.cpp: ldlfuzz, a driver that feeds every module, through the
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

#include "hostapi.h"
#include "testutil.h"

using ldlbox::Array;
using ldlbox::CallResult;

namespace {

using Rng = std::mt19937_64;

// Needs lo <= hi, as hi - lo + 1 is the divisor and hi = lo - 1 would make it 0; callers with a
// possibly empty range test for that first. pick(g, -2, 5) is g() % 8 - 2. The engine advances
// even when lo == hi, so adding or removing a call changes everything drawn later in the case.
int pick(Rng& g, int lo, int hi) {  // uniform in lo..hi
    return lo + static_cast<int>(g() % static_cast<unsigned long long>(hi - lo + 1));
}
// The result lies in [0, 1). The standard leaves the algorithm of this distribution to the
// library, so the same seed may give other cases under another standard library.
double unit(Rng& g) { return std::uniform_real_distribution<double>(0.0, 1.0)(g); }
// With p = 1.0 this is true for each draw, since unit stays below 1, but it still consumes random
// numbers.
bool chance(Rng& g, double p) { return unit(g) < p; }

// ---- Values: host arrays in a form the mutations can edit ---------------

struct Val {
    // The kind selects which of the fields below count. They may contradict one another, for
    // example v shorter than m * n or jc pointing past ir, because that is how corrupt arguments
    // are carried to toArray.
    enum Kind { Missing, Dense, Sparse, Struct } kind = Missing;
    int m = 0, n = 0;
    std::vector<double> v;         // dense values, or sparse pr (room nzmax)
    std::vector<int> jc, ir;       // sparse; ir sized nzmax
    // The room declared to the host, kept apart from ir.size() so that a mutation can make it
    // smaller than the number of entries.
    int nzmax = 0;
    std::vector<std::string> names;      // struct
    // elems[e][f] belongs to names[f], so a field must be added to or removed from names and the
    // elements together.
    std::vector<std::vector<Val>> elems; // struct: per element, per field
};

Val dense(int m, int n, std::vector<double> v) {
    Val x;
    x.kind = Val::Dense;
    x.m = m;
    x.n = n;
    x.v = std::move(v);
    return x;
}
// The length is saved first because v is moved from in the same call that needs it.
Val column(std::vector<double> v) {
    const int len = static_cast<int>(v.size());
    return dense(len, 1, std::move(v));
}
Val scalar(double s) { return dense(1, 1, {s}); }

Val fromCsc(const ldltest::Csc& a) {
    Val x;
    x.kind = Val::Sparse;
    x.m = a.m;
    x.n = a.n;
    x.jc = a.colptr;
    x.ir = a.rowind;
    x.v = a.values;
    // A matrix with fewer values than row indices is filled up with 1.0, so that v is at least as
    // long as ir.
    if (x.v.size() < x.ir.size()) x.v.resize(x.ir.size(), 1.0);
    x.nzmax = static_cast<int>(x.ir.size());
    return x;
}

// Copies a host array into an editable value, going down into structure fields by recursion. An
// invalid array becomes a Missing value. Only one element of a structure array is stored, although
// its shape is kept.
Val fromArray(const Array& a) {
    Val x;
    if (!a.valid()) return x;
    if (a.isStruct()) {
        x.kind = Val::Struct;
        x.m = a.rows();
        x.n = a.cols();
        x.names = a.fieldNames();
        x.elems.resize(1);
        for (const std::string& f : x.names) x.elems[0].push_back(fromArray(a.field(f)));
        return x;
    }
    if (a.isSparse()) {
        x.kind = Val::Sparse;
        x.m = a.rows();
        x.n = a.cols();
        x.jc = a.jc();
        x.ir = a.ir();
        x.v = a.values();
        x.nzmax = static_cast<int>(x.ir.size());
        return x;
    }
    return dense(a.rows(), a.cols(), a.values());
}

Array toArray(const Val& x) {
    switch (x.kind) {
        case Val::Missing: return Array();
        case Val::Dense: return Array::dense(x.m, x.n, x.v);
        case Val::Sparse: {
            // Passes on no more entries than the declared room, but at least one if there is one.
            // With nzmax = 2 and 5 stored indices, two are handed over while jc still counts 5,
            // which is the mismatch the room mutation is after.
            std::vector<int> ir(x.ir.begin(), x.ir.begin() + std::min<std::size_t>(x.ir.size(), std::max(x.nzmax, 1)));
            std::vector<double> pr(x.v.begin(), x.v.begin() + std::min<std::size_t>(x.v.size(), std::max(x.nzmax, 1)));
            return Array::sparseStorage(x.m, x.n, x.nzmax, x.jc, ir, pr);
        }
        case Val::Struct: {
            Array s = Array::structArray(x.m, x.n, x.names);
            const int count = x.m * x.n;
            // Bounded by both the shape and the stored elements, because mutateStruct can change
            // one without the other. A 0-by-0 shape sets nothing even if elems still holds an
            // element, and Missing fields are not set.
            for (int e = 0; e < count && e < static_cast<int>(x.elems.size()); ++e)
                for (std::size_t f = 0; f < x.names.size(); ++f)
                    if (x.elems[e][f].kind != Val::Missing) s.setElementField(x.names[f], toArray(x.elems[e][f]), e);
            return s;
        }
    }
    return Array();
}

// The pointer leads into the first element of s, so it lasts only until names or elems are
// changed. It is null when the name is absent or there is no element.
Val* field(Val& s, const std::string& name) {
    for (std::size_t f = 0; f < s.names.size(); ++f)
        if (s.names[f] == name && !s.elems.empty()) return &s.elems[0][f];
    return nullptr;
}

// ---- Mutations ----------------------------------------------------------

double wildNumber(Rng& g, double typical) {
    // Twelve equally likely choices. For typical = 20 the neighbours are 21, 19 and 20.5, the
    // negative is -20, and the default draws a whole number from -3 to 23.
    switch (pick(g, 0, 11)) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return std::numeric_limits<double>::infinity();
        case 2: return -std::numeric_limits<double>::infinity();
        case 3: return 1e20;
        case 4: return -1.0;
        case 5: return 0.0;
        case 6: return typical + 1;
        case 7: return typical - 1;
        case 8: return typical + 0.5;
        // This is 2^31, one above the largest 32-bit signed integer.
        case 9: return 2147483648.0;
        case 10: return -typical;
        // The bound of 1e6 keeps the cast to int in range. It matters because mutateDense derives
        // typical from a value that may already be infinite or NaN; std::min gives 1e6 for both.
        default: return static_cast<double>(pick(g, -3, static_cast<int>(std::min(1e6, std::fabs(typical) + 3))));
    }
}

// True when the column starts of x can be walked: n+1 of them, from 0,
// never decreasing, ending at the stored entry count.
bool walkable(const Val& x) {
    // The size test comes first so that jc[0] is read only when it exists.
    if (static_cast<int>(x.jc.size()) != x.n + 1 || x.jc[0] != 0) return false;
    for (int j = 0; j < x.n; ++j)
        if (x.jc[j + 1] < x.jc[j]) return false;
    // ir and v must also be equally long, because the edits that insert or erase an entry use the
    // same offset in both.
    return x.jc[x.n] == static_cast<int>(x.ir.size()) && x.ir.size() == x.v.size();
}

// Sound edits and corruptions of a sparse value.  Edits that move entries
// need walkable column starts; on a value already corrupted they are left
// out.
void mutateSparse(Val& x, Rng& g) {
    // The number of entries that can be indexed in both ir and v, even after jc was corrupted. If
    // the last start went from 10 to 13 with 10 entries stored, nnz is 10; if it went negative,
    // nnz is 0.
    const int nnz = x.jc.empty() ? 0 : std::min<int>(std::max(x.jc.back(), 0), static_cast<int>(std::min(x.ir.size(), x.v.size())));
    int what = pick(g, 0, 12);
    // The three edits that shift entries become a change of a column start instead, so a corrupted
    // value is corrupted further and the choice is not drawn again.
    if (!walkable(x) && (what == 7 || what == 8 || what == 9)) what = 4;
    switch (what) {
        case 0:  // a value
            if (nnz > 0) x.v[pick(g, 0, nnz - 1)] = wildNumber(g, 1.0);
            break;
        case 1:  // a row index anywhere, in range or not
            // For m = 5 this draws from -2 to 6, of which 0 to 4 are valid rows.
            if (nnz > 0) x.ir[pick(g, 0, nnz - 1)] = pick(g, -2, x.m + 1);
            break;
        case 2:  // a row index in range (pattern change)
            if (nnz > 0 && x.m > 0) x.ir[pick(g, 0, nnz - 1)] = pick(g, 0, x.m - 1);
            break;
        case 3:  // two row indices swapped (storage order)
            // Both picks may hit the same position, and then nothing changes although the mutation
            // is still logged.
            if (nnz > 1) std::swap(x.ir[pick(g, 0, nnz - 1)], x.ir[pick(g, 0, nnz - 1)]);
            break;
        case 4:  // a column start changed
            if (!x.jc.empty()) x.jc[pick(g, 0, static_cast<int>(x.jc.size()) - 1)] += pick(g, -3, 3);
            break;
        case 5:  // a column start wild
            // With 20 entries the start becomes -5 to 25, or in one case of ten a multiple of
            // 100000 between -500000 and 2500000.
            if (!x.jc.empty()) x.jc[pick(g, 0, static_cast<int>(x.jc.size()) - 1)] = pick(g, -5, nnz + 5) * (chance(g, 0.1) ? 100000 : 1);
            break;
        case 6:  // room smaller than the entries
            if (nnz > 0) x.nzmax = pick(g, 0, nnz - 1);
            break;
        case 7:  // an entry removed (its column keeps the rest)
            if (nnz > 0) {
                const int k = pick(g, 0, nnz - 1);
                x.ir.erase(x.ir.begin() + k);
                x.v.erase(x.v.begin() + k);
                // Starts above k move down by one, while the start of the column holding k is at
                // most k and stays. Removing k = 1 from starts 0, 2, 3 leaves 0, 1, 2.
                for (int& c : x.jc)
                    if (c > k) --c;
                x.nzmax = static_cast<int>(x.ir.size());
            }
            break;
        case 8:  // an entry added in a random column
            if (x.n > 0 && x.m > 0) {
                const int j = pick(g, 0, x.n - 1);
                // The entry goes to the end of column j, so the starts from j + 1 on grow by one:
                // an entry added to column 0 of 0, 2, 3 gives 0, 3, 4. Its row may repeat one
                // already there or break the row order.
                const int at = x.jc[j + 1];
                x.ir.insert(x.ir.begin() + at, pick(g, 0, x.m - 1));
                x.v.insert(x.v.begin() + at, wildNumber(g, 1.0));
                for (int c = j + 1; c <= x.n; ++c) ++x.jc[c];
                x.nzmax = static_cast<int>(x.ir.size());
            }
            break;
        case 9:  // an entry duplicated in place
            if (nnz > 0) {
                const int k = pick(g, 0, nnz - 1);
                // Finds the column that holds entry k, passing over empty ones. The loop ends
                // because walkable has ensured that the last start equals the entry count, which
                // is above k.
                int j = 0;
                while (x.jc[j + 1] <= k) ++j;
                x.ir.insert(x.ir.begin() + k, x.ir[k]);
                x.v.insert(x.v.begin() + k, x.v[k]);
                for (int c = j + 1; c <= x.n; ++c) ++x.jc[c];
                x.nzmax = static_cast<int>(x.ir.size());
            }
            break;
        case 10:  // the mirror of an entry dropped or changed (symmetry)
            // One stored value is scaled. Off the diagonal its mirror then disagrees with it; on
            // the diagonal the matrix stays symmetric.
            if (nnz > 0) x.v[pick(g, 0, nnz - 1)] *= 1.5;
            break;
        case 11:  // row count changed
            // The row indices are left alone, so with one row fewer an entry in the old last row
            // is out of range, and a square matrix is no longer square.
            x.m += pick(g, -1, 1);
            if (x.m < 0) x.m = 0;
            break;
        default:  // first column start not 0
            if (!x.jc.empty()) x.jc[0] = pick(g, -1, 2);
            break;
    }
}

void mutateDense(Val& x, Rng& g, double typical) {
    const int len = static_cast<int>(x.v.size());
    switch (pick(g, 0, 8)) {
        case 0:
        case 1:
        case 2:  // a value
            // Centred on the first value plus typical, so a scalar 40 mutated with typical 40 gets
            // neighbours of 80. Three of the nine draws land here.
            if (len > 0) x.v[pick(g, 0, len - 1)] = wildNumber(g, len > 0 ? x.v[0] + typical : typical);
            break;
        case 3:  // two values swapped
            if (len > 1) std::swap(x.v[pick(g, 0, len - 1)], x.v[pick(g, 0, len - 1)]);
            break;
        case 4:  // one value fewer
            if (len > 0) {
                x.v.pop_back();
                // Shape and length are kept in step: a 7-by-1 column becomes 6-by-1, while a
                // 1-by-7 row becomes 1-by-6 and a 2-by-3 matrix becomes a 1-by-5 row.
                if (x.n == 1) --x.m; else { x.m = 1; x.n = len - 1; }
            }
            break;
        case 5:  // one value more
            x.v.push_back(typical);
            // The same rule for growing. A 0-by-0 value left by an earlier mutation becomes
            // 1-by-1.
            if (x.n == 1) ++x.m; else { x.m = 1; x.n = len + 1; }
            break;
        case 6:  // empty
            x = dense(0, 0, {});
            break;
        case 7:  // a row instead of a column, or a matrix
            // Only the dimensions change places, not the values, so a true matrix is reinterpreted
            // rather than transposed.
            std::swap(x.m, x.n);
            break;
        default: {  // the same values as a sparse column
            Val s;
            s.kind = Val::Sparse;
            s.m = len;
            s.n = 1;
            s.jc = {0, len};
            // Zeros are stored too, giving len entries in rows 0 to len - 1. As the kind is now
            // Sparse, a further mutation of this argument goes to mutateSparse.
            for (int i = 0; i < len; ++i) s.ir.push_back(i);
            s.v = x.v;
            s.nzmax = len;
            x = s;
            break;
        }
    }
}

void mutateValue(Val& x, Rng& g, double typical);

void mutateStruct(Val& x, Rng& g) {
    // Draws 3 to 9 fall to the default, so seven in ten change the value of a field and three
    // change the structure itself.
    switch (pick(g, 0, 9)) {
        case 0:  // a field removed
            if (!x.names.empty()) {
                const int f = pick(g, 0, static_cast<int>(x.names.size()) - 1);
                x.names.erase(x.names.begin() + f);
                // The field is erased from each element as well, otherwise the later fields would
                // slide under the wrong names.
                for (auto& e : x.elems) e.erase(e.begin() + f);
            }
            break;
        case 1:  // 0-by-0, 1-by-0 or 1-by-2 structure array
        {
            const int shape = pick(g, 0, 2);
            x.m = shape == 2 ? 1 : (shape == 1 ? 1 : 0);
            x.n = shape == 2 ? 2 : 0;
            // The second element is a copy of the first. The two empty shapes leave elems in
            // place; toArray passes over it because the shape counts no elements.
            if (shape == 2 && !x.elems.empty()) x.elems.push_back(x.elems[0]);
            break;
        }
        case 2:  // a field replaced by a structure or an empty matrix
            if (!x.names.empty() && !x.elems.empty()) {
                Val& f = x.elems[0][pick(g, 0, static_cast<int>(x.names.size()) - 1)];
                if (chance(g, 0.5)) {
                    // A 1-by-1 structure without any fields, put where a number or matrix stood.
                    Val s;
                    s.kind = Val::Struct;
                    s.m = s.n = 1;
                    s.elems.resize(1);
                    f = s;
                } else {
                    f = dense(0, 0, {});
                }
            }
            break;
        default:  // a field's value mutated
            if (!x.names.empty() && !x.elems.empty()) {
                // Recursion through mutateValue reaches nested structures. Fields get typical 1.0
                // and not the value given for the whole argument.
                mutateValue(x.elems[0][pick(g, 0, static_cast<int>(x.names.size()) - 1)], g, 1.0);
            }
            break;
    }
}

void mutateValue(Val& x, Rng& g, double typical) {
    switch (x.kind) {
        case Val::Sparse: mutateSparse(x, g); break;
        case Val::Dense: mutateDense(x, g, typical); break;
        case Val::Struct: mutateStruct(x, g); break;
        case Val::Missing: x = scalar(typical); break;
    }
}

// ---- Problems -----------------------------------------------------------

// Symmetric matrix, both triangles; definite: diagonally dominant positive
// diagonal; indefinite: dominant diagonal of random signs, or a KKT matrix
// with a zero block.
ldltest::Csc problemMatrix(Rng& g, bool indefinite) {
    // About 4 in 100 matrices have order 0 or 1, to exercise the empty and the scalar problem; the
    // others have order 2 to 22.
    const int n = chance(g, 0.04) ? pick(g, 0, 1) : pick(g, 2, 22);
    const double density = 0.05 + 0.4 * unit(g);
    ldltest::Csc a = ldltest::randomSymmetric(n, density, static_cast<unsigned>(g()), 1.0);
    if (!indefinite) return a;
    if (n >= 4 && chance(g, 0.4)) {
        // [H B'; B 0]: H dominant positive, B = [I, random] (full row rank).
        const int c = pick(g, 1, n / 2);
        // As c is at most n / 2, h is at least c, so the identity part of the c-by-h block B fits
        // into its first c columns. For n = 7, c is 1 to 3 and h is 6 to 4.
        const int h = n - c;
        std::vector<int> r, cc;
        std::vector<double> v;
        ldltest::Csc H = ldltest::randomSymmetric(h, density, static_cast<unsigned>(g()), 2.0);
        for (int j = 0; j < h; ++j)
            for (int q = H.colptr[j]; q < H.colptr[j + 1]; ++q) {
                r.push_back(H.rowind[q]); cc.push_back(j); v.push_back(H.values[q]);
            }
        for (int i = 0; i < c; ++i)
            for (int j = 0; j < h; ++j) {
                double x = j == i ? 1.0 : (chance(g, 0.2) ? unit(g) - 0.5 : 0.0);
                if (x == 0.0) continue;
                // An entry of B is pushed at (h + i, j) and at (j, h + i), which keeps the matrix
                // symmetric. No triplet is made for the trailing c-by-c block, so its diagonal is
                // absent from the pattern and not stored as zeros.
                r.push_back(h + i); cc.push_back(j); v.push_back(x);
                r.push_back(j); cc.push_back(h + i); v.push_back(x);
            }
        return ldltest::fromTriplets(n, n, r, cc, v);
    }
    // Negates the diagonal in the odd columns, so the signs alternate +, -, +, - from column 0.
    // Magnitudes are unchanged, and so is any diagonal dominance.
    for (int j = 0; j < n; ++j)
        for (int q = a.colptr[j]; q < a.colptr[j + 1]; ++q)
            if (a.rowind[q] == j && (j % 2 == 1)) a.values[q] = -a.values[q];
    return a;
}

// Dense copy (column-major) of a sound sparse value; repeated entries add.
std::vector<double> denseOf(const Val& x) {
    // The product is formed in size_t. The row indices must lie in 0..m-1, since the loop below
    // writes through them unchecked.
    std::vector<double> d(static_cast<std::size_t>(x.m) * x.n, 0.0);
    for (int j = 0; j < x.n; ++j)
        for (int q = x.jc[j]; q < x.jc[j + 1]; ++q) d[static_cast<std::size_t>(j) * x.m + x.ir[q]] += x.v[q];
    return d;
}

// The cast drops any fraction. With shift -1 it turns a 1-based permutation such as (3, 1, 2) into
// the indices (2, 0, 1).
std::vector<int> asInts(const std::vector<double>& v, int shift) {
    std::vector<int> out;
    for (double x : v) out.push_back(static_cast<int>(x) + shift);
    return out;
}

double maxAbs(const std::vector<double>& v) {
    double m = 0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// ---- One case -----------------------------------------------------------

struct Outcome {
    // The kind starts at Refused and is raised when the module under test accepts its arguments,
    // then again when its result is compared. It is independent of finding: a refused case can
    // still carry one, for instance blocks left behind.
    enum { Refused, Accepted, Checked } kind = Refused;
    std::string finding;  // non-empty: a wrong result or a leak
    std::string what;     // the mutations, for the report
};

// Prints a value and, by recursion, the fields of its first structure element. %.17g gives enough
// digits to read a double back exactly.
void dumpVal(const Val& x, const std::string& indent) {
    auto list = [](const char* what, const auto& v) {
        std::fprintf(stderr, " %s[", what);
        for (const auto& e : v) std::fprintf(stderr, " %.17g", static_cast<double>(e));
        std::fprintf(stderr, " ]");
    };
    std::fprintf(stderr, "%s%s %dx%d", indent.c_str(),
                 x.kind == Val::Dense ? "dense" : x.kind == Val::Sparse ? "sparse" : x.kind == Val::Struct ? "struct" : "missing",
                 x.m, x.n);
    if (x.kind == Val::Dense) list("v", x.v);
    if (x.kind == Val::Sparse) {
        std::fprintf(stderr, " nzmax %d", x.nzmax);
        list("jc", x.jc);
        list("ir", x.ir);
        list("pr", x.v);
    }
    std::fprintf(stderr, "\n");
    if (x.kind == Val::Struct && !x.elems.empty())
        for (std::size_t f = 0; f < x.names.size(); ++f) {
            std::fprintf(stderr, "%s  .%s:\n", indent.c_str(), x.names[f].c_str());
            dumpVal(x.elems[0][f], indent + "    ");
        }
}

// With LDLFUZZ_DUMP set, every call's arguments go to stderr (to study one
// case: --first I --cases I+1).
void dump(const std::string& name, const std::vector<Val>& args) {
    std::fprintf(stderr, "call %s\n", name.c_str());
    for (std::size_t a = 0; a < args.size(); ++a) {
        std::fprintf(stderr, "  arg%zu:\n", a + 1);
        dumpVal(args[a], "    ");
    }
}

// The state of one case. Every random choice is drawn from g, so the order of the draws is part of
// what makes a case repeatable. child builds it as an aggregate, in the order of these fields.
struct Runner {
    Rng g;
    Outcome out;
    std::string mutations;

    CallResult call(const std::string& name, int nlhs, const std::vector<Val>& args) {
        if (std::getenv("LDLFUZZ_DUMP")) dump(name, args);
        std::vector<Array> arrays;
        for (const Val& v : args) arrays.push_back(toArray(v));
        // Counted after the argument arrays are made, so they belong to the baseline; they are
        // still alive when the counts are read again below.
        const long blocks = ldlbox::host::liveBlocks(), live = ldlbox::host::liveArrays();
        CallResult r = ldltest::call(name, nlhs, arrays);
        const long created = r.ok ? static_cast<long>(std::count_if(r.outputs.begin(), r.outputs.end(),
                                                                    [](const Array& a) { return a.valid(); }))
                                  : 0;
        long handed = 0;
        // A structure output may bring along one array per field. The array test below therefore
        // accepts a range: with a single structure output of four fields, between 1 and 5 more
        // live arrays than before.
        for (const Array& a : r.outputs) handed += a.valid() && a.isStruct() ? static_cast<long>(a.fieldNames().size()) : 0;
        // Blocks must return exactly to the earlier count, whether the call succeeded or was
        // refused.
        if (ldlbox::host::liveBlocks() != blocks)
            finding(name + " left " + std::to_string(ldlbox::host::liveBlocks() - blocks) + " blocks");
        if (ldlbox::host::liveArrays() < live + created || ldlbox::host::liveArrays() > live + created + handed)
            finding(name + " left arrays behind");
        return r;
    }
    void finding(const std::string& text) {
        // The first finding of a case is kept, so a later mismatch that may follow from it does
        // not hide it.
        if (out.finding.empty()) out.finding = text;
    }
    // Mutates one of the arguments (index chosen at random among `which`).
    void mutate(std::vector<Val>& args, const std::vector<int>& which, std::vector<bool>& touched, double typical) {
        // which must not be empty, as pick would then get an upper bound below its lower one.
        const int a = which[pick(g, 0, static_cast<int>(which.size()) - 1)];
        mutateValue(args[a], g, typical);
        touched[a] = true;
        // Arguments are logged counting from 1, so index 0 appears as arg1, the numbering that
        // dump also uses. Repeated hits on one argument are logged again.
        mutations += "arg" + std::to_string(a + 1) + " ";
    }
    // About 15 in 100 cases run unmutated, so the valid path and its reference check are exercised
    // too.
    int mutations_count() { return chance(g, 0.15) ? 0 : pick(g, 1, 3); }
};

// Dense n x n of a sparse factor value with unit diagonal.
std::vector<double> unitLower(const Val& L) {
    std::vector<double> d = denseOf(L);
    // Overwrites whatever is stored on the diagonal, so the reference products and substitutions
    // may take it as 1.
    for (int i = 0; i < L.n; ++i) d[static_cast<std::size_t>(i) * L.n + i] = 1.0;
    return d;
}

// The symbolic Cholesky pattern of B (dense bool, n x n, symmetric) by
// elimination, lower triangle with the diagonal, column by column.
std::vector<std::vector<int>> symbolic(std::vector<char> M, int n) {
    for (int i = 0; i < n; ++i) M[static_cast<std::size_t>(i) * n + i] = 1;
    // Eliminating k joins all pairs of later rows that occur in column k: entries (1, 0) and (2,
    // 0) create (2, 1). Columns must go in ascending order, because fill made at k takes part in
    // later steps.
    for (int k = 0; k < n; ++k)
        for (int i = k + 1; i < n; ++i)
            if (M[static_cast<std::size_t>(k) * n + i])
                for (int j = k + 1; j <= i; ++j)
                    if (M[static_cast<std::size_t>(k) * n + j]) {
                        M[static_cast<std::size_t>(j) * n + i] = 1;
                        M[static_cast<std::size_t>(i) * n + j] = 1;
                    }
    // Rows are gathered in ascending order with the diagonal first, the form caseStructplan
    // compares with.
    std::vector<std::vector<int>> cols(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i)
            if (M[static_cast<std::size_t>(j) * n + i]) cols[j].push_back(i);
    return cols;
}

bool isPerm(const std::vector<double>& p, int n) {
    if (static_cast<int>(p.size()) != n) return false;
    std::vector<char> seen(static_cast<std::size_t>(n), 0);
    for (double x : p) {
        // The order of the tests matters: a fraction, a NaN or a value outside 1..n is rejected
        // before it is used as an index into seen. For n = 3, (2, 1, 3) passes and (1, 1, 2) fails
        // at the second 1.
        if (x != std::floor(x) || x < 1 || x > n || seen[static_cast<int>(x) - 1]) return false;
        seen[static_cast<int>(x) - 1] = 1;
    }
    return true;
}

// Differs from walkable in allowing spare room behind the last entry and in requiring row indices
// in range. Row order and repeated entries are not judged.
bool soundSparse(const Val& x) {
    if (x.kind != Val::Sparse || static_cast<int>(x.jc.size()) != x.n + 1 || x.jc[0] != 0) return false;
    for (int j = 0; j < x.n; ++j)
        if (x.jc[j + 1] < x.jc[j]) return false;
    // Must precede the row loop, which reads ir up to the last column start.
    if (x.jc[x.n] > x.nzmax || x.jc[x.n] > static_cast<int>(x.ir.size())) return false;
    for (int k = 0; k < x.jc[x.n]; ++k)
        if (x.ir[k] < 0 || x.ir[k] >= x.m) return false;
    return true;
}

void casePermfill(Runner& R) {
    std::vector<Val> args = {fromCsc(problemMatrix(R.g, false))};
    std::vector<bool> touched(1, false);
    for (int k = R.mutations_count(); k > 0; --k) R.mutate(args, {0}, touched, 1.0);
    CallResult r = R.call("permfill", 1, args);
    if (!r.ok) return;
    R.out.kind = Outcome::Checked;
    // Measured against the order of the matrix as passed, which is the mutated one.
    if (!isPerm(r.outputs[0].values(), args[0].n)) R.finding("permfill returned no permutation");
}

void caseStructplan(Runner& R) {
    ldltest::Csc X = problemMatrix(R.g, false);
    CallResult p = R.call("permfill", 1, {fromCsc(X)});
    // permfill gets the unmutated matrix here, so a refusal is a finding. The matrix and the
    // permutation are mutated only afterwards, for structplan.
    if (!p.ok) return R.finding("permfill refused a valid matrix: " + p.error);
    std::vector<Val> args = {fromCsc(X), fromArray(p.outputs[0])};
    std::vector<bool> touched(2, false);
    for (int k = R.mutations_count(); k > 0; --k) R.mutate(args, {0, 1}, touched, X.n);
    CallResult r = R.call("structplan", 2, args);
    if (!r.ok) return;
    R.out.kind = Outcome::Checked;
    // An accepted call must report status 0 even after mutations; bad arguments are expected to be
    // refused instead.
    if (r.outputs[1].scalarValue() != 0) return R.finding("structplan status " + std::to_string(r.outputs[1].scalarValue()));
    const int n = args[0].n;
    const Array& rec = r.outputs[0];
    std::vector<double> q = rec.field("perm").values();
    if (!isPerm(q, n)) return R.finding("structplan: refined perm is no permutation");
    // The factor pattern of X(q, q) by dense elimination.
    std::vector<char> M(static_cast<std::size_t>(n) * n, 0);
    std::vector<int> inv(static_cast<std::size_t>(n));
    // Inverts the 1-based q, so that inv maps a row of X to its place in the reordered matrix. For
    // q = (3, 1, 2), inv is (1, 2, 0).
    for (int i = 0; i < n; ++i) inv[static_cast<int>(q[i]) - 1] = i;
    const Val& x = args[0];
    for (int j = 0; j < n; ++j)
        for (int t = x.jc[j]; t < x.jc[j + 1]; ++t) M[static_cast<std::size_t>(inv[j]) * n + inv[x.ir[t]]] = 1;
    std::vector<std::vector<int>> want = symbolic(M, n);
    std::vector<int> jc = rec.field("L").jc(), ir = rec.field("L").ir();
    for (int j = 0; j < n; ++j) {
        std::vector<int> got(ir.begin() + jc[j], ir.begin() + jc[j + 1]);
        // Sorted because the storage order inside a column is not part of the comparison. A row
        // that is missing, extra or repeated still makes the lists differ.
        std::sort(got.begin(), got.end());
        if (got != want[j]) return R.finding("structplan: factor pattern differs from elimination at column " + std::to_string(j));
    }
}

// A factor record (symbolic, tmpsiz generous) and the numeric factor for a
// definite matrix.  False when the chain itself fails.
bool definiteChain(Runner& R, const ldltest::Csc& P, Val& record, Val& factor) {
    CallResult p = R.call("permfill", 1, {fromCsc(P)});
    // The comma operator records the finding and then yields false, so the caller simply stops.
    if (!p.ok) return R.finding("permfill refused: " + p.error), false;
    CallResult s = R.call("structplan", 2, {fromCsc(P), fromArray(p.outputs[0])});
    if (!s.ok) return R.finding("structplan refused: " + s.error), false;
    // Works on a clone, so that setting a field does not touch the output of structplan.
    Array rec = s.outputs[0].clone();
    // n(n + 1)/2 + 1, which is 16 for n = 5 and still 1 for n = 0. The cast comes first, so the
    // product is formed in double.
    rec.setField("tmpsiz", Array::scalar(static_cast<double>(P.n) * (P.n + 1) / 2 + 1));
    CallResult nf = R.call("numfactor", 2, {fromArray(rec), fromCsc(P)});
    if (!nf.ok) return R.finding("numfactor refused its own record: " + nf.error), false;
    record = fromArray(rec);
    // The factor is the same record with L replaced by the numeric one, which is what the sweeps
    // take as first argument. record and factor are assigned only when the whole chain has
    // succeeded.
    Array f = rec.clone();
    f.setField("L", nf.outputs[0]);
    factor = fromArray(f);
    return true;
}

void caseNumfactor(Runner& R) {
    ldltest::Csc P = problemMatrix(R.g, false);
    Val record, factor;
    if (!definiteChain(R, P, record, factor)) return;
    const int n = P.n;
    Val pars;
    pars.kind = Val::Struct;
    pars.m = pars.n = 1;
    pars.elems.resize(1);
    for (const char* f : {"canceltol", "maxu", "abstol", "delay"})
        if (chance(R.g, 0.5)) {
            // The name and its value are pushed together to keep them paired. Each of the four
            // fields is present with probability one half, so the structure may also be empty.
            pars.names.push_back(f);
            pars.elems[0].push_back(scalar(std::string(f) == "maxu" ? 1e5 : (std::string(f) == "delay" ? 0 : 1e-15)));
        }
    std::vector<double> absd(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
        for (int q = P.colptr[j]; q < P.colptr[j + 1]; ++q)
            if (P.rowind[q] == j) absd[j] = std::fabs(P.values[q]);
    std::vector<Val> args = {record, fromCsc(P), pars, column(absd)};
    const int nargs = pick(R.g, 2, 4);
    // Keeps the record and the matrix and drops one or both of the optional arguments. touched and
    // which are sized afterwards to match.
    args.resize(static_cast<std::size_t>(nargs));
    std::vector<bool> touched(args.size(), false);
    std::vector<int> which;
    for (int a = 0; a < nargs; ++a) which.push_back(a);
    for (int k = R.mutations_count(); k > 0; --k) R.mutate(args, which, touched, n);
    CallResult r = R.call("numfactor", 4, args);
    if (!r.ok) return;
    R.out.kind = Outcome::Accepted;
    // Reference: L*D*L' = P(perm, perm) (+ the raised amounts), checked
    // when no pivot was skipped.
    if (r.outputs[2].jc().back() != 0) return;
    // The reference is built from args, not from record and P, so that a mutation the module
    // accepted is judged by what it was given.
    Val* pv = field(args[0], "perm");
    std::vector<int> perm = asInts(pv->v, -1);
    std::vector<double> Pd = denseOf(args[1]);
    std::vector<double> L = unitLower(fromArray(r.outputs[0]));
    std::vector<double> d = r.outputs[1].values();
    std::vector<int> rjc = r.outputs[3].jc(), rir = r.outputs[3].ir();
    std::vector<double> raise = r.outputs[3].values();
    std::vector<double> add(static_cast<std::size_t>(n), 0.0);
    // The fourth output lists rows and amounts; rows it does not list keep 0.
    for (std::size_t k = 0; k < rir.size(); ++k) add[rir[k]] = raise[k];
    double err = 0, scale = maxAbs(Pd) + maxAbs(add);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            double s = 0;
            // The sum may stop at min(i, j) because L is lower triangular: for i = 2, j = 1 only k
            // = 0 and 1 contribute. Storage is by columns, so L[k * n + i] is row i of column k.
            for (int k = 0; k <= std::min(i, j); ++k)
                s += L[static_cast<std::size_t>(k) * n + i] * d[k] * L[static_cast<std::size_t>(k) * n + j];
            // Rows and columns of P are taken through perm, while the raised amount is indexed by
            // i, the position in the factor.
            double want = Pd[static_cast<std::size_t>(perm[j]) * n + perm[i]] + (i == j ? add[i] : 0.0);
            err = std::max(err, std::fabs(s - want));
        }
    R.out.kind = Outcome::Checked;
    // The tolerance grows with the largest entry but does not fall below 1e-10: a scale of 50
    // allows 5e-9, a scale of 0.01 still 1e-10.
    if (!(err <= 1e-10 * std::max(scale, 1.0)))
        R.finding("numfactor: L*D*L' differs from P(perm,perm) by " + std::to_string(err));
}

void caseSweep(Runner& R, bool forward) {
    ldltest::Csc P = problemMatrix(R.g, false);
    Val record, factor;
    if (!definiteChain(R, P, record, factor)) return;
    const int n = P.n;
    // Zero right-hand sides are included, which makes bv empty.
    const int m = pick(R.g, 0, 3);
    const bool sparse = chance(R.g, 0.4);
    std::vector<double> bv(static_cast<std::size_t>(n) * m);
    // In the sparse case about 30 in 100 values are nonzero; in the dense case each one is drawn.
    for (double& x : bv) x = chance(R.g, sparse ? 0.3 : 1.0) ? unit(R.g) - 0.5 : 0.0;
    std::vector<Val> args;
    if (sparse) {
        std::vector<int> r, c, yr, yc;
        std::vector<double> v;
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < n; ++i) {
                if (bv[static_cast<std::size_t>(j) * n + i] != 0.0) {
                    r.push_back(i); c.push_back(j); v.push_back(bv[static_cast<std::size_t>(j) * n + i]);
                }
                yr.push_back(i); yc.push_back(j);  // every row: the closed reach of any b
            }
        // The pattern argument exists only for a sparse b. That is why touched[2] is looked at
        // below only after sparse has been tested.
        args = {factor, fromCsc(ldltest::fromTriplets(n, m, r, c, v)), fromCsc(ldltest::fromTriplets(n, m, yr, yc, {}))};
    } else {
        args = {factor, dense(n, m, bv)};
    }
    std::vector<bool> touched(args.size(), false);
    std::vector<int> which;
    for (std::size_t a = 0; a < args.size(); ++a) which.push_back(static_cast<int>(a));
    for (int k = R.mutations_count(); k > 0; --k) R.mutate(args, which, touched, n);
    const char* name = forward ? "lsweep" : "ltsweep";
    CallResult r = R.call(name, 1, args);
    if (!r.ok) return;
    R.out.kind = Outcome::Accepted;
    if (sparse && touched[2]) return;  // the pattern of y is the caller's promise
    // Reference by dense substitution with the record as passed.
    const Val& rec = args[0];
    Val L = *field(const_cast<Val&>(rec), "L");
    std::vector<int> perm = asInts(field(const_cast<Val&>(rec), "perm")->v, -1);
    const Val& b = args[1];
    // Sizes come from the arguments as mutated, not from P and m.
    const int nn = L.n, mm = b.n;
    std::vector<double> Ld = unitLower(L);
    std::vector<double> B = b.kind == Val::Sparse ? denseOf(b) : b.v;
    std::vector<double> got = r.outputs[0].full();
    double err = 0, scale = 1.0;
    for (int k = 0; k < mm; ++k) {
        std::vector<double> z(static_cast<std::size_t>(nn));
        if (forward) {
            // Solves L z = b(perm) from the top, with no division because the diagonal is 1. With
            // L = [1 0; 0.5 1] and b(perm) = (2, 3), z is (2, 3 - 0.5 * 2) = (2, 2).
            for (int i = 0; i < nn; ++i) {
                const double bi = sparse ? B[static_cast<std::size_t>(k) * nn + perm[i]]
                                         : B[static_cast<std::size_t>(k) * nn + perm[i]];
                double s = bi;
                for (int j = 0; j < i; ++j) s -= Ld[static_cast<std::size_t>(j) * nn + i] * z[j];
                z[i] = s;
            }
        } else {
            // Solves L' z = b from the bottom, reading column i of L as row i of L'. Here b is
            // taken in factor order, without perm. With the same L and b = (2, 3), z is (0.5, 3).
            for (int i = nn - 1; i >= 0; --i) {
                double s = B[static_cast<std::size_t>(k) * nn + i];
                for (int j = i + 1; j < nn; ++j) s -= Ld[static_cast<std::size_t>(i) * nn + j] * z[j];
                z[i] = s;
            }
        }
        for (int i = 0; i < nn; ++i) {
            const double want = z[i];
            // The dense backward sweep returns its result in the original row order, so z[i] is
            // found at perm[i]. For the other three combinations it is at i.
            const int row = (!forward && !sparse) ? perm[i] : i;
            // The scale starts at 1.0 and takes the largest reference value over all columns, so
            // the tolerance applied at the end is shared by them.
            scale = std::max(scale, std::fabs(want));
            err = std::max(err, std::fabs(got[static_cast<std::size_t>(k) * nn + row] - want));
        }
    }
    R.out.kind = Outcome::Checked;
    if (!(err <= 1e-9 * scale)) R.finding(std::string(name) + ": solution differs from dense substitution by " + std::to_string(err));
}

// Scaled residual of the indefinite solve of A x = b (A a sound sparse
// value, both triangles, repeated entries summed as the analysis does).
double scaledResidual(const Val& A, const std::vector<double>& x, const std::vector<double>& b) {
    const int n = A.n;
    std::vector<double> r = b;
    double anorm = 0;
    std::vector<double> rowsum(static_cast<std::size_t>(n), 0.0);
    for (int j = 0; j < n; ++j)
        for (int q = A.jc[j]; q < A.jc[j + 1]; ++q) {
            const int i = A.ir[q];
            if (i < j) continue;  // the lower triangle holds the matrix
            r[i] -= A.v[q] * x[j];
            rowsum[i] += std::fabs(A.v[q]);
            if (i != j) {
                r[j] -= A.v[q] * x[i];
                rowsum[j] += std::fabs(A.v[q]);
            }
        }
    // The largest absolute row sum of the full symmetric matrix, that is its infinity norm, which
    // matches the maximum norms used for x, b and r.
    anorm = maxAbs(rowsum);
    // A backward error: it stays small for a badly conditioned A as long as the solve itself is
    // stable. The tiny addend avoids 0 / 0 when b and x are zero.
    return maxAbs(r) / (anorm * maxAbs(x) + maxAbs(b) + 1e-300);
}

// Factorize A with the record, solve, check; "" when fine or not checkable.
void solveAndCheck(Runner& R, const Val& A, const CallResult& nf, const std::string& who) {
    const int n = A.n;
    // The size test comes first so that the status is read only when there is one. An empty system
    // has nothing to compare.
    if (nf.outputs.size() < 3 || nf.outputs[2].scalarValue() != 0 || n == 0) return;
    for (int k = 0; k < A.jc[n]; ++k)
        if (!std::isfinite(A.v[k])) return;  // NaN or Inf in A: no finite solution to compare
    std::vector<double> b(static_cast<std::size_t>(n));
    // b is drawn from the generator of the case, so rerunning the case solves the same system.
    for (double& x : b) x = unit(R.g) - 0.5;
    CallResult x = R.call("ldlsubst", 1, {fromArray(nf.outputs[0]), fromArray(nf.outputs[1]), column(b)});
    if (!x.ok) return R.finding(who + ": ldlsubst refused the factors: " + x.error);
    R.out.kind = Outcome::Checked;
    const double res = scaledResidual(A, x.outputs[0].values(), b);
    if (!(res < 1e-9)) R.finding(who + ": scaled residual " + std::to_string(res));
}

Val lsymbOf(const CallResult& an, double la, double liw) {
    Val s;
    s.kind = Val::Struct;
    s.m = s.n = 1;
    s.names = {"keep", "Jcn", "La", "Liw"};
    s.elems = {{fromArray(an.outputs[0]), fromArray(an.outputs[1]), scalar(la), scalar(liw)}};
    return s;
}

void caseAnalyse(Runner& R) {
    ldltest::Csc A = problemMatrix(R.g, true);
    const int lower = static_cast<int>(ldltest::lowerCount(A));
    // One case in five claims more pairs than the matrix has. The surplus is 1 to 3 but at most
    // n(n + 1)/2, so it is at most 1 for n = 1 and 0 for n = 0.
    std::vector<Val> args = {scalar(lower + (chance(R.g, 0.2) ? std::min(pick(R.g, 1, 3), A.n * (A.n + 1) / 2) : 0)), fromCsc(A),
                             dense(1, 7, {6, 6, 1, 0, 5, 5, 4})};
    if (chance(R.g, 0.5)) args.pop_back();
    std::vector<bool> touched(args.size(), false);
    std::vector<int> which;
    for (std::size_t a = 0; a < args.size(); ++a) which.push_back(static_cast<int>(a));
    for (int k = R.mutations_count(); k > 0; --k) R.mutate(args, which, touched, lower);
    CallResult an = R.call("ldlanalyse", 4, args);
    if (!an.ok) return;
    R.out.kind = Outcome::Accepted;
    const double st = an.outputs[2].scalarValue();
    if (st < 0 || st >= 4) return;  // errors and structural singularity come back as statuses
    if (!soundSparse(args[1])) return R.finding("ldlanalyse accepted a corrupt A");
    const double big = 4.0 * (args[1].jc.back() + 10) * (args[1].n + 10);
    // Passes args[1] and not the original A, because the analysis belongs to the mutated matrix.
    CallResult nf = R.call("ldlnumeric", 3, {args[1], lsymbOf(an, big, big)});
    if (!nf.ok) return R.finding("ldlnumeric refused the analysis of its A: " + nf.error);
    solveAndCheck(R, args[1], nf, "ldlanalyse chain");
}

void caseNumeric(Runner& R) {
    ldltest::Csc A = problemMatrix(R.g, true);
    const int lower = static_cast<int>(ldltest::lowerCount(A));
    // A surplus of pairs (status 1) within the n(n+1)/2 the analysis allows.
    const int surplus = chance(R.g, 0.2) ? std::min(2, A.n * (A.n + 1) / 2) : 0;
    CallResult an = R.call("ldlanalyse", 4, {scalar(lower + surplus), fromCsc(A)});
    if (!an.ok) return R.finding("ldlanalyse refused: " + an.error);
    // Statuses from 0 up to but not including 4 go on to the factorization; others end the case
    // without a finding.
    if (an.outputs[2].scalarValue() < 0 || an.outputs[2].scalarValue() >= 4) return;
    const std::vector<double> det = an.outputs[3].values();
    const double la = det.size() >= 2 && an.outputs[2].scalarValue() == 0 ? det[0] : 2.0 * (lower + surplus);
    const double liw = det.size() >= 2 && an.outputs[2].scalarValue() == 0 ? det[1] : 2.0 * (lower + surplus);
    std::vector<Val> args = {fromCsc(A), lsymbOf(an, la, liw), dense(1, 2, {1e-5, 0}), dense(1, 7, {6, 6, 1, 0, 5, 5, 4})};
    // The full list is built first and then cut to 2, 3 or 4 arguments, so the optional ones are
    // dropped from the end.
    args.resize(static_cast<std::size_t>(pick(R.g, 2, 4)));
    std::vector<bool> touched(args.size(), false);
    std::vector<int> which;
    for (std::size_t a = 0; a < args.size(); ++a) which.push_back(static_cast<int>(a));
    for (int k = R.mutations_count(); k > 0; --k) R.mutate(args, which, touched, lower);
    CallResult nf = R.call("ldlnumeric", 4, args);
    if (!nf.ok) return;
    R.out.kind = Outcome::Accepted;
    // A pivot threshold below the default turns the stability test off (or
    // nearly): the factors are then those of unstable elimination, not a
    // wrong answer.
    if (args.size() >= 3 && !(args[2].v.size() == 2 && args[2].v[0] >= 1e-5)) return;
    solveAndCheck(R, args[0], nf, "ldlnumeric");
}

void caseSubst(Runner& R) {
    ldltest::Csc A = problemMatrix(R.g, true);
    const int lower = static_cast<int>(ldltest::lowerCount(A));
    CallResult an = R.call("ldlanalyse", 4, {scalar(lower), fromCsc(A)});
    if (!an.ok) return R.finding("ldlanalyse refused: " + an.error);
    // Stricter than in caseNumeric: only status 0 goes on, as the two reported sizes are used
    // directly below.
    if (an.outputs[2].scalarValue() != 0) return;
    const std::vector<double> det = an.outputs[3].values();
    CallResult nf = R.call("ldlnumeric", 3, {fromCsc(A), lsymbOf(an, det.at(0), det.at(1))});
    if (!nf.ok || nf.outputs[2].scalarValue() != 0) return;
    const int n = A.n;
    std::vector<double> b(static_cast<std::size_t>(n));
    for (double& x : b) x = unit(R.g) - 0.5;
    Val bv = column(b);
    if (chance(R.g, 0.3)) {
        ldltest::Csc s;
        s.m = n;
        s.n = 1;
        s.colptr = {0, n};
        // The same b with all n rows stored, so the dense and the sparse form describe one
        // right-hand side.
        for (int i = 0; i < n; ++i) { s.rowind.push_back(i); s.values.push_back(b[i]); }
        bv = fromCsc(s);
    }
    std::vector<Val> args = {fromArray(nf.outputs[0]), fromArray(nf.outputs[1]), bv, dense(7, 1, {6, 6, 1, 0, 5, 5, 4})};
    args.resize(static_cast<std::size_t>(pick(R.g, 3, 4)));
    std::vector<bool> touched(args.size(), false);
    std::vector<int> which;
    for (std::size_t a = 0; a < args.size(); ++a) which.push_back(static_cast<int>(a));
    for (int k = R.mutations_count(); k > 0; --k) R.mutate(args, which, touched, n);
    CallResult x = R.call("ldlsubst", 1, args);
    if (!x.ok) return;
    R.out.kind = Outcome::Accepted;
    // With the factors unchanged and b of the factored order, x solves A.
    if (touched[0] || touched[1]) return;
    const Val& B = args[2];
    std::vector<double> bb = B.kind == Val::Sparse ? denseOf(B) : B.v;
    if (static_cast<int>(bb.size()) != n || (B.kind == Val::Sparse && B.n != 1)) return;
    R.out.kind = Outcome::Checked;
    // A can be used unchanged, because args holds copies and a case with touched factors has
    // already returned.
    const double res = scaledResidual(fromCsc(A), x.outputs[0].values(), bb);
    if (!(res < 1e-9)) R.finding("ldlsubst: scaled residual " + std::to_string(res));
}

// The position in this table decides which module a case number runs: with 8 entries, case 13 runs
// entry 5, ldlanalyse. Inserting or reordering entries gives the old case numbers another meaning.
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
    // An exclusive upper bound on the case index and not a count: first = 100 with cases = 200
    // runs 100 to 199.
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
            // With a module named, every index runs that module, with the same seed it would
            // otherwise have.
            which = 0;
            while (which < all.size() && all[which].first != o.module) ++which;
            // An unknown name ends the child before it has announced a case, so the parent sees
            // status 3 with nothing running and stops.
            if (which == all.size()) std::_Exit(3);
        }
        std::fprintf(pipe, "B %ld\n", i);
        // Flushed before the case runs. If the process dies, a line still in the buffer would be
        // lost and the parent could not tell which case was to blame.
        std::fflush(pipe);
        // The limit is set anew for each case. SIGALRM ends the process by default, which the
        // parent reports as a hang; alarm(0) below cancels it once the case returns.
        alarm(static_cast<unsigned>(o.timeout));
        // The multiplier separates the seeds: with a plain sum, seed 1 case 4 and seed 2 case 3
        // would be the same. The arithmetic is unsigned and wraps.
        Runner R{Rng(o.seed * 0x9E3779B97F4A7C15ULL + static_cast<unsigned long long>(i)), Outcome(), ""};
        all[which].second(R);
        alarm(0);
        const char kind = R.out.kind == Outcome::Refused ? 'R' : (R.out.kind == Outcome::Accepted ? 'A' : 'C');
        std::string f = R.out.finding;
        // A finding must stay on one line, because the parent reads the pipe line by line.
        for (char& c : f)
            if (c == '\n') c = ' ';
        std::fprintf(pipe, "E %ld %c %s|%s|%s\n", i, kind, all[which].first.c_str(), R.mutations.c_str(), f.c_str());
        std::fflush(pipe);
    }
    std::fclose(pipe);
    std::exit(0);  // exit (not _Exit): a leak checker runs at exit
}

}  // namespace

int main(int argc, char** argv) {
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
            return 2;
        }
    }
    std::map<std::string, long> refused, accepted, checked;
    std::vector<std::string> findings;
    long next = o.first, done = 0;
    while (next < o.cases) {
        int fds[2];
        if (pipe(fds) != 0) return 2;
        // Emptied before the fork, otherwise the child would inherit buffered text and print it a
        // second time when it exits.
        std::fflush(stdout);
        pid_t pid = fork();
        if (pid < 0) return 2;
        if (pid == 0) {
            close(fds[0]);
            child(o, next, fds[1]);
        }
        // The parent must close its copy of the write end, or fgets would never see the end of the
        // pipe after the child is gone.
        close(fds[1]);
        std::FILE* in = fdopen(fds[0], "r");
        // The case that has a B line but no E line yet; -1 when there is none. Its value at the
        // end of the pipe tells a death inside a case from one after it.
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
            ++done;
            std::string rest = line;
            // The search starts behind "E " and passes the digits of the index. In "E 12 A
            // permfill|arg1 |" the kind is at 5, so the rest starts at 7 with the module name.
            rest = rest.substr(rest.find(kind, 2) + 2);
            if (!rest.empty() && rest.back() == '\n') rest.pop_back();
            const std::string module = rest.substr(0, rest.find('|'));
            const std::string tail = rest.substr(rest.find('|') + 1);
            const std::string muts = tail.substr(0, tail.find('|'));
            // Only the first two bars split the line, so a finding may contain bars itself. An
            // empty last part means the case went well.
            const std::string finding = tail.substr(tail.find('|') + 1);
            (kind == 'R' ? refused : (kind == 'A' ? accepted : checked))[module] += 1;
            if (!finding.empty())
                findings.push_back("case " + std::to_string(i) + " (" + module + ", mutated " + muts + "): " + finding);
            else if (o.verbose)
                std::printf("case %ld %s %c %s\n", i, module.c_str(), kind, muts.c_str());
        }
        std::fclose(in);
        int status = 0;
        waitpid(pid, &status, 0);
        // A clean exit with no case open means the child got through its whole range.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && running < 0) break;
        const std::string how = WIFSIGNALED(status)
                                    ? (WTERMSIG(status) == SIGALRM ? std::string("hang (over the timeout)")
                                                                   : "crash (signal " + std::to_string(WTERMSIG(status)) + ")")
                                    : "process ended with status " + std::to_string(WEXITSTATUS(status)) +
                                          " (sanitizer report or leak)";
        // The case that killed the child counts as done and is skipped, so the next child starts
        // right after it and the loop moves on.
        if (running >= 0) {
            findings.push_back("case " + std::to_string(running) + ": " + how);
            next = running + 1;
            ++done;
        } else {
            // The child failed with no case open, for instance when a leak checker reports at
            // exit. It cannot be pinned to one case, so no new child is started.
            findings.push_back("after case " + std::to_string(next - 1) + ": " + how);
            break;
        }
    }
    long nr = 0, na = 0, nc = 0;
    std::printf("ldlfuzz: seed %llu, %ld cases tried\n", o.seed, done);
    std::printf("%-11s %8s %8s %8s\n", "module", "refused", "accepted", "checked");
    for (const auto& c : cases()) {
        const std::string& m = c.first;
        // Tested with count, because operator[] would insert an entry. A module that finished no
        // case gets no row; for the others the missing counts are read as 0.
        if (!refused.count(m) && !accepted.count(m) && !checked.count(m)) continue;
        std::printf("%-11s %8ld %8ld %8ld\n", m.c_str(), refused[m], accepted[m], checked[m]);
        nr += refused[m];
        na += accepted[m];
        nc += checked[m];
    }
    std::printf("%-11s %8ld %8ld %8ld\n", "total", nr, na, nc);
    std::printf("findings: %zu\n", findings.size());
    for (const std::string& f : findings) std::printf("  %s\n", f.c_str());
    // Status 2 is kept for bad options and for a pipe or process that could not be made.
    return findings.empty() ? 0 : 1;
}
