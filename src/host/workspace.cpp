/*
 * Carves one zero-filled block into consecutive pieces; the pieces taken must together stay within
 * the count given to the constructor.
 */
#include "host/workspace.h"

#include <cstdlib>
#include <R_ext/Print.h>

// Requests at least one double, because calloc may return null for size 0, which ok() would report
// as failure.
Workspace::Workspace(std::size_t count)
    : base_(static_cast<double*>(std::calloc(count > 0 ? count : 1, sizeof(double)))),
      count_(count), used_(0)
{
}

Workspace::~Workspace() { std::free(base_); }

double* Workspace::take(std::size_t count)
{
    double* piece = base_ + used_;
    used_ += count;
    return piece;
}

void reportNoWorkspace(const Workspace& ws)
{
    Rprintf("Error (memory) cannot obtain workspace of %.0f bytes \n",
            static_cast<double>(ws.bytes()));
}
