// loader.cpp: Module, which loads a module file with dlopen and calls its mexFunction as a
// host does; modulePath; and the owning Array handles that C++ callers use.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "context.h"
#include "hostapi.h"

#ifndef LDLBOX_MODULE_DIR
// The build may supply the directory itself; this fallback keeps the last return of modulePath
// compiling when it does not.
#define LDLBOX_MODULE_DIR ""
#endif

namespace ldlbox {

namespace {

// The deleter is destroyTree, which also frees the fields of a structure, so one owner per root is
// enough. A null pointer is accepted, as destroyTree returns at once on it.
std::shared_ptr<mxArray> own(mxArray* a) {
    return std::shared_ptr<mxArray>(a, [](mxArray* p) { host::destroyTree(p); });
}

// Arrays for arguments are built outside any call: make sure no call is open.
struct OutsideCall {
    // While the open call is set aside, newArray records nothing in its CallContext, so endCall
    // cannot release an array that a C++ handle owns. Restoring in the destructor also covers the
    // throwing paths, and guards may nest: an inner one saves and restores null.
    host::CallContext* saved;
    OutsideCall() : saved(host::currentCall()) { host::beginCall(nullptr); }
    ~OutsideCall() { host::beginCall(saved); }
};

}  // namespace

// The array must be a root with no other owner, because it is destroyed when the last handle
// sharing it goes away.
Array Array::adopt(mxArray* a) {
    std::shared_ptr<mxArray> o = own(a);
    return Array(o, a);
}

Array Array::dense(int m, int n, const std::vector<double>& values) {
    OutsideCall guard;
    mxArray* a = mxCreateDoubleMatrix(m, n, mxREAL);
    std::size_t count = static_cast<std::size_t>(m) * static_cast<std::size_t>(n);
    // An empty list leaves the zeros from mxCreateDoubleMatrix, so dense(2, 3) gives six zeros.
    if (!values.empty()) {
        if (values.size() != count) {
            // No handle owns the array yet, so it has to be destroyed by hand before the throw.
            host::destroyTree(a);
            throw std::invalid_argument("Array::dense: value count differs from m*n");
        }
        std::memcpy(a->pr.data(), values.data(), count * sizeof(double));
    }
    return adopt(a);
}

Array Array::column(const std::vector<double>& values) {
    return dense(static_cast<int>(values.size()), 1, values);
}
Array Array::row(const std::vector<double>& values) {
    return dense(1, static_cast<int>(values.size()), values);
}
Array Array::scalar(double value) { return dense(1, 1, {value}); }

Array Array::sparse(int m, int n, const std::vector<int>& jc, const std::vector<int>& ir,
                    const std::vector<double>& pr) {
    if (jc.size() != static_cast<std::size_t>(n) + 1)
        throw std::invalid_argument("Array::sparse: jc must have n+1 entries");
    // The last column start is the entry count; it sets the room of the new array, and surplus
    // elements of ir or pr are ignored.
    int nnz = jc.back();
    if (nnz < 0 || ir.size() < static_cast<std::size_t>(nnz) ||
        (!pr.empty() && pr.size() < static_cast<std::size_t>(nnz)))
        throw std::invalid_argument("Array::sparse: ir/pr shorter than jc[n]");
    OutsideCall guard;
    mxArray* a = mxCreateSparse(m, n, nnz, mxREAL);
    for (int j = 0; j <= n; ++j) a->jc[j] = jc[j];
    for (int k = 0; k < nnz; ++k) {
        a->ir[k] = ir[k];
        a->pr[k] = pr.empty() ? 1.0 : pr[k];
    }
    return adopt(a);
}

// A stable counting sort by column. With n = 2 and cols {1, 0, 1}, the counts give jc = {0, 1, 2},
// the running sum turns it into {0, 1, 3}, and the triplets land at positions 1, 0 and 2, so both
// entries of column 1 keep their given order.
Array Array::sparseTriplets(int m, int n, const std::vector<int>& rows, const std::vector<int>& cols,
                            const std::vector<double>& vals) {
    if (rows.size() != cols.size() || (!vals.empty() && vals.size() != rows.size()))
        throw std::invalid_argument("Array::sparseTriplets: lengths differ");
    std::vector<int> jc(static_cast<std::size_t>(n) + 1, 0);
    for (int c : cols) {
        if (c < 0 || c >= n) throw std::invalid_argument("Array::sparseTriplets: column out of range");
        ++jc[c + 1];
    }
    for (int j = 0; j < n; ++j) jc[j + 1] += jc[j];
    // A separate write cursor for each column; advancing jc itself would destroy the column starts
    // passed to sparse.
    std::vector<int> next(jc.begin(), jc.end() - 1);
    std::vector<int> ir(rows.size());
    std::vector<double> pr(rows.size(), 1.0);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        int p = next[cols[k]]++;
        ir[p] = rows[k];
        if (!vals.empty()) pr[p] = vals[k];
    }
    return sparse(m, n, jc, ir, pr);
}

