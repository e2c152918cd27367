# Off CRAN (the second pass of `make test`): the initialisation routine,
# run by hand in a child R.

test_that("running the initialisation routine switches lookup by name off", {
    skip_on_cran()
    skip_on_os("windows")
    skip_if_not_installed("callr")

    # A throw-away routine that finds the mangled initialisation routine in
    # the loaded library and runs it with R's own record of that library.
    dir <- tempfile("initcall")
    dir.create(dir)
    on.exit(unlink(dir, recursive = TRUE))
    writeLines(c(
        "#include <dlfcn.h>",
        "#include <Rinternals.h>",
        "#include <R_ext/Rdynload.h>",
        "SEXP run_mangled_init(SEXP info, SEXP path)",
        "{",
        "    void *lib = dlopen(CHAR(STRING_ELT(path, 0)), RTLD_NOW | RTLD_NOLOAD);",
        "    if (lib == NULL) error(\"library not loaded\");",
        "    void (*init)(DllInfo *) =",
        "        (void (*)(DllInfo *)) dlsym(lib, \"_Z13R_init_TavrexP8_DllInfo\");",
        "    if (init == NULL) error(\"no initialisation routine\");",
        "    init((DllInfo *) R_ExternalPtrAddr(info));",
        "    dlclose(lib);",
        "    return R_NilValue;",
        "}"), file.path(dir, "initcall.c"))
    status <- withr::with_dir(dir, system2(file.path(R.home("bin"), "R"),
                                           c("CMD", "SHLIB", "initcall.c"),
                                           stdout = FALSE, stderr = FALSE))
    so <- file.path(dir, paste0("initcall", .Platform$dynlib.ext))
    if (status != 0 || !file.exists(so))
        skip("no C toolchain to build the helper")

    res <- callr::r(function(so) {
        library(Tavrex)
        args <- list("bidist", 0, 0, double(1), double(1), 1L, 1L,
                     PACKAGE = "Tavrex")
        before <- is.null(tryCatch(do.call(.C, args), error = function(e) NULL))
        dyn.load(so)
        dll <- getLoadedDLLs()[["Tavrex"]]
        .Call("run_mangled_init", dll[["info"]], dll[["path"]])
        after <- tryCatch(do.call(.C, args), error = conditionMessage)
        list(before = before, after = after,
             lookup = getLoadedDLLs()[["Tavrex"]][["dynamicLookup"]],
             registered = unname(lengths(getDLLRegisteredRoutines("Tavrex"))))
    }, args = list(so = so))

    expect_false(res$before)
    expect_type(res$after, "character")
    expect_match(res$after, "bidist", fixed = TRUE)
    expect_false(res$lookup)
    expect_equal(res$registered, c(0L, 0L, 0L, 0L))
})
