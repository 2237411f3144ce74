// mmdint: initial degree lists of the multiple minimum degree ordering.
#include "base1.h"
#include "ordering.h"

void mmdint(const int* n, const int* adjptr, const int* /*adjind*/, int* deghead_,
            int* degnext_, int* degprev_, int* grpsize_, int* chain_, int* stamp_) {
    using ldlord::Base1;
    const int nn = *n;
    Base1<const int> adjptr1(adjptr, nn + 1L);
    Base1<int> deghead(deghead_, nn), degnext(degnext_, nn), degprev(degprev_, nn),
        grpsize(grpsize_, nn), chain(chain_, nn), stamp(stamp_, nn);
    for (int v = 1; v <= nn; ++v) {
        deghead(v) = 0;
        grpsize(v) = 1;
        stamp(v) = 0;
        chain(v) = 0;
    }
    // Node v enters list d = (number of neighbours) + 1 at its head, so each
    // list runs from its highest-numbered node down.
    for (int v = 1; v <= nn; ++v) {
        const int d = adjptr1(v + 1) - adjptr1(v) + 1;
        const int f = deghead(d);
        degnext(v) = f;
        deghead(d) = v;
        if (f > 0) degprev(f) = v;
        degprev(v) = -d;
    }
}
