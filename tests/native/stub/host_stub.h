// A stand-in for the parts of R and LAPACK the library calls, for tests and
// fuzzing. It records what the library asks of its host and lets a test
// make a chosen call fail:
//   Rprintf               text goes to a capture buffer;
//   R_registerRoutines,   each call is recorded with its arguments, in order;
//   R_useDynamicSymbols,
//   R_forceSymbols
//   R_ToplevelExec,       the k-th interrupt check can report "interrupted":
//   R_CheckUserInterrupt  it jumps back to R_ToplevelExec, which returns FALSE;
//   dgesvd_               (linked with -Wl,--wrap=dgesvd_) arguments recorded,
//                         the k-th call can fail with a chosen info code,
//                         every other call runs the real LAPACK routine;
//   calloc, free          (linked with -Wl,--wrap=calloc -Wl,--wrap=free)
//                         requests recorded, the k-th calloc can return NULL,
//                         blocks obtained and not yet freed are counted.
// Link with: -Wl,--wrap=calloc -Wl,--wrap=free -Wl,--wrap=dgesvd_
//            -llapack -lblas -lgfortran
// Calls are counted from the latest reset(), starting at 1. The state is
// guarded by a mutex, so the library may run on several threads.
#ifndef TAVREX_TEST_HOST_STUB_H
#define TAVREX_TEST_HOST_STUB_H

#include <cstddef>
#include <string>
#include <vector>
#include <R_ext/Boolean.h>
#include <R_ext/Rdynload.h>

namespace stub {

// Clears every record, counter and planned failure.
void reset();

// Text printed through Rprintf since the latest reset() or clearConsole().
std::string console();
void clearConsole();

struct Registration {
    enum Kind { RegisterRoutines, UseDynamicSymbols, ForceSymbols } kind;
    DllInfo* dll;
    const void* tables[4];  // RegisterRoutines: the four method tables
    Rboolean value;         // UseDynamicSymbols, ForceSymbols: the flag
};
std::vector<Registration> registrations();

// The k-th R_CheckUserInterrupt reports an interrupt (0: never).
void interruptAt(long k);
long interruptChecks();         // R_CheckUserInterrupt calls so far
long checksOutsideToplevel();   // of those, made outside R_ToplevelExec

struct SvdCall {
    char jobu, jobvt;
    int m, n, lda, ldu, ldvt, lwork;
    std::size_t jobuLength, jobvtLength;  // the hidden Fortran lengths
    const double* a;
};
std::vector<SvdCall> svdCalls();

// The k-th dgesvd_ call does not decompose: it sets *info = code and fills
// s, U and Vt with NaN (0: never).
void failSvdAt(long k, int code);

// The k-th calloc returns NULL (0: never).
void failCallocAt(long k);
// Bytes asked for by each calloc call, the failed one included.
std::vector<std::size_t> callocRequests();
// Blocks obtained through calloc since the latest reset() and not freed.
long liveBlocks();

} // namespace stub

#endif
