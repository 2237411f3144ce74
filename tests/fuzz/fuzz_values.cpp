// fuzz_values.cpp: ldlfuzz values: host arrays in an editable form, their
// conversions, the mutations that corrupt them, and the argument dump.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz.h"

namespace ldlfuzz {

Val dense(int m, int n, std::vector<double> v) {
    Val x;
    x.kind = Val::Dense;
    x.m = m;
    x.n = n;
    x.v = std::move(v);
    return x;
}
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
    if (x.v.size() < x.ir.size()) x.v.resize(x.ir.size(), 1.0);
    x.nzmax = static_cast<int>(x.ir.size());
    return x;
}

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
            std::vector<int> ir(x.ir.begin(), x.ir.begin() + std::min<std::size_t>(x.ir.size(), std::max(x.nzmax, 1)));
            std::vector<double> pr(x.v.begin(), x.v.begin() + std::min<std::size_t>(x.v.size(), std::max(x.nzmax, 1)));
            return Array::sparseStorage(x.m, x.n, x.nzmax, x.jc, ir, pr);
        }
        case Val::Struct: {
            Array s = Array::structArray(x.m, x.n, x.names);
            const int count = x.m * x.n;
            for (int e = 0; e < count && e < static_cast<int>(x.elems.size()); ++e)
                for (std::size_t f = 0; f < x.names.size(); ++f)
                    if (x.elems[e][f].kind != Val::Missing) s.setElementField(x.names[f], toArray(x.elems[e][f]), e);
            return s;
        }
    }
    return Array();
}

Val* field(Val& s, const std::string& name) {
    for (std::size_t f = 0; f < s.names.size(); ++f)
        if (s.names[f] == name && !s.elems.empty()) return &s.elems[0][f];
    return nullptr;
}
// ---- Mutations ----------------------------------------------------------

static double wildNumber(Rng& g, double typical) {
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
        case 9: return 2147483648.0;
        case 10: return -typical;
        default: return static_cast<double>(pick(g, -3, static_cast<int>(std::min(1e6, std::fabs(typical) + 3))));
    }
}

// True when the column starts of x can be walked: n+1 of them, from 0,
// never decreasing, ending at the stored entry count.
static bool walkable(const Val& x) {
    if (static_cast<int>(x.jc.size()) != x.n + 1 || x.jc[0] != 0) return false;
    for (int j = 0; j < x.n; ++j)
        if (x.jc[j + 1] < x.jc[j]) return false;
    return x.jc[x.n] == static_cast<int>(x.ir.size()) && x.ir.size() == x.v.size();
}

// Sound edits and corruptions of a sparse value.  Edits that move entries
// need walkable column starts; on a value already corrupted they are left
// out.
static void mutateSparse(Val& x, Rng& g) {
    const int nnz = x.jc.empty() ? 0 : std::min<int>(std::max(x.jc.back(), 0), static_cast<int>(std::min(x.ir.size(), x.v.size())));
    int what = pick(g, 0, 12);
    if (!walkable(x) && (what == 7 || what == 8 || what == 9)) what = 4;
    switch (what) {
        case 0:  // a value
            if (nnz > 0) x.v[pick(g, 0, nnz - 1)] = wildNumber(g, 1.0);
            break;
        case 1:  // a row index anywhere, in range or not
            if (nnz > 0) x.ir[pick(g, 0, nnz - 1)] = pick(g, -2, x.m + 1);
            break;
        case 2:  // a row index in range (pattern change)
            if (nnz > 0 && x.m > 0) x.ir[pick(g, 0, nnz - 1)] = pick(g, 0, x.m - 1);
            break;
        case 3:  // two row indices swapped (storage order)
            if (nnz > 1) std::swap(x.ir[pick(g, 0, nnz - 1)], x.ir[pick(g, 0, nnz - 1)]);
            break;
        case 4:  // a column start changed
            if (!x.jc.empty()) x.jc[pick(g, 0, static_cast<int>(x.jc.size()) - 1)] += pick(g, -3, 3);
            break;
        case 5:  // a column start wild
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
                for (int& c : x.jc)
                    if (c > k) --c;
                x.nzmax = static_cast<int>(x.ir.size());
            }
            break;
        case 8:  // an entry added in a random column
            if (x.n > 0 && x.m > 0) {
                const int j = pick(g, 0, x.n - 1);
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
                int j = 0;
                while (x.jc[j + 1] <= k) ++j;
                x.ir.insert(x.ir.begin() + k, x.ir[k]);
                x.v.insert(x.v.begin() + k, x.v[k]);
                for (int c = j + 1; c <= x.n; ++c) ++x.jc[c];
                x.nzmax = static_cast<int>(x.ir.size());
            }
            break;
        case 10:  // the mirror of an entry dropped or changed (symmetry)
            if (nnz > 0) x.v[pick(g, 0, nnz - 1)] *= 1.5;
            break;
        case 11:  // row count changed
            x.m += pick(g, -1, 1);
            if (x.m < 0) x.m = 0;
            break;
        default:  // first column start not 0
            if (!x.jc.empty()) x.jc[0] = pick(g, -1, 2);
            break;
    }
}

