// fsup2: first column of every supernode from the column-to-supernode map.
#include "symbolic.h"
#include "symview.h"

using ldlsym::one;

void fsup2(const int* n_, const int* nsuper_, const int* colsuper_, int* xsuper_) {
    const int n = *n_;
    const int nsuper = *nsuper_;
    if (n <= 0) return;
    auto colsuper = one(colsuper_, n);
    auto xsuper = one(xsuper_, nsuper + 1);
    // lstsup: the supernode of the column after kcol (nsuper+1 past the end).
    int lstsup = nsuper + 1;
    for (int kcol = n; kcol >= 1; --kcol) {
        const int ksup = colsuper(kcol);
        if (ksup != lstsup) xsuper(lstsup) = kcol + 1;
        lstsup = ksup;
    }
    xsuper(1) = 1;
}