Array Array::sparseStorage(int m, int n, int nzmax, const std::vector<int>& jc, const std::vector<int>& ir,
                           const std::vector<double>& pr) {
    // The bound is max(nzmax, 1) because mxCreateSparse allocates one slot even when nzmax is 0.
    if (jc.size() != static_cast<std::size_t>(n) + 1 || nzmax < 0 || ir.size() > static_cast<std::size_t>(std::max(nzmax, 1)) ||
        pr.size() > static_cast<std::size_t>(std::max(nzmax, 1)))
        throw std::invalid_argument("Array::sparseStorage: jc needs n+1 entries, ir and pr at most nzmax");
    OutsideCall guard;
    mxArray* a = mxCreateSparse(m, n, nzmax, mxREAL);
    for (int j = 0; j <= n; ++j) a->jc[j] = jc[j];
    for (std::size_t k = 0; k < ir.size(); ++k) a->ir[k] = ir[k];
    for (std::size_t k = 0; k < pr.size(); ++k) a->pr[k] = pr[k];
    return adopt(a);
}

Array Array::structArray(int m, int n, const std::vector<std::string>& names) {
    OutsideCall guard;
    // These pointers borrow from names, which outlives the call; mxCreateStructMatrix copies the
    // texts into its own strings.
    std::vector<const char*> p;
    for (const auto& f : names) p.push_back(f.c_str());
    return adopt(mxCreateStructMatrix(m, n, static_cast<int>(p.size()), p.data()));
}

Array Array::structure(const std::vector<std::pair<std::string, Array>>& fields) {
    OutsideCall guard;
    std::vector<const char*> names;
    for (const auto& f : fields) names.push_back(f.first.c_str());
    mxArray* s = mxCreateStructMatrix(1, 1, static_cast<int>(names.size()), names.data());
    // Adopted before the fields are filled, so an exception from setField still releases the
    // structure. Fields given as invalid handles keep their name and stay unset.
    Array result = adopt(s);
    for (const auto& f : fields)
        if (f.second.valid()) result.setField(f.first, f.second);
    return result;
}

bool Array::isSparse() const { return p_ && mxIsSparse(p_); }
bool Array::isStruct() const { return p_ && mxIsStruct(p_); }
int Array::rows() const { return p_ ? p_->m : 0; }
int Array::cols() const { return p_ ? p_->n : 0; }
std::size_t Array::numel() const { return p_ ? mxGetNumberOfElements(p_) : 0; }

std::vector<double> Array::values() const {
    if (!p_ || p_->kind == mxArray_tag::Kind::Struct) return {};
    // Counts the stored entries, jc[n], rather than nzmax, so unused room of a sparse array is
    // left out.
    std::size_t count = p_->kind == mxArray_tag::Kind::Sparse ? static_cast<std::size_t>(p_->jc[p_->n])
                                                              : numel();
    return std::vector<double>(p_->pr.begin(), p_->pr.begin() + static_cast<std::ptrdiff_t>(count));
}
std::vector<int> Array::jc() const {
    if (!isSparse()) return {};
    return std::vector<int>(p_->jc.begin(), p_->jc.end());
}
std::vector<int> Array::ir() const {
    if (!isSparse()) return {};
    return std::vector<int>(p_->ir.begin(), p_->ir.begin() + p_->jc[p_->n]);
}
int Array::nzmax() const { return p_ ? mxGetNzmax(p_) : 0; }
double Array::scalarValue() const { return p_ ? mxGetScalar(p_) : 0.0; }