static void mutateDense(Val& x, Rng& g, double typical) {
    const int len = static_cast<int>(x.v.size());
    switch (pick(g, 0, 8)) {
        case 0:
        case 1:
        case 2:  // a value
            if (len > 0) x.v[pick(g, 0, len - 1)] = wildNumber(g, len > 0 ? x.v[0] + typical : typical);
            break;
        case 3:  // two values swapped
            if (len > 1) std::swap(x.v[pick(g, 0, len - 1)], x.v[pick(g, 0, len - 1)]);
            break;
        case 4:  // one value fewer
            if (len > 0) {
                x.v.pop_back();
                if (x.n == 1) --x.m; else { x.m = 1; x.n = len - 1; }
            }
            break;
        case 5:  // one value more
            x.v.push_back(typical);
            if (x.n == 1) ++x.m; else { x.m = 1; x.n = len + 1; }
            break;
        case 6:  // empty
            x = dense(0, 0, {});
            break;
        case 7:  // a row instead of a column, or a matrix
            std::swap(x.m, x.n);
            break;
        default: {  // the same values as a sparse column
            Val s;
            s.kind = Val::Sparse;
            s.m = len;
            s.n = 1;
            s.jc = {0, len};
            for (int i = 0; i < len; ++i) s.ir.push_back(i);
            s.v = x.v;
            s.nzmax = len;
            x = s;
            break;
        }
    }
}

void mutateValue(Val& x, Rng& g, double typical);

static void mutateStruct(Val& x, Rng& g) {
    switch (pick(g, 0, 9)) {
        case 0:  // a field removed
            if (!x.names.empty()) {
                const int f = pick(g, 0, static_cast<int>(x.names.size()) - 1);
                x.names.erase(x.names.begin() + f);
                for (auto& e : x.elems) e.erase(e.begin() + f);
            }
            break;
        case 1:  // 0-by-0, 1-by-0 or 1-by-2 structure array
        {
            const int shape = pick(g, 0, 2);
            x.m = shape == 2 ? 1 : (shape == 1 ? 1 : 0);
            x.n = shape == 2 ? 2 : 0;
            if (shape == 2 && !x.elems.empty()) x.elems.push_back(x.elems[0]);
            break;
        }
        case 2:  // a field replaced by a structure or an empty matrix
            if (!x.names.empty() && !x.elems.empty()) {
                Val& f = x.elems[0][pick(g, 0, static_cast<int>(x.names.size()) - 1)];
                if (chance(g, 0.5)) {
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

static void dumpVal(const Val& x, const std::string& indent) {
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

}  // namespace ldlfuzz
