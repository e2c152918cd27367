// Initialisation routine. It has C++ linkage on purpose: the library exports
// it only under its mangled name, so R never finds an R_init_Tavrex to run at
// load time, registers nothing and keeps looking the six routines up by their
// plain names. Called directly, it would switch that lookup off.
#include <cstddef>
#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

void attribute_visible R_init_Tavrex(DllInfo* dll);

void attribute_visible R_init_Tavrex(DllInfo* dll)
{
    R_registerRoutines(dll, NULL, NULL, NULL, NULL);
    R_useDynamicSymbols(dll, FALSE);
    R_forceSymbols(dll, TRUE);
}
