// mexversion.cpp: mexVersion, the version text every ldlbox module reports to its host.
#include "mex.h"

extern "C"
#if defined(__GNUC__)
    __attribute__((visibility("default")))
#endif
    const char* mexVersion(void) {
    return "MATLAB R14 native";
}
