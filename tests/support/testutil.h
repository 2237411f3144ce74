// testutil.h: helpers shared by the C++ test suites: module access through
// the loader and the shared real matrices; includes the generated test
// matrices (matrices.h).
#ifndef LDLBOX_TESTS_TESTUTIL_H
#define LDLBOX_TESTS_TESTUTIL_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hostapi.h"
#include "matrices.h"

namespace ldltest {

// The module of that name from the build tree, loaded once per program.
inline const ldlbox::Module& module(const std::string& name) {
    static std::map<std::string, std::unique_ptr<ldlbox::Module>> loaded;
    auto& m = loaded[name];
    if (!m) m.reset(new ldlbox::Module(ldlbox::modulePath(name)));
    return *m;
}

// Text after an Octave-style "name: " prefix is what the tests compare; the
// adapter delivers the bare text.
inline ldlbox::CallResult call(const std::string& name, int nlhs, const std::vector<ldlbox::Array>& args) {
    return module(name).call(nlhs, args);
}

// The identity permutation 1..n.
inline std::vector<int> identity(int n) {
    std::vector<int> p(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) p[i] = i + 1;
    return p;
}

// Integers as the reals a host array holds, each plus shift (shift 1 turns
// 0-based indices into 1-based ones).
template <class T>
std::vector<double> toDoubles(const std::vector<T>& v, int shift = 0) {
    std::vector<double> out;
    out.reserve(v.size());
    for (T x : v) out.push_back(static_cast<double>(x + shift));
    return out;
}

// max |x - y| / max(1, max |y|): the difference relative to the reference y.
inline double relDiff(const std::vector<double>& x, const std::vector<double>& y) {
    double m = 0, s = 1;
    for (std::size_t i = 0; i < x.size(); ++i) {
        m = std::max(m, std::fabs(x[i] - y[i]));
        s = std::max(s, std::fabs(y[i]));
    }
    return m / s;
}

// Path to one of the shared real test matrices.
inline std::string sharedMatrix(const std::string& name) {
    return std::string(LDLBOX_SHARED_MATRICES) + "/" + name;
}

// True when the shared real test matrices sit beside the project (they do
// in CI; a clone elsewhere has none, and tests that need them skip).
inline bool haveSharedMatrices() {
    std::FILE* f = std::fopen(sharedMatrix("bcsstk20.mtx").c_str(), "r");
    if (f) std::fclose(f);
    return f != nullptr;
}

}  // namespace ldltest

#endif
