# The inputs a new user met that once gave a wrong or misleading result as
# a success, a hang, an unclear error or a friction: each row is one input
# with what it gives now, the right result (`check`), a message saying what
# was assumed (`message`) or an error naming the argument, the object and
# the variable (`error`). The orientation under units, threads and plans
# (test-api-orientation*.R), hdiss() of hdiss()'s output (test-api-hdiss.R),
# the starts of a huge nstart (test-api-starts.R) and the errors of sources,
# levels and judging tools (test-api-clear-errors.R) are tested there.

## The messages of evaluating `expr`, muffled, and its value or error.
run_case <- function(expr, env)
{
    msgs <- character()
    value <- withCallingHandlers(
        tryCatch(eval(expr, env), error = function(e) e),
        message = function(m) {
            msgs <<- c(msgs, conditionMessage(m))
            invokeRestart("muffleMessage")
        })
    list(value = value, messages = msgs)
}

test_that("every input of the table gives its result, message or error", {
    skip_if_not_installed("ggplot2")
    env <- new.env()
    local(envir = env, {
        d <- oils_idiss()
        fit <- quiet_fit(imds(d))
        tab <- data.frame(id = rownames(oils), oils, row.names = NULL)
        set.seed(1)
        mins <- matrix(runif(15), 5, dimnames = list(letters[1:5], NULL))
        maxs <- mins + runif(15)
        X <- matrix(rnorm(16), 8, dimnames = list(letters[1:8], NULL))
        b8 <- box_dist(X, matrix(runif(16, 0.05, 0.2), 8))
        h <- hdiss(list(b8$lower, b8$lower * 0.5), list(b8$upper, b8$upper * 2))
        nested <- quiet_fit(imds(h, method = "lbfgs"))
        two <- suppressMessages(imds(list(alpha = b8,
                                          beta = lapply(b8, `*`, 1.5))))
        # inner level: z is one point (0.5) for all, inside every outer z
        cz <- matrix(c(rnorm(12), rep(0.5, 6)), 6,
                     dimnames = list(letters[1:6], c("x", "y", "z")))
        wz <- cbind(matrix(runif(12, 0.1, 0.3), 6), 0)
        bounds <- function(lo, hi) {
            colnames(lo) <- paste0(colnames(cz), "_lo")
            colnames(hi) <- paste0(colnames(cz), "_hi")
            cbind(lo, hi)
        }
        inner <- bounds(cz - wz, cz + wz)
        outer <- bounds(cz - 2 * wz - c(0, 0, 0.3), cz + 2 * wz + c(0, 0, 0.4))
        set.seed(2)
        Y <- matrix(rnorm(28), 14)
        b14 <- box_dist(Y, matrix(runif(28, 0.05, 0.2), 14))
        fit14 <- imds(b14, method = "lbfgs")
    })
    cases <- list(
        # labels
        list(case = "a duplicated ID is made unique, as row names are",
             run = quote(idiss(transform(tab, id = replace(id, 8, id[1])))$labels),
             message = "duplicated object name\\(s\\) made unique: 'Linseed' -> 'Linseed\\.1'",
             check = function(v) identical(v[8], "Linseed.1")),
        list(case = "a missing ID becomes \"NA\", with a message",
             run = quote(idiss(transform(tab, id = replace(id, 3, NA)))$labels),
             message = "\\(7 distinct names, 1 missing\\) taken as the object names",
             check = function(v) identical(v[c(2, 3)], c("Perilla", "NA"))),
        list(case = "tmin_/tmax_ in two tables pair as in one",
             run = quote(local({
                 colnames(mins) <- paste0("tmin_", month.abb[1:3])
                 colnames(maxs) <- paste0("tmax_", month.abb[1:3])
                 list(idiss(mins, maxs), suppressMessages(idiss(cbind(mins, maxs))))
             })),
             check = function(v) identical(v[[1]]$upper, v[[2]]$upper) &&
                 identical(colnames(v[[1]]$centre), month.abb[1:3])),
        list(case = "list(lower =, upper =) in idiss(), as in imds()",
             run = quote(idiss(list(lower = mins, upper = maxs))$upper),
             message = "paired by position",
             check = function(v) identical(v, suppressMessages(idiss(mins, maxs))$upper)),
        list(case = "an all-zero start is spread, not returned as converged",
             run = quote(imds(d, method = "lbfgs",
                              init = list(conf = matrix(0, 8, 2),
                                          halfwidth = matrix(0.1, 8, 2)))),
             message = "all equal along dimensions 1, 2, where no centre can move",
             check = function(v) min(apply(v$conf, 2L, stats::sd)) > 0.1 &&
                 v$stress.norm < 3 * fit$stress.norm),
        # plots
        list(case = "autoplot() of a nested fit, type \"shepard\"",
             run = quote(ggplot2::autoplot(nested, type = "shepard")),
             check = function(v) grepl("Shepard", v$labels$title) &&
                 inherits(v$facet, "FacetWrap")),
        list(case = "autoplot() of sources: source = picks the weights shown",
             run = quote(ggplot2::autoplot(two, type = "weights", source = "beta")),
             check = function(v) grepl("beta", v$labels$title) && nrow(v$data) == 2L),
        list(case = "1-D bubbles named at their centres",
             run = quote(ggplot2::ggplot_build(ggplot2::autoplot(
                 quiet_fit(imds(d, ndim = 1, method = "lbfgs")), type = "bubble"))),
             check = function(v) {
                 lab <- Filter(function(l) "label" %in% names(l), v$data)[[1]]
                 bub <- v$data[[1]]
                 all(abs(lab$x - bub$x[match(lab$y, bub$y)]) < 1e-12)
             }),
        list(case = "14 objects, 14 colours",
             run = quote(ggplot2::ggplot_build(ggplot2::autoplot(fit14))$data),
             check = function(v) max(vapply(v, function(l)
                 length(unique(l$fill)), 1L)) == 14L),
        list(case = "autoplot() takes plot()'s types and smacof's names",
             run = quote(lapply(c("confplot", "Shepard", "bubbleplot", "resplot",
                                  "stressplot", "history", "starts"),
                                function(t) ggplot2::autoplot(fit, type = t))),
             check = function(v) all(vapply(v, ggplot2::is.ggplot, TRUE))),
        list(case = "plot() of a random-stress result draws",
             run = quote({
                 grDevices::pdf(NULL)
                 on.exit(grDevices::dev.off())
                 plot(imds_randomstress(5, nrep = 2))
             }),
             check = function(v) inherits(v, "imds_randomstress")),
        list(case = "smacof's plot.dim is named in its errors",
             run = quote(plot(fit, plot.dim = c(1, 3))),
             error = "'plot.dim' must lie between 1 and 2, the number of dimensions"),
        # what the fit did
        list(case = "print: one count of starts, the evaluations in all",
             run = quote(capture.output(print(fit))),
             check = function(v) {
                 k <- nrow(fit$starts)
                 any(grepl(sprintf("^Starts: %d, then \\d+ moves of the search$", k), v)) &&
                     any(grepl(sprintf("from \\d+ of %d starts", k), v)) &&
                     any(grepl(sprintf("^Evaluations: %d in all, %d on the best's path",
                                       fit$evaluations, length(fit$history) - 1L), v))
             }),
        list(case = "an exact fit prints its bound, not 1.2e-10",
             run = quote(capture.output(print(quiet_fit(imds(
                 box_dist(cbind(c(0, 1, 0, 1), c(0, 0, 1, 1)),
                          matrix(0.1, 4, 2))))))),
             check = function(v) any(grepl("^Stress \\(normalized\\): < 1e-12 *$", v)) &&
                 any(grepl("^Exact fit *$", v))),
        # nested levels and sources
        list(case = "hand-edited hdiss with its levels reversed",
             run = quote(imds(structure(within(unclass(h), {
                 lower <- rev(lower)
                 upper <- rev(upper)
             }), class = "hdiss"))),
             error = "'lower' has levels that are not nested: for the pair \\('a', 'b'\\)"),
        list(case = "coverages of ready-made levels are recorded and name them",
             run = quote(hdiss(unname(h$lower), unname(h$upper), coverage = c(0.5, 1))),
             check = function(v) identical(v$levels, c("50%", "100%")) &&
                 identical(v$coverage, c(0.5, 1))),
        list(case = "coverages that do not fit the levels",
             run = quote(hdiss(h$lower, h$upper, coverage = c(0.5, 0.8, 1))),
             error = "'coverage' must give one coverage per level \\(2\\), not 3"),
        list(case = "levels named by the list of tables",
             run = quote(suppressMessages(hdiss(list(core = oils, all = oils)))$levels),
             check = function(v) identical(v, c("core", "all"))),
        list(case = "a level weight of 0",
             run = quote(imds(h, weights = c(0, 1), method = "lbfgs")),
             check = function(v) v$levels$weight[1] == 0 && is.finite(v$stress)),
        list(case = "an idiss() level without its one-point variable",
             run = quote(hdiss(list(suppressMessages(idiss(inner)),
                                    suppressMessages(idiss(outer))))),
             message = "lacks variable 'z', which idiss\\(\\) left out .*taken as the point 0\\.5",
             check = function(v) identical(v$vars, c("x", "y", "z"))),
        list(case = "a source in other units is said",
             run = quote(imds(list(a = b8, b = lapply(b8, `*`, 1e6)))),
             message = "source 'a' has dissimilarities about [0-9.e-]+ times the others' .*barely enters the fit"),
        list(case = "a named source with fewer objects lacks the others",
             run = quote(imds(list(a = b8, b = lapply(b8, function(M) M[1:6, 1:6])))),
             message = "source 'b' lacks object\\(s\\) 'g', 'h' \\(no pair",
             check = function(v) identical(rownames(v$conf), letters[1:8]) &&
                 identical(unname(v$sources$b$measured), rep(c(TRUE, FALSE), c(6, 2)))),
        list(case = "the permutation test names the kind of fit",
             run = quote(c(imds_permtest(nested, nrep = 2)$title,
                           imds_permtest(two, nrep = 2)$title)),
             check = function(v) identical(v, c("a nested interval MDS fit",
                                                "an interval MDS fit of several sources"))),
        list(case = "the permutation test is quiet without verbose",
             run = quote(capture.output(p <- imds_permtest(fit, nrep = 2), type = "output")),
             check = function(v) length(v) == 0L),
        # errors
        list(case = "a table of zero rows",
             run = quote(idiss(oils[0, ])),
             error = "'lower' has no rows: a table of intervals needs a row for each object"),
        list(case = "a matrix whose row and column names differ",
             run = quote(imds(`colnames<-`(d$lower, letters[1:8]), d$upper)),
             error = "'lower' has row names that differ from its column names \\(row 1 'Linseed', column 1 'a'\\)"),
        list(case = "a column of NA alone is a missing variable",
             run = quote(idiss(transform(oils, gravity_lo = NA))),
             message = "skipping variable\\(s\\) 'gravity': no interval has both bounds",
             check = function(v) identical(colnames(v$centre),
                                           c("freezing", "iodine", "saponification"))),
        list(case = "predict() with a misspelt argument",
             run = quote(predict(fit, d$lower[8, ], d$upper[8, ], wieghts = 1)),
             error = "'...' has 'wieghts', which is not an argument of predict()"),
        list(case = "predict() of list(lower =, upper =), as imds() takes it",
             run = quote(predict(fit, list(lower = d$lower[8, ], upper = d$upper[8, ]))$conf),
             check = function(v) isTRUE(all.equal(unname(v),
                 unname(predict(fit, d$lower[8, ], d$upper[8, ])$conf)))))
    for (cs in cases) {
        r <- run_case(cs$run, env)
        if (!is.null(cs$error)) {
            expect_s3_class(r$value, "error")
            expect_match(conditionMessage(r$value), cs$error, info = cs$case)
            next
        }
        expect_false(inherits(r$value, "error"),
                     info = paste(cs$case, if (inherits(r$value, "error"))
                         conditionMessage(r$value)))
        if (!is.null(cs$message))
            expect_true(any(grepl(cs$message, r$messages)),
                        info = paste(cs$case, "|", paste(r$messages, collapse = " | ")))
        if (!is.null(cs$check)) {
            # the checks see the fixtures
            environment(cs$check) <- env
            expect_true(cs$check(r$value), info = cs$case)
        }
    }
})

test_that("a refit's warning names the refit, not the user's fit", {
    w <- character()
    res <- withCallingHandlers(
        Tavrex:::judgeApply(as.list(1:3), function(i) {
            if (i == 2L)
                warning(warningCondition("the fit ended above its start",
                                         class = "tavrex_fit_warning"))
            i
        }, FALSE, "permutation"),
        warning = function(x) {
            w <<- c(w, conditionMessage(x))
            invokeRestart("muffleWarning")
        })
    expect_identical(unlist(res), 1:3)
    expect_identical(w, "permutation 2 of 3: the fit ended above its start")
})
