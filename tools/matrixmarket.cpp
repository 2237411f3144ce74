// matrixmarket.cpp: parseMatrixMarket, readMatrixMarket and fromTriplets: Matrix Market
// coordinate reader (real, integer, pattern;
// general or symmetric) into compressed columns.
#include "matrixmarket.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <istream>
#include <sstream>
#include <string_view>

namespace ldlmm {

namespace {

// Works on its own copy, so parseMatrixMarket can compare the lowered word and still quote the
// original spelling in its messages. The cast is needed because tolower is undefined for negative
// char values.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> t;
    std::istringstream in(line);
    std::string w;
    while (in >> w) t.push_back(w);
    return t;
}

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// An empty line counts as blank, since all_of holds on an empty range, and so does a lone carriage
// return left by CRLF line ends.
bool blank(const std::string& line) { return std::all_of(line.begin(), line.end(), isSpace); }

// Splits a line into at most kMax tokens without allocating; `count` is the
// number of tokens found (kMax + 1 when there are more).
constexpr int kMax = 4;
// The tokens are views into the line given to split, so they are valid only until that string is
// changed or read into again.
struct Fields {
    std::string_view tok[kMax];
    int count = 0;
};
Fields split(const std::string& line) {
    Fields f;
    const char* p = line.data();
    const char* e = p + line.size();
    while (true) {
        while (p < e && isSpace(*p)) ++p;
        if (p == e) break;
        const char* b = p;
        while (p < e && !isSpace(*p)) ++p;
        // A fifth token is counted but not stored, which keeps tok within bounds while the
        // caller's exact count check still refuses the line.
        if (f.count == kMax) {
            f.count = kMax + 1;
            break;
        }
        f.tok[f.count++] = std::string_view(b, static_cast<std::size_t>(p - b));
    }
    return f;
}

// Reads the whole token as a base-10 integer; false on any other text.
bool parseInt(std::string_view t, long long& v) {
    if (t.empty()) return false;
    const char* b = t.data();
    if (*b == '+') {  // from_chars takes no plus sign
        ++b;
        // Refuses a lone "+" and also "+-5", whose "-5" from_chars would otherwise accept.
        if (b == t.data() + t.size() || *b == '-') return false;
    }
    auto r = std::from_chars(b, t.data() + t.size(), v);
    // The pointer test refuses trailing text such as "12x" or "3.0"; the error code covers missing
    // digits and values beyond long long.
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

bool parseReal(std::string_view t, double& v) {
    // The cap keeps the token and its terminator inside buf. The copy is needed because strtod
    // wants a terminated string and a view has none.
    if (t.empty() || t.size() > 200) return false;
    char buf[208];
    std::memcpy(buf, t.data(), t.size());
    buf[t.size()] = '\0';
    // strtod sets errno only on failure, so a stale ERANGE from an earlier call would make a good
    // number look out of range.
    errno = 0;
    char* end = nullptr;
    v = std::strtod(buf, &end);
    return end == buf + t.size() && errno != ERANGE;
}

}  // namespace

// Buckets the triplets by column in linear time, then sorts each column by row. Every column index
// must lie in 0..n-1, because it is used directly as a position in count; parseMatrixMarket checks
// this before calling. An empty vals means every entry is 1.0.
CscMatrix fromTriplets(int m, int n, const std::vector<int>& rows, const std::vector<int>& cols,
                       const std::vector<double>& vals) {
    CscMatrix a;
    a.m = m;
    a.n = n;
    // Counting sort by column; count[j+1] = entries of column j.
    std::vector<long long> count(static_cast<std::size_t>(n) + 1, 0);
    for (int c : cols) ++count[static_cast<std::size_t>(c) + 1];
    // Turns counts into starts: columns 0, 2, 2 with n = 3 give 0,1,0,2 and then 0,1,1,3, so
    // column j fills positions count[j] up to but not including count[j+1].
    for (int j = 0; j < n; ++j) count[j + 1] += count[j];
    std::vector<int> r(rows.size());
    std::vector<double> v(rows.size());
    // A separate copy moves forward during the fill, because count is still needed below as the
    // column bounds.
    std::vector<long long> next(count.begin(), count.end() - 1);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        long long p = next[cols[k]]++;
        r[p] = rows[k];
        v[p] = vals.empty() ? 1.0 : vals[k];
    }
    // Within each column: sort by row, sum repeats.
    a.colptr.assign(static_cast<std::size_t>(n) + 1, 0);
    a.rowind.reserve(rows.size());
    a.values.reserve(rows.size());
    std::vector<std::pair<int, double>> col;
    for (int j = 0; j < n; ++j) {
        col.clear();
        for (long long p = count[j]; p < count[j + 1]; ++p) col.emplace_back(r[p], v[p]);
        // Stability keeps repeats in input order, so they are added in the same order on each run.
        // Mirrored repeats pushed in matching order then round to identical sums in both
        // triangles.
        std::stable_sort(col.begin(), col.end(),
                         [](const std::pair<int, double>& x, const std::pair<int, double>& y) { return x.first < y.first; });
        for (const auto& e : col) {
            // The size test asks whether column j already has an entry. Without it, a column
            // starting at row 2 would be added into a previous column that ended at row 2.
            if (!a.rowind.empty() && static_cast<int>(a.rowind.size()) > a.colptr[j] && a.rowind.back() == e.first)
                a.values.back() += e.second;
            else {
                a.rowind.push_back(e.first);
                a.values.push_back(e.second);
            }
        }
        // Taken after merging, so it can be smaller than count[j + 1]. Repeats that cancel to 0.0
        // still keep their stored entry.
        a.colptr[j + 1] = static_cast<int>(a.rowind.size());
    }
    return a;
}

