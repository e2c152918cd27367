/*
 * Keeps one process-wide record of what the library under test asks of R, LAPACK and the
 * allocator, and turns chosen calls into failures. A test clears the record, plans a failure by
 * call number, runs the library, then reads the record back through the accessors. The C entry
 * points append to the same record and compare its running count with the plan. One mutex covers
 * that record, while the jump target for interrupts is kept per thread. The mutex is not
 * recursive, so nothing done under it may come back into one of these functions.
 */
#include "host_stub.h"

#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_set>
#include <Rinternals.h>
#include <R_ext/Print.h>
#include <R_ext/Utils.h>

namespace {

// The zero defaults mean that no failure is planned: calls are numbered from 1, so a plan of 0
// matches none of them.
struct State {
    std::string console;
    std::vector<stub::Registration> registrations;
    long interruptAt = 0, interruptChecks = 0, checksOutside = 0;
    std::vector<stub::SvdCall> svdCalls;
    long failSvdAt = 0;
    int failSvdCode = 0;
    long failCallocAt = 0;
    std::vector<std::size_t> callocRequests;
    std::unordered_set<void*> live;
};

// Never destroyed: free() may still be called during static destruction.
std::mutex& mutex = *new std::mutex;
State& state = *new State;

// The R_ToplevelExec the current thread is inside, if any.
thread_local std::jmp_buf* toplevel = nullptr;

} // namespace

namespace stub {

void reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    state = State();
}

std::string console()
{
    std::lock_guard<std::mutex> lock(mutex);
    // The copy is made before the lock is released, so the caller's string cannot change under it.
    return state.console;
}

void clearConsole()
{
    std::lock_guard<std::mutex> lock(mutex);
    state.console.clear();
}

std::vector<Registration> registrations()
{
    std::lock_guard<std::mutex> lock(mutex);
    return state.registrations;
}

// k counts from the latest reset, not from this call. After 3 checks, k = 5 hits the second check
// from now, while k = 2 has already passed and never fires.
void interruptAt(long k)
{
    std::lock_guard<std::mutex> lock(mutex);
    state.interruptAt = k;
}

long interruptChecks()
{
    std::lock_guard<std::mutex> lock(mutex);
    return state.interruptChecks;
}

long checksOutsideToplevel()
{
    std::lock_guard<std::mutex> lock(mutex);
    return state.checksOutside;
}

std::vector<SvdCall> svdCalls()
{
    std::lock_guard<std::mutex> lock(mutex);
    return state.svdCalls;
}

void failSvdAt(long k, int code)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Number and code are set under one lock, so the wrapper never pairs a new number with an old
    // code.
    state.failSvdAt = k;
    state.failSvdCode = code;
}

void failCallocAt(long k)
{
    std::lock_guard<std::mutex> lock(mutex);
    state.failCallocAt = k;
}

std::vector<std::size_t> callocRequests()
{
    std::lock_guard<std::mutex> lock(mutex);
    return state.callocRequests;
}

long liveBlocks()
{
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<long>(state.live.size());
}

} // namespace stub

extern "C" {

void Rprintf(const char* format, ...)
{
    char small[256];
    va_list ap, again;
    va_start(ap, format);
    // The first vsnprintf uses up ap, so a second pass needs its own copy.
    va_copy(again, ap);
    const int len = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    std::string text;
    // A length of 255 still fits beside the terminating null; 256 means the text was cut and is
    // formatted again into 257 bytes, the last of which is then dropped. A negative length, an
    // encoding error, adds nothing.
    if (len >= static_cast<int>(sizeof small)) {
        text.resize(static_cast<std::size_t>(len) + 1);
        std::vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<std::size_t>(len));
    } else if (len > 0) {
        text.assign(small, static_cast<std::size_t>(len));
    }
    va_end(again);
    std::lock_guard<std::mutex> lock(mutex);
    state.console += text;
}

int R_registerRoutines(DllInfo* info, const R_CMethodDef* const c,
                       const R_CallMethodDef* const call,
                       const R_FortranMethodDef* const fortran,
                       const R_ExternalMethodDef* const external)
{
    std::lock_guard<std::mutex> lock(mutex);
    state.registrations.push_back({stub::Registration::RegisterRoutines, info,
                                   {c, call, fortran, external}, FALSE});
    return 1;
}

