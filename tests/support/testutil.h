// testutil.h: helpers shared by the C++ test suites: module access through
// the loader and the shared real matrices; includes the generated test
// matrices (matrices.h).
#ifndef LDLBOX_TESTS_TESTUTIL_H
#define LDLBOX_TESTS_TESTUTIL_H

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
