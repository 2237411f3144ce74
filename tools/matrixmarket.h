// matrixmarket.h: a Matrix Market reader for sparse matrices, and the
// compressed-column matrix that the command-line tool, the tests and the
// benchmarks share.
//
// Accepted: "%%MatrixMarket matrix coordinate <field> <symmetry>" with field
// real, integer or pattern and symmetry general or symmetric.  A symmetric
// file stores one triangle; the reader mirrors every off-diagonal entry so
// that the result holds both triangles.  Anything else (array format,
// complex or skew-symmetric/Hermitian matrices, malformed lines, indices
// outside the declared sizes, sizes beyond 32-bit indices) is refused with
// a MatrixMarketError whose text names the source and the line.
#ifndef LDLBOX_TOOLS_MATRIXMARKET_H
#define LDLBOX_TOOLS_MATRIXMARKET_H

#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace ldlmm {

// Compressed columns, 0-based.
//   colptr  n+1 column starts, colptr[0] = 0, colptr[n] = nnz
//   rowind  nnz row indices, strictly ascending within each column
//   values  nnz values (1.0 for every entry of a pattern file)
struct CscMatrix {
    int m = 0;
    int n = 0;
    std::vector<int> colptr{0};
    std::vector<int> rowind;
    std::vector<double> values;
    bool pattern = false;    // the file held no values
    bool symmetric = false;  // the file declared symmetric storage (mirrored)
    long long stored = 0;    // entries listed in the file

    // Stored entries (both triangles of a symmetric file).
    int nnz() const { return colptr.empty() ? 0 : colptr.back(); }
};

// A text that cannot be read or parsed; the message names the source (and
// the line, for a syntax fault).
class MatrixMarketError : public std::runtime_error {
public:
    explicit MatrixMarketError(const std::string& what) : std::runtime_error(what) {}
};

// Parses a whole Matrix Market text; `source` names it in error messages.
// Repeated (row, column) entries are summed.
CscMatrix parseMatrixMarket(std::istream& in, const std::string& source);

// Reads a file; an unreadable file raises MatrixMarketError
// "cannot open FILE: <reason>".
CscMatrix readMatrixMarket(const std::string& path);

// Builds a CscMatrix from 0-based triplets (both triangles as given);
// repeated entries are summed and rows sorted within each column.
CscMatrix fromTriplets(int m, int n, const std::vector<int>& rows, const std::vector<int>& cols,
                       const std::vector<double>& vals);

}  // namespace ldlmm

#endif
