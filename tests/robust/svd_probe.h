// A hook into every decomposition; see svd_probe.cpp.
#ifndef TAVREX_ROBUST_SVD_PROBE_H
#define TAVREX_ROBUST_SVD_PROBE_H

namespace probe {
// Called as each dgesvd_ call starts (before LAPACK runs); null: nothing.
extern void (*onDecompose)();
}

#endif