CscMatrix parseMatrixMarket(std::istream& in, const std::string& source) {
    long long lineno = 0;
    std::string line;
    // Returns the error instead of throwing it, so each call site shows its own throw. lineno is
    // captured by reference and gives the line reached at that moment.
    auto fail = [&](const std::string& msg) -> MatrixMarketError {
        return MatrixMarketError(source + ":" + std::to_string(lineno) + ": " + msg);
    };

    // Banner.
    if (!std::getline(in, line)) {
        lineno = 1;
        throw fail("empty file (expected a %%MatrixMarket header)");
    }
    lineno = 1;
    std::vector<std::string> head = tokens(line);
    if (head.empty() || lower(head[0]) != "%%matrixmarket")
        throw fail("not a Matrix Market file (the first line must start with %%MatrixMarket)");
    if (head.size() != 5) throw fail("malformed header (expected: %%MatrixMarket matrix coordinate <field> <symmetry>)");
    std::string object = lower(head[1]), format = lower(head[2]), field = lower(head[3]), symmetry = lower(head[4]);
    if (object != "matrix") throw fail("unsupported object '" + head[1] + "' (only 'matrix')");
    if (format == "array") throw fail("dense 'array' format is not supported (only sparse 'coordinate')");
    if (format != "coordinate") throw fail("unknown format '" + head[2] + "' (only 'coordinate')");
    if (field == "complex") throw fail("complex matrices are not supported (only real, integer or pattern)");
    // "double" is accepted as another word for real and takes the parseReal path below.
    if (field != "real" && field != "integer" && field != "pattern" && field != "double")
        throw fail("unsupported field '" + head[3] + "' (only real, integer or pattern)");
    if (symmetry == "skew-symmetric") throw fail("skew-symmetric matrices are not supported (only general or symmetric)");
    if (symmetry == "hermitian") throw fail("Hermitian matrices are not supported (only general or symmetric)");
    if (symmetry != "general" && symmetry != "symmetric")
        throw fail("unsupported symmetry '" + head[4] + "' (only general or symmetric)");
    const bool pattern = field == "pattern";
    const bool integer = field == "integer";
    const bool symmetric = symmetry == "symmetric";

    // Size line: first line that is neither a comment nor blank.
    std::vector<std::string> t;
    for (;;) {
        if (!std::getline(in, line)) throw fail("missing size line (rows columns entries)");
        ++lineno;
        if (!line.empty() && line[0] == '%') continue;
        if (blank(line)) continue;
        t = tokens(line);
        break;
    }
    long long m = 0, n = 0, nz = 0;
    if (t.size() != 3 || !parseInt(t[0], m) || !parseInt(t[1], n) || !parseInt(t[2], nz))
        throw fail("malformed size line (expected three integers: rows columns entries)");
    if (m < 0 || n < 0 || nz < 0) throw fail("negative size");
    if (m > INT32_MAX || n > INT32_MAX) throw fail("matrix dimensions exceed 32-bit indices");
    if (symmetric && m != n) throw fail("a symmetric matrix must be square (" + std::to_string(m) + "x" + std::to_string(n) + ")");
    // Repeats count against this limit too. A symmetric 3x3 file may declare at most 6 entries, a
    // general one 9.
    const long long room = symmetric ? n * (n + 1) / 2 : m * n;  // both < 2^63 since m, n < 2^31
    if (nz > room) throw fail("more entries declared (" + std::to_string(nz) + ") than the matrix can hold");
    if (nz > INT32_MAX) throw fail("entry count exceeds 32-bit indices");

    std::vector<int> rows, cols;
    std::vector<double> vals;
    rows.reserve(static_cast<std::size_t>(nz));
    cols.reserve(static_cast<std::size_t>(nz));
    if (!pattern) vals.reserve(static_cast<std::size_t>(nz));
    long long offdiag = 0;
    long long found = 0;
    const std::size_t want = pattern ? 2 : 3;
    while (std::getline(in, line)) {
        ++lineno;
        if ((!line.empty() && line[0] == '%') || blank(line)) continue;
        // Tested after the comment and blank skip, so such lines may still follow the last entry.
        if (found == nz) throw fail("more entries than the " + std::to_string(nz) + " declared");
        Fields f = split(line);
        if (f.count != static_cast<int>(want))
            throw fail(std::string("malformed entry (expected ") + (pattern ? "row column" : "row column value") + ")");
        long long i = 0, j = 0;
        if (!parseInt(f.tok[0], i) || !parseInt(f.tok[1], j)) throw fail("malformed index (expected integers)");
        // File indices are 1-based. They are checked as long long, before the narrowing to int
        // below could wrap a huge value into range.
        if (i < 1 || i > m || j < 1 || j > n)
            throw fail("index (" + std::string(f.tok[0]) + ", " + std::string(f.tok[1]) + ") outside the " +
                       std::to_string(m) + "x" + std::to_string(n) + " matrix");
        double v = 1.0;
        if (!pattern) {
            long long iv = 0;
            if (integer) {
                if (!parseInt(f.tok[2], iv)) throw fail("malformed integer value '" + std::string(f.tok[2]) + "'");
                v = static_cast<double>(iv);
            } else if (!parseReal(f.tok[2], v)) {
                throw fail("malformed real value '" + std::string(f.tok[2]) + "'");
            }
        }
        int r = static_cast<int>(i - 1), c = static_cast<int>(j - 1);
        if (symmetric && r < c) std::swap(r, c);  // one triangle: hold it as the lower one
        rows.push_back(r);
        cols.push_back(c);
        if (!pattern) vals.push_back(v);
        // Counts the entries that will need a mirror, so the final size can be checked before the
        // vectors grow.
        if (symmetric && r != c) ++offdiag;
        ++found;
    }
    // The loop ends alike on end of file and on a read fault. Testing this first keeps a fault
    // from being reported as too few entries.
    if (in.bad()) throw MatrixMarketError(source + ": read error");
    if (found < nz)
        throw MatrixMarketError(source + ": expected " + std::to_string(nz) + " entries, found " + std::to_string(found));
    if (symmetric) {
        // Mirroring can nearly double the count, and colptr holds int, so the earlier check on nz
        // alone is not enough.
        if (found + offdiag > INT32_MAX)
            throw MatrixMarketError(source + ": mirrored entry count exceeds 32-bit indices");
        // The length is fixed before the loop because the vectors grow inside it; otherwise the
        // appended mirrors would be mirrored again.
        std::size_t k0 = rows.size();
        for (std::size_t k = 0; k < k0; ++k)
            if (rows[k] != cols[k]) {
                rows.push_back(cols[k]);
                cols.push_back(rows[k]);
                if (!pattern) vals.push_back(vals[k]);
            }
    }
    CscMatrix a = fromTriplets(static_cast<int>(m), static_cast<int>(n), rows, cols, vals);
    a.pattern = pattern;
    a.symmetric = symmetric;
    // Counted before mirroring and merging, so it can differ from nnz(): a symmetric file listing
    // (1,1) and (2,1) has stored 2 and nnz 3.
    a.stored = found;
    return a;
}

CscMatrix readMatrixMarket(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw MatrixMarketError("cannot open " + path + ": " + std::strerror(errno));
    return parseMatrixMarket(in, path);
}

}  // namespace ldlmm
