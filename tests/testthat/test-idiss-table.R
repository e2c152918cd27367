# idiss() beyond a number of objects keeps its table (centres and
# half-widths) and forms the n x n matrices only when they are read, and
# only when they fit in memory.

table_case <- function(n = 30, q = 3, seed = 1, unit = 1) {
    set.seed(seed)
    lo <- matrix(rnorm(n * q), n, q) * unit
    hi <- lo + matrix(runif(n * q, 0.1, 0.8), n, q) * unit
    dimnames(lo) <- dimnames(hi) <- list(paste0("r", seq_len(n)),
                                         paste0("x", seq_len(q)))
    list(lo = lo, hi = hi)
}

test_that("up to the size the object is as before; beyond it the same boxes without the matrices", {
    tc <- table_case()
    dense <- suppressMessages(idiss(tc$lo, tc$hi))
    withr::local_options(Tavrex.idissTableNobj = 30L)
    expect_identical(suppressMessages(idiss(tc$lo, tc$hi)), dense)
    withr::local_options(Tavrex.idissTableNobj = 29L)
    tab <- suppressMessages(idiss(tc$lo, tc$hi))
    expect_s3_class(tab, "idiss")
    expect_false(any(c("lower", "upper") %in% names(tab)))
    for (k in c("labels", "scale", "centre", "halfwidth", "units", "columns"))
        expect_identical(tab[[k]], dense[[k]], info = k)
    # read by $, [[ or as.matrix(), the matrices are those idiss() forms
    for (b in c("lower", "upper")) {
        expect_equal(tab[[b]], dense[[b]], tolerance = 1e-15, info = b)
        expect_identical(tab[[b]], as.matrix(tab, b))
        expect_identical(dimnames(as.matrix(tab, b)), dimnames(dense[[b]]))
    }
    expect_identical(tab$upper, as.matrix(tab, "upper"))
    expect_identical(tab$lab, dense$labels)
    expect_error(as.matrix(tab, "middle"), "'bound' must be")
})

test_that("far out units: the table's matrices are moved back by the power of two", {
    withr::local_options(Tavrex.idissTableNobj = 10L)
    for (unit in c(1e-120, 1e130)) {
        tc <- table_case(12, unit = unit)
        withr::with_options(list(Tavrex.idissTableNobj = 100L),
                            dense <- suppressMessages(idiss(tc$lo, tc$hi, scale = "none")))
        tab <- suppressMessages(idiss(tc$lo, tc$hi, scale = "none"))
        expect_identical(tab$tableScale, 2^round(log2(max(abs(tab$centre) + tab$halfwidth))))
        expect_equal(as.matrix(tab, "lower"), dense$lower, tolerance = 1e-14)
        expect_equal(as.matrix(tab, "upper"), dense$upper, tolerance = 1e-14)
    }
})

test_that("print says the table is kept and what the matrices would take", {
    withr::local_options(Tavrex.idissTableNobj = 20L)
    tab <- suppressMessages(idiss(table_case(25)$lo, table_case(25)$hi))
    expect_identical(capture.output(print(tab)), c(
        "Interval dissimilarities between 25 objects (scale: range)",
        paste0("kept as the table of 3 interval variable(s): each pair's ",
               "dissimilarities are computed when needed (the two 25 x 25 ",
               "matrices would take 10 kB)")))
})

test_that("matrices that do not fit are refused with their size; missing intervals keep the matrices", {
    withr::local_options(Tavrex.idissTableNobj = 20L)
    tc <- table_case(25)
    tab <- suppressMessages(idiss(tc$lo, tc$hi))
    withr::local_options(Tavrex.memory_limit = 5000)
    err <- expect_error(as.matrix(tab), class = "tavrex_memory_error")
    expect_match(conditionMessage(err), paste0(
        "^the two 25 x 25 dissimilarity matrices of 25 objects need about ",
        "10 kB of memory and 5 kB are available: fit on landmarks"))
    # missing intervals: the dissimilarities over the shared variables need
    # the matrices, formed at once, and refused when they do not fit
    lo <- tc$lo
    lo[3, 2] <- NA
    expect_error(suppressMessages(idiss(lo, tc$hi)),
                 "25 objects with missing intervals need about 60 kB",
                 class = "tavrex_memory_error")
    withr::local_options(Tavrex.memory_limit = Inf)
    withna <- suppressMessages(idiss(lo, tc$hi))
    expect_false(is.null(unclass(withna)$lower))
})

test_that("the full fit of a table forms its matrices after checking the memory of the whole fit", {
    tc <- table_case(30)
    dense <- suppressMessages(idiss(tc$lo, tc$hi))
    withr::local_options(Tavrex.idissTableNobj = 20L)
    tab <- suppressMessages(idiss(tc$lo, tc$hi))
    a <- imds(dense, method = "lbfgs", landmarks = FALSE)
    b <- imds(tab, method = "lbfgs", landmarks = FALSE)
    expect_equal(b$stress.norm, a$stress.norm, tolerance = 1e-6)
    expect_identical(b$data, tab)
    expect_equal(b$lowerDiss, dense$lower, tolerance = 1e-15)
    # the two matrices still to be formed count: 16 n^2 bytes more than
    # the fit of matrices given
    need <- function(x) {
        e <- tryCatch(withr::with_options(list(Tavrex.memory_limit = 1),
                                          imds(x, method = "lbfgs", landmarks = FALSE)),
                      tavrex_memory_error = function(e) conditionMessage(e))
        as.numeric(sub(".*needs about ([0-9.]+) kB.*", "\\1", e))
    }
    expect_equal(need(tab) - need(dense), 16 * 30^2 / 1000, tolerance = 0.01)
})

test_that("a table past the matrices' limit on objects is kept, and its matrices refused naming it", {
    n <- 46341L
    lo <- matrix(seq_len(n) / n, n, 1L)
    tab <- suppressMessages(idiss(lo, lo + 0.5))
    expect_length(tab$labels, n)
    err <- expect_error(as.matrix(tab), class = "tavrex_memory_error")
    expect_identical(conditionMessage(err), paste(
        "the 46341 x 46341 dissimilarity matrices of 46341 objects are beyond",
        "the 46340 objects they can have: fit on landmarks (imds(...,",
        "landmarks = TRUE) reads the table without them)"))
    # missing intervals need the matrices: refused at once
    lo[2L, 1L] <- NA
    expect_error(suppressMessages(idiss(lo, lo + 0.5)),
                 "describes 46341 objects; at most 46340 are supported")
})