Rboolean R_useDynamicSymbols(DllInfo* info, Rboolean value)
{
    std::lock_guard<std::mutex> lock(mutex);
    state.registrations.push_back({stub::Registration::UseDynamicSymbols, info,
                                   {}, value});
    return TRUE;
}

Rboolean R_forceSymbols(DllInfo* info, Rboolean value)
{
    std::lock_guard<std::mutex> lock(mutex);
    state.registrations.push_back({stub::Registration::ForceSymbols, info,
                                   {}, value});
    return FALSE;
}

// As in R: an interrupt raised inside fun jumps back here and makes the call
// return FALSE. The caller's own frames between here and the check hold no
// objects with destructors.
Rboolean R_ToplevelExec(void (*fun)(void*), void* data)
{
    std::jmp_buf here;
    // Saved so that nested calls work: both ways out restore it, and toplevel does not keep
    // pointing at a dead frame.
    std::jmp_buf* outer = toplevel;
    toplevel = &here;
    if (setjmp(here) != 0) {
        toplevel = outer;
        return FALSE;
    }
    fun(data);
    toplevel = outer;
    return TRUE;
}

void R_CheckUserInterrupt(void)
{
    bool interrupt;
    {
        std::lock_guard<std::mutex> lock(mutex);
        state.interruptChecks++;
        if (!toplevel)
            state.checksOutside++;
        interrupt = state.interruptChecks == state.interruptAt;
    }
    if (interrupt && toplevel)
        std::longjmp(*toplevel, 1);
}

// With --wrap, the linker sends calls of dgesvd_ to __wrap_dgesvd_ and resolves __real_dgesvd_ to
// the LAPACK routine. calloc and free below work the same way.
void __real_dgesvd_(const char* jobu, const char* jobvt, const int* m,
                    const int* n, double* a, const int* lda, double* s,
                    double* u, const int* ldu, double* vt, const int* ldvt,
                    double* work, const int* lwork, int* info,
                    std::size_t jobuLength, std::size_t jobvtLength);

void __wrap_dgesvd_(const char* jobu, const char* jobvt, const int* m,
                    const int* n, double* a, const int* lda, double* s,
                    double* u, const int* ldu, double* vt, const int* ldvt,
                    double* work, const int* lwork, int* info,
                    std::size_t jobuLength, std::size_t jobvtLength)
{
    bool fail;
    int code;
    {
        std::lock_guard<std::mutex> lock(mutex);
        state.svdCalls.push_back({*jobu, *jobvt, *m, *n, *lda, *ldu, *ldvt,
                                  *lwork, jobuLength, jobvtLength, a});
        // The call is already recorded, so the size is its own number, starting at 1.
        fail = static_cast<long>(state.svdCalls.size()) == state.failSvdAt;
        code = state.failSvdCode;
    }
    if (!fail) {
        __real_dgesvd_(jobu, jobvt, m, n, a, lda, s, u, ldu, vt, ldvt, work,
                       lwork, info, jobuLength, jobvtLength);
        return;
    }
    // A failed decomposition leaves nothing usable behind.
    const int mn = *m < *n ? *m : *n;
    for (int l = 0; l < mn; l++)
        s[l] = NAN;
    for (int e = 0; e < *ldu * *m; e++)
        u[e] = NAN;
    for (int e = 0; e < *ldvt * *n; e++)
        vt[e] = NAN;
    *info = code;
}

void* __real_calloc(std::size_t count, std::size_t size);

void* __wrap_calloc(std::size_t count, std::size_t size)
{
    std::lock_guard<std::mutex> lock(mutex);
    state.callocRequests.push_back(count * size);
    if (static_cast<long>(state.callocRequests.size()) == state.failCallocAt)
        return nullptr;
    void* block = __real_calloc(count, size);
    if (block)
        state.live.insert(block);
    return block;
}

void __real_free(void* block);

void __wrap_free(void* block)
{
    if (block) {
        std::lock_guard<std::mutex> lock(mutex);
        // Erased before the block is released: afterwards another thread's calloc could get the
        // same address, and this erase would drop its entry. An address that was never recorded is
        // simply ignored.
        state.live.erase(block);
    }
    __real_free(block);
}

} // extern "C"
