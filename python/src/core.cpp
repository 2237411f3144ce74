// core.cpp: the extension module ldlbox._core.  It loads ldlbox's modules
// through the stand-in host (host/hostapi.h) and converts between NumPy /
// SciPy objects and host arrays, so a call from Python goes through exactly
// the checks and kernels that a call from Octave or from the ldlbox program
// goes through.  The Python package (ldlbox/__init__.py) builds the user
// interface on top of these few primitives.
//
// Host arrays stay on the C++ side (class HostArray) as long as the caller
// keeps them: a factor record or the factor arrays of an indefinite
// factorization are never converted back and forth between solves.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "chains.h"
#include "hostapi.h"
#include "matgen.h"

namespace py = pybind11;
using ldlbox::Array;

namespace {

constexpr long long kMaxIndex = std::numeric_limits<mwIndex>::max();

// The Python class raised for module errors (ldlbox.LdlboxError), set by the
// package when it is imported; RuntimeError until then.
py::object& errorClass() {
    static py::object cls;
    return cls;
}

[[noreturn]] void raiseModuleError(const std::string& module, const std::string& text) {
    py::object cls = errorClass();
    if (!cls) throw std::runtime_error(module + ": " + text);
    PyErr_SetObject(cls.ptr(), py::make_tuple(module, text).ptr());
    throw py::error_already_set();
}

// Array created outside a call by the mx* API, owned from here on.
Array adoptNew(mxArray* a) { return Array::adopt(a); }

void checkSize(long long v, const char* what) {
    if (v < 0) throw py::value_error(std::string("ldlbox: negative ") + what);
    if (v > kMaxIndex)
        throw py::value_error(std::string("ldlbox: ") + what + " " + std::to_string(v) +
                              " does not fit the host's 32-bit index type");
}

// Dense 2-D array of doubles (any layout: py::array_t makes a Fortran-order
// copy when the given array is not one already).
Array denseFromNumpy(const py::array_t<double, py::array::f_style | py::array::forcecast>& x) {
    if (x.ndim() != 2) throw py::value_error("ldlbox: dense host arrays are 2-D");
    long long m = x.shape(0), n = x.shape(1);
    checkSize(m, "row count");
    checkSize(n, "column count");
    mxArray* a = mxCreateDoubleMatrix(static_cast<mwSize>(m), static_cast<mwSize>(n), mxREAL);
    Array out = adoptNew(a);
    std::size_t count = static_cast<std::size_t>(m) * static_cast<std::size_t>(n);
    if (count) std::memcpy(mxGetPr(a), x.data(), count * sizeof(double));
    return out;
}

// Compressed columns from SciPy's three arrays, with any integer index
// type.  The sizes must fit the host's signed 32-bit indices and the arrays
// must describe a valid compressed-column matrix; the storage order within
// each column is kept.
Array sparseFromCsc(long long m, long long n, const py::array_t<long long, py::array::c_style | py::array::forcecast>& indptr,
                    const py::array_t<long long, py::array::c_style | py::array::forcecast>& indices,
                    const py::array_t<double, py::array::c_style | py::array::forcecast>& data) {
    checkSize(m, "row count");
    checkSize(n, "column count");
    if (indptr.ndim() != 1 || indptr.shape(0) != n + 1)
        throw py::value_error("ldlbox: column pointer array must have n+1 entries");
    const long long* jc = indptr.data();
    const long long nnz = jc[n];
    if (jc[0] != 0) throw py::value_error("ldlbox: column pointers must start at 0");
    checkSize(nnz, "number of stored entries");
    if (indices.ndim() != 1 || data.ndim() != 1 || indices.shape(0) < nnz || data.shape(0) < nnz)
        throw py::value_error("ldlbox: row index or value array shorter than the column pointers say");
    mxArray* a = mxCreateSparse(static_cast<mwSize>(m), static_cast<mwSize>(n), static_cast<mwSize>(nnz), mxREAL);
    Array out = adoptNew(a);
    mwIndex* hjc = mxGetJc(a);
    mwIndex* hir = mxGetIr(a);
    double* hpr = mxGetPr(a);
    for (long long j = 0; j < n; ++j) {
        if (jc[j + 1] < jc[j]) throw py::value_error("ldlbox: column pointers must not decrease");
        hjc[j] = static_cast<mwIndex>(jc[j]);
    }
    hjc[n] = static_cast<mwIndex>(nnz);
    const long long* ir = indices.data();
    for (long long k = 0; k < nnz; ++k) {
        if (ir[k] < 0 || ir[k] >= m) throw py::value_error("ldlbox: row index out of range in a sparse matrix");
        hir[k] = static_cast<mwIndex>(ir[k]);
    }
    if (nnz) std::memcpy(hpr, data.data(), static_cast<std::size_t>(nnz) * sizeof(double));
    return out;
}

Array structFrom(const std::vector<std::pair<std::string, Array>>& fields) { return Array::structure(fields); }

py::object toPython(const Array& a);

py::array_t<double> denseToNumpy(const Array& a) {
    const mxArray* p = a.get();
    py::ssize_t m = static_cast<py::ssize_t>(mxGetM(p)), n = static_cast<py::ssize_t>(mxGetN(p));
    py::array_t<double, py::array::f_style> out({m, n});
    std::size_t count = static_cast<std::size_t>(m) * static_cast<std::size_t>(n);
    if (count) std::memcpy(out.mutable_data(), mxGetPr(p), count * sizeof(double));
    return out;
}

// A dense result that nothing else refers to (a module's output), handed to
// NumPy without a copy: the array keeps the host array alive.  Not for
// arrays inside a structure, whose fields may be replaced.
py::array_t<double> ownedDenseToNumpy(const Array& a) {
    const mxArray* p = a.get();
    const py::ssize_t m = static_cast<py::ssize_t>(mxGetM(p)), n = static_cast<py::ssize_t>(mxGetN(p));
    auto* keep = new Array(a);
    py::capsule base(keep, [](void* q) { delete static_cast<Array*>(q); });
    const py::ssize_t e = static_cast<py::ssize_t>(sizeof(double));
    return py::array_t<double>({m, n}, {e, e * (m > 0 ? m : 1)}, mxGetPr(p), base);
}

py::object sparseToScipy(const Array& a) {
    const mxArray* p = a.get();
    const py::ssize_t m = static_cast<py::ssize_t>(mxGetM(p)), n = static_cast<py::ssize_t>(mxGetN(p));
    const mwIndex* jc = mxGetJc(p);
    const py::ssize_t nnz = jc[n];
    py::array_t<int32_t> indptr(n + 1), indices(nnz);
    py::array_t<double> data(nnz);
    std::memcpy(indptr.mutable_data(), jc, static_cast<std::size_t>(n + 1) * sizeof(int32_t));
    if (nnz) {
        std::memcpy(indices.mutable_data(), mxGetIr(p), static_cast<std::size_t>(nnz) * sizeof(int32_t));
        std::memcpy(data.mutable_data(), mxGetPr(p), static_cast<std::size_t>(nnz) * sizeof(double));
    }
    static_assert(sizeof(mwIndex) == sizeof(int32_t), "host indices are 32-bit");
    py::object csc = py::module_::import("scipy.sparse").attr("csc_matrix");
    return csc(py::make_tuple(data, indices, indptr), py::arg("shape") = py::make_tuple(m, n));
}

py::object toPython(const Array& a) {
    if (!a.valid()) return py::none();
    if (a.isStruct()) {
        py::dict d;
        for (const std::string& name : a.fieldNames()) d[py::str(name)] = toPython(a.field(name));
        return std::move(d);
    }
    if (a.isSparse()) return sparseToScipy(a);
    return denseToNumpy(a);
}

std::string moduleName(const ldlbox::Module& m) {
    std::string p = m.path();
    std::size_t s = p.find_last_of('/');
    if (s != std::string::npos) p = p.substr(s + 1);
    if (p.size() > 3 && p.compare(p.size() - 3, 3, ".so") == 0) p.resize(p.size() - 3);
    return p;
}

std::vector<Array> callModule(const ldlbox::Module& m, int nargout, const std::vector<Array>& args) {
    ldlbox::CallResult r = m.call(nargout, args);
    if (!r.ok) raiseModuleError(moduleName(m), r.error);
    return r.outputs;
}

// ---- solves kept on the host side ------------------------------------------

// The definite chain's solve for the n x k right-hand sides b: lsweep, D^-1
// (given as dinv: 1/d, 0 at skipped pivots; applied by multiplication, as
// the Octave object applies it), ltsweep.
py::array_t<double> definiteSolve(const ldlbox::Module& lsweep, const ldlbox::Module& ltsweep, const Array& record,
                                  const py::array_t<double, py::array::c_style | py::array::forcecast>& dinv,
                                  const py::array_t<double, py::array::f_style | py::array::forcecast>& b) {
    Array hb = denseFromNumpy(b);
    Array z = callModule(lsweep, 1, {record, hb})[0];
    const std::size_t n = mxGetM(z.get()), k = mxGetN(z.get());
    if (static_cast<std::size_t>(dinv.size()) != n) throw py::value_error("ldlbox: the diagonal does not match the factor");
    double* pz = mxGetPr(z.get());
    const double* pd = dinv.data();
    for (std::size_t c = 0; c < k; ++c) {
        double* col = pz + c * n;
        for (std::size_t i = 0; i < n; ++i) col[i] *= pd[i];
    }
    return ownedDenseToNumpy(callModule(ltsweep, 1, {record, z})[0]);
}

// ldlsubst on the n x k right-hand sides b (all columns in one call), with
// the factor arrays as they are.
py::array_t<double> indefiniteSolve(const ldlbox::Module& ldlsubst, const Array& a, const Array& iw,
                                    const py::array_t<double, py::array::f_style | py::array::forcecast>& b,
                                    const Array& icntl) {
    std::vector<Array> args = {a, iw, denseFromNumpy(b)};
    if (icntl.valid()) args.push_back(icntl);
    Array x = callModule(ldlsubst, 1, args)[0];
    if (static_cast<py::ssize_t>(mxGetM(x.get())) != b.shape(0) || static_cast<py::ssize_t>(mxGetN(x.get())) != b.shape(1))
        throw py::value_error("ldlbox: ldlsubst returned a solution of another shape than b");
    return ownedDenseToNumpy(x);
}

// Same solve through the C++ host's own chain drivers (the ldlbox program's
// code), timed over `repeats` calls: the reference the Python layer's
// overhead is measured against in bench/.
double hostSolveSeconds(const std::string& kind, const std::string& moduleDir, const Array& first, const Array& second,
                        const py::array_t<double, py::array::c_style | py::array::forcecast>& dv,
                        const py::array_t<double, py::array::c_style | py::array::forcecast>& bv, int repeats) {
    ldlchain::ModuleSet mods(moduleDir);
    std::vector<double> b(bv.data(), bv.data() + bv.size());
    std::vector<double> d(dv.data(), dv.data() + dv.size());
    ldlchain::IndefiniteFactor f;
    f.a = first;
    f.iw = second;
    // Load the modules before timing.
    mods.get(kind == "definite" ? "lsweep" : "ldlsubst");
    if (kind == "definite") mods.get("ltsweep");
    double t0 = ldlchain::now();
    try {
        for (int r = 0; r < repeats; ++r) {
            std::vector<double> x = kind == "definite" ? ldlchain::solve(mods, first, d, b)
                                                       : ldlchain::solveIndefinite(mods, f, b);
            if (x.size() != b.size()) throw py::value_error("ldlbox: host solve returned a wrong length");
        }
    } catch (const ldlchain::ChainError& e) {
        throw std::runtime_error(e.what());
    }
    return (ldlchain::now() - t0) / repeats;
}

py::tuple cscTuple(const ldlmm::CscMatrix& a) {
    py::array_t<int32_t> indptr(a.colptr.size()), indices(a.rowind.size());
    py::array_t<double> data(a.values.size());
    std::memcpy(indptr.mutable_data(), a.colptr.data(), a.colptr.size() * sizeof(int32_t));
    std::memcpy(indices.mutable_data(), a.rowind.data(), a.rowind.size() * sizeof(int32_t));
    std::memcpy(data.mutable_data(), a.values.data(), a.values.size() * sizeof(double));
    return py::make_tuple(a.m, a.n, indptr, indices, data);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "ldlbox's stand-in host for Python: host arrays, module loading and the chain primitives";

    py::class_<Array>(m, "HostArray", "A host array (dense, sparse or structure) owned by Python.")
        .def(py::init<>())
        .def_property_readonly("valid", &Array::valid)
        .def_property_readonly("is_sparse", &Array::isSparse)
        .def_property_readonly("is_struct", &Array::isStruct)
        .def_property_readonly("shape", [](const Array& a) { return py::make_tuple(a.rows(), a.cols()); })
        .def_property_readonly("numel", &Array::numel)
        .def_property_readonly("nnz", [](const Array& a) -> long long {
            return a.isSparse() ? static_cast<long long>(mxGetJc(a.get())[a.cols()]) : static_cast<long long>(a.numel());
        })
        .def("field", &Array::field, py::arg("name"), "The field as a host array (None when missing).")
        .def("field_names", &Array::fieldNames)
        .def("set_field", &Array::setField, py::arg("name"), py::arg("value"),
             "Replaces or adds a field with a copy of value.")
        .def("clone", &Array::clone)
        .def("to_python", &toPython, "Converts to NumPy (dense), SciPy CSC (sparse) or dict (structure).")
        .def("__repr__", [](const Array& a) {
            if (!a.valid()) return std::string("<HostArray (none)>");
            std::string kind = a.isStruct() ? "structure" : a.isSparse() ? "sparse" : "dense";
            return "<HostArray " + kind + " " + std::to_string(a.rows()) + "x" + std::to_string(a.cols()) + ">";
        });

    py::class_<ldlbox::Module>(m, "Module", "A module file loaded as a host loads a MEX file.")
        .def(py::init<const std::string&>(), py::arg("path"))
        .def_property_readonly("path", &ldlbox::Module::path)
        .def_property_readonly("name", &moduleName)
        .def("version", &ldlbox::Module::version)
        .def("call", &callModule, py::arg("nargout"), py::arg("args"),
             "Calls mexFunction with nargout results; returns the results as host arrays.");

    m.def("_live_arrays", &ldlbox::host::liveArrays, "Host arrays not yet destroyed (a test hook).");
    m.def("_set_error_class", [](py::object cls) { errorClass() = std::move(cls); });
    m.def("dense", &denseFromNumpy, py::arg("x"), "2-D array of doubles to a dense host array (copied).");
    m.def("sparse", &sparseFromCsc, py::arg("m"), py::arg("n"), py::arg("indptr"), py::arg("indices"),
          py::arg("data"), "Compressed columns (0-based) to a sparse host array (copied).");
    m.def("structure", &structFrom, py::arg("fields"), "Structure from (name, host array) pairs (copied).");
    m.def("scalar", [](double v) { return Array::scalar(v); });
    m.def("definite_solve", &definiteSolve);
    m.def("indefinite_solve", &indefiniteSolve, py::arg("ldlsubst"), py::arg("a"), py::arg("iw"), py::arg("b"),
          py::arg("icntl") = Array());
    m.def("update_buffer_length", [](const Array& record) { return ldlchain::updateBufferLength(record); },
          "Length of the update buffer (tmpsiz) numfactor needs for a factor record.");
    m.def("host_solve_seconds", &hostSolveSeconds);
    m.def("matgen", [](const std::string& name, int k) {
        if (name == "laplacian2d") return cscTuple(ldlmm::laplacian2d(k));
        if (name == "laplacian3d") return cscTuple(ldlmm::laplacian3d(k));
        if (name == "kkt2d") return cscTuple(ldlmm::kkt2d(k));
        if (name == "normal") return cscTuple(ldlmm::normalEquations(k));
        throw py::value_error("ldlbox: unknown generated matrix " + name);
    }, "Generated matrices of the C++ tools (laplacian2d, laplacian3d, kkt2d, normal) as CSC tuples.");
#ifdef LDLBOX_MODULE_DIR
    m.attr("build_module_dir") = LDLBOX_MODULE_DIR;
#else
    m.attr("build_module_dir") = "";
#endif
}
