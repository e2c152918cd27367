/*
 * Sizes and lays out the workspace that assemble() fills: two n x n matrices and four vectors of
 * length n.
 */
#include "host/assemble.h"

std::size_t majorizationSize(int n)
{
    const std::size_t m = static_cast<std::size_t>(n);
    return 2 * m * m + 4 * m;
}

void majorizationInit(Majorization* m, int n, Workspace& ws)
{
    const std::size_t r = static_cast<std::size_t>(n);
    m->n = n;
    m->vMat = ws.take(r * r);
    m->bMat = ws.take(r * r);
    m->num = ws.take(r);
    m->den = ws.take(r);
    m->vSum = ws.take(r);
    m->bSum = ws.take(r);
}
