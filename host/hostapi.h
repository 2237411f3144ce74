// hostapi.h: the C++ face of ldlbox's stand-in host.  Tests, the command-line
// tool and the benchmarks build host arrays with `Array`, load a module file
// with `Module` and call its mexFunction the way MATLAB or Octave would.
#ifndef LDLBOX_HOST_HOSTAPI_H
#define LDLBOX_HOST_HOSTAPI_H

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mex.h"

namespace ldlbox {

// A host array owned by C++ code (created outside any call, or handed back
// by a call).  Copies share the array; `clone()` makes an independent one.
// Arrays reached through `field()` share the lifetime of their structure.
class Array {
public:
    // An invalid handle (no array).
    Array() = default;

    // m-by-n dense array, column-major values (empty: zeros).
    static Array dense(int m, int n, const std::vector<double>& columnMajor = {});
    // Dense column, dense row and 1-by-1 arrays holding the values.
    static Array column(const std::vector<double>& values);
    static Array row(const std::vector<double>& values);
    static Array scalar(double value);
    // Compressed columns, 0-based; pr may be empty (all values 1.0).
    static Array sparse(int m, int n, const std::vector<int>& jc, const std::vector<int>& ir,
                        const std::vector<double>& pr = {});
    // Triplets (0-based); entries are kept in the given order within each
    // column (no sorting, no summing), so tests control the storage order.
    static Array sparseTriplets(int m, int n, const std::vector<int>& rows,
                                const std::vector<int>& cols, const std::vector<double>& vals = {});
    // Sparse array with room for nzmax entries and exactly the given column
    // starts (any values, even ones no sound array holds); ir and pr give
    // the first entries of the room (the rest stays 0).  For tests of the
    // modules' checks of corrupt host arrays.
    static Array sparseStorage(int m, int n, int nzmax, const std::vector<int>& jc,
                               const std::vector<int>& ir, const std::vector<double>& pr = {});
    // 1-by-1 structure with these fields (copies of the arrays), in order.
    static Array structure(const std::vector<std::pair<std::string, Array>>& fields);
    // m-by-n structure array with these fields, all unset (any size, 0-by-0
    // included); setElementField(name, value, index) fills element index.
    static Array structArray(int m, int n, const std::vector<std::string>& names);
    // Takes ownership of an array created outside a call by the mx* API.
    static Array adopt(mxArray* a);

    // Whether an array is held, and the array itself.
    bool valid() const { return p_ != nullptr; }
    mxArray* get() const { return p_; }
    // Kind and sizes: sparse or structure, rows, columns, m*n elements.
    bool isSparse() const;
    bool isStruct() const;
    int rows() const;
    int cols() const;
    std::size_t numel() const;
    std::vector<double> values() const;  // dense: all m*n; sparse: nonzero values (jc[n] of them)
    // Sparse storage: column starts (n+1), row indices (jc[n]), room.
    std::vector<int> jc() const;
    std::vector<int> ir() const;
    int nzmax() const;
    // The first value of a dense array (mxGetScalar).
    double scalarValue() const;
    Array field(const std::string& name) const;  // invalid Array when missing
    std::vector<std::string> fieldNames() const;
    // Replaces (or adds) a field with an independent copy of value.
    void setField(const std::string& name, const Array& value);
    // Sets an existing field of element index (0-based) of a structure array.
    void setElementField(const std::string& name, const Array& value, int index);
    // An independent deep copy.
    Array clone() const;
    // Dense rendering of a 2-D array (sparse arrays expanded), column-major.
    std::vector<double> full() const;
    bool sameAs(const Array& other) const;  // same kind, sizes, pattern, values (bitwise)

private:
    Array(std::shared_ptr<mxArray> owner, mxArray* p) : owner_(std::move(owner)), p_(p) {}
    std::shared_ptr<mxArray> owner_;
    mxArray* p_ = nullptr;
};

// What one mexFunction call returned.
struct CallResult {
    bool ok = false;
    std::string error;           // the text given to mexErrMsgTxt when !ok
    std::vector<Array> outputs;  // max(nlhs, 1) results when ok (invalid where none was stored)
};

// A module file loaded with dlopen, as a host loads a MEX file.
class Module {
public:
    // Loads the file (throws std::runtime_error when it cannot, or when it
    // lacks mexFunction); unloads it on destruction.
    explicit Module(const std::string& path);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // Calls mexFunction with nlhs result slots and args, inside a call
    // context; an error call (or a result slot left empty) gives ok = false.
    CallResult call(int nlhs, const std::vector<Array>& args) const;
    // The text the module's mexVersion returns.
    std::string version() const;
    // The file loaded.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    void* handle_ = nullptr;
    void (*entry_)(int, mxArray**, int, const mxArray**) = nullptr;
    const char* (*version_)() = nullptr;
};

// Location of a module by name: an explicit directory if given, else the
// modules/ directory beside the running program's directory, else the
// build tree's module directory.
std::string modulePath(const std::string& name, const std::string& dir = "");

namespace host {
// Test hooks of the adapter.
// Makes the k-th mxCalloc (counted from 1 across following calls) fail as an
// out-of-memory error; 0 switches the hook off.
void failCallocAt(long k);
long callocCount();  // mxCalloc calls made so far (since the hook was last set)
long liveBlocks();   // blocks from mxCalloc/mxRealloc not yet released nor taken over by an array (mxSetPr)
long liveArrays();   // host arrays not yet destroyed (inside and outside calls)
// Returns to the system the freed large blocks the host keeps for reuse (a
// memory measurement starts from here, as from malloc_trim for the C heap).
void releaseKeptBlocks();
}  // namespace host

}  // namespace ldlbox

#endif
