// zorbauxScalarmul.cpp: scalarmul, addscalarmul and subscalarmul: scaled
// copy, scaled add and scaled subtract of contiguous vectors.  Each element is one rounded product followed by one
// rounded add or subtract, so any processing order gives the same bits; the
// loops are unrolled by 8, then 4, 2, 1.
#include "zorbaux.h"


// OP(k) applies the element operation at index k.
#define ZORBAUX_UNROLLED(n, OP) \
    do {                        \
        int k = 0;              \
        for (; k + 8 <= (n); k += 8) { \
            OP(k); OP(k + 1); OP(k + 2); OP(k + 3); \
            OP(k + 4); OP(k + 5); OP(k + 6); OP(k + 7); \
        }                       \
        if (k + 4 <= (n)) {     \
            OP(k); OP(k + 1); OP(k + 2); OP(k + 3); \
            k += 4;             \
        }                       \
        if (k + 2 <= (n)) {     \
            OP(k); OP(k + 1);   \
            k += 2;             \
        }                       \
        if (k < (n)) OP(k);     \
    } while (0)


void scalarmul(double* y, const double* x, int n, double alpha) {
#define OP(k) y[k] = alpha * x[k]
    ZORBAUX_UNROLLED(n, OP);
#undef OP
}

void addscalarmul(double* y, const double* x, int n, double alpha) {
#define OP(k) y[k] = alpha * x[k] + y[k]
    ZORBAUX_UNROLLED(n, OP);
#undef OP
}

void subscalarmul(double* y, const double* x, int n, double alpha) {
#define OP(k) y[k] = y[k] - alpha * x[k]
    ZORBAUX_UNROLLED(n, OP);
#undef OP
}
