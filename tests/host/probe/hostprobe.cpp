// hostprobe: a module that exercises the host operations for the adapter's
// own tests.  Argument 1 selects what it does (see the switch); argument 2,
// when given, is a count.
#include <cstring>

#include "mex.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    if (nrhs < 1) mexErrMsgTxt("hostprobe requires a mode");
    int mode = static_cast<int>(mxGetScalar(prhs[0]));
    int count = nrhs > 1 ? static_cast<int>(mxGetScalar(prhs[1])) : 1;
    switch (mode) {
    case 1: {  // leak blocks and arrays on purpose; store one result
        for (int i = 0; i < count; ++i) {
            double* b = static_cast<double*>(mxCalloc(10, sizeof(double)));
            for (int k = 0; k < 10; ++k)
                if (b[k] != 0.0) mexErrMsgTxt("mxCalloc block not zero-filled");
            mxCreateDoubleMatrix(3, 3, mxREAL);
        }
        plhs[0] = mxCreateDoubleScalar(count);
        break;
    }
    case 2: {  // fail after allocating
        for (int i = 0; i < count; ++i) {
            mxCalloc(5, sizeof(int));
            mxCreateSparse(4, 4, 3, mxREAL);
        }
        plhs[0] = mxCreateDoubleScalar(1);
        mexErrMsgTxt("probe failed on purpose");
    }
    case 3: {  // structure with fields, one replaced
        const char* names[] = {"a", "b"};
        mxArray* s = mxCreateStructMatrix(1, 1, 2, names);
        mxSetField(s, 0, "a", mxCreateDoubleScalar(1));
        mxSetField(s, 0, "a", mxCreateDoubleScalar(2));  // the first value is released at the end
        mxArray* sp = mxCreateSparse(2, 2, 0, mxREAL);
        mxSetField(s, 0, "b", sp);
        plhs[0] = s;
        break;
    }
    case 4: {  // stores four results whatever nlhs is
        for (int i = 0; i < 4; ++i) plhs[i] = mxCreateDoubleScalar(i + 1);
        break;
    }
    case 5: {  // mxRealloc keeps the block tracked
        int* b = static_cast<int*>(mxCalloc(2, sizeof(int)));
        b[0] = 7;
        b = static_cast<int*>(mxRealloc(b, 1000 * sizeof(int)));
        plhs[0] = mxCreateDoubleScalar(b[0]);
        break;
    }
    case 6: {  // explicit release, then a missing-field lookup
        mxArray* t = mxCreateDoubleMatrix(2, 2, mxREAL);
        mxDestroyArray(t);
        void* b = mxCalloc(3, 8);
        mxFree(b);
        double missing = (nrhs > 1 && mxIsStruct(prhs[1]) && mxGetField(prhs[1], 0, "nothere") == nullptr) ? 1 : 0;
        plhs[0] = mxCreateDoubleScalar(missing);
        break;
    }
    case 7:  // stores nothing
        break;
    case 8: {  // results that take over mxCalloc'd blocks (mxSetPr); count picks what follows
        static double notABlock[4];
        double* b = static_cast<double*>(mxCalloc(4, sizeof(double)));
        for (int k = 0; k < 4; ++k) b[k] = k + 1;
        b = static_cast<double*>(mxRealloc(b, 6 * sizeof(double)));
        b[4] = 5;
        b[5] = 6;
        mxArray* r = mxCreateDoubleMatrix(0, 0, mxREAL);
        mxSetPr(r, b);
        mxSetM(r, 3);
        mxSetN(r, 2);
        plhs[0] = r;
        // A second one replaces the values of a 2x2 array, then a first
        // block of its own; it is handed back only when asked for.
        double* c = static_cast<double*>(mxCalloc(1, sizeof(double)));
        double* d = static_cast<double*>(mxCalloc(2, sizeof(double)));
        d[0] = 8;
        d[1] = 9;
        mxArray* q = mxCreateDoubleMatrix(2, 2, mxREAL);
        mxSetM(q, 1);
        mxSetN(q, 1);
        mxSetPr(q, c);
        mxSetPr(q, d);
        mxSetN(q, 2);
        plhs[1] = q;
        if (count == 1) mexErrMsgTxt("probe failed after handing over blocks");
        if (count == 2) mxSetPr(mxCreateDoubleMatrix(0, 0, mxREAL), notABlock);
        if (count == 3) mxSetM(r, 7);
        break;
    }
    default:
        mexErrMsgTxt("hostprobe: unknown mode");
    }
    (void)nlhs;
}