Array Array::field(const std::string& name) const {
    if (!isStruct()) return Array();
    mxArray* f = mxGetField(p_, 0, name.c_str());
    if (!f) return Array();
    // Shares the owner of the structure instead of taking ownership: the field's handle keeps the
    // whole structure alive, and the field is destroyed only with its tree.
    return Array(owner_, f);
}

std::vector<std::string> Array::fieldNames() const {
    if (!isStruct()) return {};
    return p_->names;
}

void Array::setField(const std::string& name, const Array& value) {
    if (!isStruct()) throw std::invalid_argument("Array::setField on a non-structure");
    // Adding a field appends a single slot, which matches the layout names.size() slots per
    // element only when there is one element.
    if (numel() != 1) throw std::invalid_argument("Array::setField(name, value) needs a 1-by-1 structure");
    OutsideCall guard;
    // Cloned before the old value is destroyed, so a field can be set from a handle to its own
    // current value. An invalid value stores null and leaves the name in place.
    mxArray* copy = value.valid() ? host::cloneTree(value.get()) : nullptr;
    bool found = false;
    for (std::size_t i = 0; i < p_->names.size(); ++i) {
        if (p_->names[i] == name) {
            if (p_->fields[i]) {
                p_->fields[i]->parent = nullptr;
                host::destroyTree(p_->fields[i]);
            }
            p_->fields[i] = copy;
            found = true;
        }
    }
    if (!found) {
        p_->names.push_back(name);
        p_->fields.push_back(copy);
    }
    if (copy) copy->parent = p_;
}

void Array::setElementField(const std::string& name, const Array& value, int index) {
    if (!isStruct()) throw std::invalid_argument("Array::setField on a non-structure");
    if (index < 0 || static_cast<std::size_t>(index) >= numel())
        throw std::invalid_argument("Array::setElementField: element index out of range");
    std::size_t i = 0;
    while (i < p_->names.size() && p_->names[i] != name) ++i;
    if (i == p_->names.size()) throw std::invalid_argument("Array::setElementField: no such field");
    OutsideCall guard;
    // Slots lie element after element, as fieldSlot expects: with two names, field 0 of element 1
    // is slot 1 * 2 + 0 = 2.
    mxArray*& slot = p_->fields[static_cast<std::size_t>(index) * p_->names.size() + i];
    if (slot) {
        slot->parent = nullptr;
        host::destroyTree(slot);
    }
    slot = value.valid() ? host::cloneTree(value.get()) : nullptr;
    if (slot) slot->parent = p_;
}

Array Array::clone() const {
    if (!p_) return Array();
    OutsideCall guard;
    return adopt(host::cloneTree(p_));
}

std::vector<double> Array::full() const {
    if (!p_ || p_->kind == mxArray_tag::Kind::Struct) return {};
    if (p_->kind == mxArray_tag::Kind::Dense) return values();
    std::vector<double> d(numel(), 0.0);
    for (int j = 0; j < p_->n; ++j)
        for (int k = p_->jc[j]; k < p_->jc[j + 1]; ++k)
            d[static_cast<std::size_t>(j) * p_->m + p_->ir[k]] += p_->pr[k];
    return d;
}

// Two invalid handles are equal. Structures need the same field names in the same order, then
// compare field by field; nzmax is not compared. For dense arrays jc() and ir() are both empty and
// so never differ.
bool Array::sameAs(const Array& other) const {
    if (!p_ || !other.p_) return p_ == other.p_;
    const mxArray* a = p_;
    const mxArray* b = other.p_;
    if (a->kind != b->kind || a->m != b->m || a->n != b->n) return false;
    if (a->kind == mxArray_tag::Kind::Struct) {
        if (a->names != b->names) return false;
        for (std::size_t i = 0; i < a->fields.size(); ++i) {
            Array fa(owner_, a->fields[i]);
            Array fb(other.owner_, b->fields[i]);
            if (!fa.sameAs(fb)) return false;
        }
        return true;
    }
    if (jc() != other.jc() || ir() != other.ir()) return false;
    std::vector<double> va = values(), vb = other.values();
    // Comparing bytes makes 0.0 and -0.0 differ, while NaNs with the same bits match.
    return va.size() == vb.size() &&
           (va.empty() || std::memcmp(va.data(), vb.data(), va.size() * sizeof(double)) == 0);
}

