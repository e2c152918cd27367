// The .Call entry of the placement of new objects in a nested fit
// (nested_place.h). The objects go to the threads in chunks, with a check
// for an interrupt between two chunks; the pool is deleted on every way
// out (withCleanup()), the rest comes from R_alloc.
#include <new>

#include <R.h>
#include <Rinternals.h>

#include "engine/call_glue.h"
#include "engine/nested_place.h"
#include "engine/nested_place_call.h"

namespace engine {

namespace {

// Objects per thread in one chunk: an interrupt waits for at most one
// chunk (milliseconds).
const int kChunk = 16;

// The K double vectors of length len of the list x.
const double* const* levelVectors(SEXP x, int K, R_xlen_t len,
                                  const char* what)
{
    if (TYPEOF(x) != VECSXP || XLENGTH(x) != K)
        Rf_error("engine: '%s' must be a list of %d matrices", what, K);
    const double** out = reinterpret_cast<const double**>(
        R_alloc(K, sizeof(const double*)));
    for (int k = 0; k < K; k++)
        out[k] = realVector(VECTOR_ELT(x, k), len, what);
    return out;
}

struct PlaceCall {
    NestedPlaceData d;
    int threads;
    Pool* pool;
};

SEXP placeBody(void* data)
{
    PlaceCall& a = *static_cast<PlaceCall*>(data);
    const NestedPlaceData& d = a.d;
    const std::size_t npar = nestedPlaceLength(d.p, d.model, d.levels);
    SEXP par = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(npar), d.m));
    SEXP stress = PROTECT(Rf_allocVector(REALSXP, d.m));
    SEXP norm = PROTECT(Rf_allocVector(REALSXP, d.m));
    double* work = doubles(static_cast<std::size_t>(a.pool->size()) *
                           nestedPlaceWorkLength(d.n, d.p, d.model, d.levels));
    const int chunk = kChunk * a.pool->size();
    for (int begin = 0; begin < d.m; begin += chunk) {
        const int end = d.m - begin < chunk ? d.m : begin + chunk;
        nestedPlaceObjects(d, begin, end, *a.pool, a.threads, REAL(par),
                           REAL(stress), REAL(norm), work);
        R_CheckUserInterrupt();  // the pool is idle: an interrupt frees it
    }
    SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
    SET_VECTOR_ELT(out, 0, par);
    SET_VECTOR_ELT(out, 1, stress);
    SET_VECTOR_ELT(out, 2, norm);
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
    const char* nm[] = {"par", "stress", "norm"};
    for (int k = 0; k < 3; k++)
        SET_STRING_ELT(names, k, Rf_mkChar(nm[k]));
    Rf_setAttrib(out, R_NamesSymbol, names);
    UNPROTECT(5);
    return out;
}

}  // namespace

}  // namespace engine

// dims = list(n, p, shape, levels, objects); X the n x p fitted centres;
// size, lower, upper and weight lists of K (the fitted sizes of each level,
// the m x n dissimilarities and weights of the new objects to the fitted
// ones); levelWeight the K level weights. Returns list(par, stress, norm):
// each new object's centre and K increments (one column each), its stress
// and its weighted sum of squared dissimilarities.
extern "C" SEXP tavrex_nested_place(SEXP dims, SEXP X, SEXP size, SEXP lower,
                                    SEXP upper, SEXP weight,
                                    SEXP levelWeight, SEXP threads)
{
    const engine::Sizes s = engine::problemSizes(dims);
    engine::PlaceCall a;
    engine::NestedPlaceData& d = a.d;
    d.n = s.n;
    d.p = s.p;
    d.model = s.model;
    d.levels = engine::intElement(dims, "levels");
    d.m = engine::intElement(dims, "objects");
    if (d.levels < 1 || d.m < 1)
        Rf_error("engine: invalid levels or objects");
    const int K = d.levels;
    const R_xlen_t nm = static_cast<R_xlen_t>(d.m) * d.n;
    d.X = engine::realVector(X, static_cast<R_xlen_t>(d.n) * d.p, "X");
    d.size = engine::levelVectors(
        size, K, static_cast<R_xlen_t>(engine::sizeCount(d.n, d.p, d.model)),
        "size");
    d.lower = engine::levelVectors(lower, K, nm, "lower");
    d.upper = engine::levelVectors(upper, K, nm, "upper");
    d.weight = engine::levelVectors(weight, K, nm, "weight");
    d.levelWeight = engine::realVector(levelWeight, K, "levelWeight");
    a.threads = engine::intScalar(threads, "threads");
    if (a.threads < 1)
        a.threads = 1;
    a.pool = nullptr;
    return engine::withCleanup(
        engine::placeBody, &a,
        [](void* data) {
            engine::PlaceCall* c = static_cast<engine::PlaceCall*>(data);
            c->pool = new (std::nothrow) engine::Pool(c->threads);
            return c->pool != nullptr;
        },
        [](void* data) {
            engine::PlaceCall* c = static_cast<engine::PlaceCall*>(data);
            delete c->pool;
            c->pool = nullptr;
        });
}
