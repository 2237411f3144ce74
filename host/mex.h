/* mex.h: the host array interface that ldlbox modules are written against,
 * as provided by ldlbox's own adapter (libldlhost) when no MATLAB or Octave
 * is present.  When a module is built inside a real host, the host's own
 * mex.h replaces this file; entry units therefore use only operations that
 * every host offers, and make no assumption about the width of mwIndex.
 *
 * In this adapter mwIndex and mwSize are signed 32-bit, column starts and
 * row indices of sparse arrays are 0-based, and every block obtained with
 * mxCalloc and every array created during a call that is not handed back is
 * released when the call ends, normally or through mexErrMsgTxt.
 */
#ifndef LDLBOX_HOST_MEX_H
#define LDLBOX_HOST_MEX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mxArray_tag mxArray;
typedef int32_t mwIndex;
typedef int32_t mwSize;
typedef int32_t mwSignedIndex;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

#if defined(__GNUC__)
#define LDLBOX_MEX_EXPORT __attribute__((visibility("default")))
#define LDLBOX_NORETURN __attribute__((noreturn))
#else
#define LDLBOX_MEX_EXPORT
#define LDLBOX_NORETURN
#endif

/* Entry points every module defines. */
LDLBOX_MEX_EXPORT void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]);
LDLBOX_MEX_EXPORT const char *mexVersion(void);

/* Ends the current call; the text reaches the caller.  Never returns. */
LDLBOX_NORETURN void mexErrMsgTxt(const char *message);

/* Zero-filled block of count elements of size bytes; released at the end of
 * the call unless freed before. */
void *mxCalloc(size_t count, size_t size);
/* Releases a block of mxCalloc/mxRealloc. */
void mxFree(void *block);
/* The block resized to bytes (its contents kept up to the smaller size). */
void *mxRealloc(void *block, size_t bytes);

/* Sizes and kind of an array: rows, columns, elements, and the tests. */
size_t mxGetM(const mxArray *a);
size_t mxGetN(const mxArray *a);
size_t mxGetNumberOfElements(const mxArray *a);
int mxIsSparse(const mxArray *a);
int mxIsStruct(const mxArray *a);
int mxIsDouble(const mxArray *a);
int mxIsComplex(const mxArray *a);
int mxIsLogical(const mxArray *a);
int mxIsNumeric(const mxArray *a);
int mxIsEmpty(const mxArray *a);

/* Storage: real values, column starts (sparse, N+1), row indices (sparse),
 * room of a sparse array, and the first value. */
double *mxGetPr(const mxArray *a);
mwIndex *mxGetJc(const mxArray *a);
mwIndex *mxGetIr(const mxArray *a);
mwSize mxGetNzmax(const mxArray *a);
double mxGetScalar(const mxArray *a);

/* Field name of element index of a structure (null when unset or absent),
 * and the field set to value (the structure then owns it). */
mxArray *mxGetField(const mxArray *s, mwIndex index, const char *name);
void mxSetField(mxArray *s, mwIndex index, const char *name, mxArray *value);

/* The array takes over pr, a block from mxCalloc/mxRealloc of this call:
 * it is no longer released at the end of the call but with the array.  Set
 * the block first, then the sizes (M*N must fit in it). */
void mxSetPr(mxArray *a, double *pr);
void mxSetM(mxArray *a, mwSize m);
void mxSetN(mxArray *a, mwSize n);

/* New arrays (zero-filled): m-by-n dense, 1-by-1, m-by-n sparse with room
 * for nzmax entries, m-by-n structure with unset fields; and the release of
 * an array with everything it owns. */
mxArray *mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag);
mxArray *mxCreateDoubleScalar(double value);
mxArray *mxCreateSparse(mwSize m, mwSize n, mwSize nzmax, mxComplexity flag);
mxArray *mxCreateStructMatrix(mwSize m, mwSize n, int nfields, const char **names);
void mxDestroyArray(mxArray *a);

#ifdef __cplusplus
}
#endif

#endif