Module::Module(const std::string& path) : path_(path) {
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a call; RTLD_LOCAL
    // keeps one module's symbols from serving to resolve another's.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error("cannot load module " + path + ": " + dlerror());
    entry_ = reinterpret_cast<void (*)(int, mxArray**, int, const mxArray**)>(dlsym(handle_, "mexFunction"));
    version_ = reinterpret_cast<const char* (*)()>(dlsym(handle_, "mexVersion"));
    if (!entry_) {
        // The destructor does not run when a constructor throws, so the handle is closed here.
        dlclose(handle_);
        handle_ = nullptr;
        throw std::runtime_error("module " + path + " has no mexFunction");
    }
}

Module::~Module() {
    if (handle_) dlclose(handle_);
}

std::string Module::version() const { return version_ ? std::string(version_()) : std::string(); }

CallResult Module::call(int nlhs, const std::vector<Array>& args) const {
    CallResult result;
    // The open call is one pointer per thread, and a nested beginCall would replace it and lose
    // the outer call's record.
    if (host::currentCall()) {
        result.error = "a module call is already in progress";
        return result;
    }
    std::vector<const mxArray*> prhs;
    for (const Array& a : args) prhs.push_back(a.get());
    // At least four slots, whatever nlhs is, and one result handed back even for nlhs = 0: that
    // case gives 4 slots and 1 result, nlhs = 6 gives 6 and 6. Arrays stored beyond the
    // handed-back slots are released by endCall.
    std::size_t slots = nlhs > 4 ? static_cast<std::size_t>(nlhs) : 4;
    std::vector<mxArray*> plhs(slots, nullptr);
    std::size_t handed = static_cast<std::size_t>(nlhs > 1 ? nlhs : 1);

    host::CallContext ctx;
    host::beginCall(&ctx);
    try {
        entry_(nlhs, plhs.data(), static_cast<int>(prhs.size()), prhs.empty() ? nullptr : prhs.data());
    } catch (const host::MexError& e) {
        result.error = e.text;
    } catch (const std::bad_alloc&) {
        result.error = "Out of memory.";
    } catch (const std::exception& e) {
        result.error = std::string("module raised an exception: ") + e.what();
    }
    if (!result.error.empty()) {
        // Keeping nothing releases even results the module had already stored in plhs.
        host::endCall({});
        return result;
    }
    std::vector<mxArray*> keep(plhs.begin(), plhs.begin() + static_cast<std::ptrdiff_t>(handed));
    // The call is closed before the results are adopted, so they have left its record and belong
    // to the handles alone.
    host::endCall(keep);
    result.ok = true;
    for (mxArray* a : keep) result.outputs.push_back(a ? Array::adopt(a) : Array());
    for (std::size_t i = 0; i < keep.size(); ++i) {
        // Only requested outputs must be present: with nlhs = 0 an empty first slot is still a
        // success and yields an invalid handle. Clearing outputs drops the handles made just
        // above, which destroys the other results.
        if (!keep[i] && static_cast<int>(i) < nlhs) {
            result.ok = false;
            result.error = "One or more output arguments not assigned during call.";
            result.outputs.clear();
            break;
        }
    }
    return result;
}

std::string modulePath(const std::string& name, const std::string& dir) {
    auto exists = [](const std::string& p) { return access(p.c_str(), R_OK) == 0; };
    std::string file = name + ".so";
    // An explicit directory is used without testing that the file exists; a wrong one shows up
    // when Module loads it.
    if (!dir.empty()) return dir + "/" + file;
    char exe[PATH_MAX];
    // readlink writes no terminating zero, so one byte is held back for it.
    ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (len > 0) {
        exe[len] = '\0';
        std::string d(exe);
        d = d.substr(0, d.find_last_of('/'));
        std::string up = d.substr(0, d.find_last_of('/'));
        // For a program /a/build/bin/tool this tries /a/build/bin/modules first, then
        // /a/build/modules.
        for (const std::string& cand : {d + "/modules/" + file, up + "/modules/" + file})
            if (exists(cand)) return cand;
    }
    return std::string(LDLBOX_MODULE_DIR) + "/" + file;
}

}  // namespace ldlbox
