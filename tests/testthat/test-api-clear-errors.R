# Inputs of several sources, nested levels and the judging tools that once
# failed with an error that did not say what was wrong: each now names the
# argument, the object or the variable.

test_that("unclear inputs of sources, levels and judging tools get errors that name them", {
    set.seed(1)
    X <- matrix(rnorm(12), 6, dimnames = list(paste0("o", 1:6), NULL))
    d <- box_dist(X, matrix(runif(12, 0.05, 0.2), 6))
    h <- hdiss(list(d$lower, d$lower * 0.5), list(d$upper, d$upper * 2))
    # o1 known only with o2: leaving o2 out cuts o1 off
    L <- d$lower
    U <- d$upper
    L[1, 3:6] <- L[3:6, 1] <- U[1, 3:6] <- U[3:6, 1] <- NA
    cut <- suppressMessages(imds(L, U, method = "lbfgs"))
    cutsrc <- suppressMessages(imds(list(a = list(lower = L, upper = U),
                                         b = list(lower = L, upper = U))))
    fit <- suppressMessages(imds(d, method = "lbfgs"))
    oils_fit <- suppressMessages(imds(idiss(oils)))
    # a factor of numbers among the bounds, read with an ID column (which
    # makes the reader skip columns that are not numbers) or without
    nd <- oils[1:2, ]
    nd$gravity_hi <- factor(nd$gravity_hi)
    ndid <- data.frame(oil = c("x", "y"), nd, row.names = NULL)
    tiny <- hdiss(list(d$lower * 1e-170, d$lower * 0.5e-170),
                  list(d$upper * 1e-170, d$upper * 2e-170))
    cases <- list(
        list(quote(predict(oils_fit, newdata = ndid)),
             "'newdata' has the bound column(s) 'gravity_hi' of variable(s) 'gravity' as factor, not numbers"),
        list(quote(predict(oils_fit, newdata = nd)),
             "'newdata' must have numeric columns only (not 'gravity_hi')"),
        list(quote(imds(tiny)),
             "'lower' has dissimilarities whose squares underflow (root mean square 2.19e-170 over the levels): multiply them by a constant"),
        list(quote(imds(list(a = lapply(d, `*`, 1e-170),
                             b = lapply(d, `*`, 2e-170)))),
             "'lower' has dissimilarities whose squares underflow (root mean square"),
        list(quote(imds(list(a = lapply(d, `*`, 1e160),
                             b = lapply(d, `*`, 2e160)))),
             "'lower' has dissimilarities whose squares overflow (root mean square"),
        list(quote(imds(list(lower = d$lower))),
             "'lower' is a list with an element 'lower' but none named 'upper'"),
        list(quote(imds(list(upper = d$upper))),
             "'lower' is a list with an element 'upper' but none named 'lower'"),
        list(quote(imds(list(a = h, b = h))),
             "is an \"hdiss\" object of nested levels (source 'a'): several sources of nested levels are not supported"),
        list(quote(imds_jackknife(cut)),
             "'fit' cannot be jackknifed: without object 'o2' the other objects fall into 2 groups"),
        list(quote(imds_jackknife(cutsrc)),
             "'fit' cannot be jackknifed: without object 'o2' the other objects fall into 2 groups"),
        list(quote(imds_randomstress(5, nrep = 2, sources = 3)),
             "'...' has 'sources', which is not an argument of imds()"),
        list(quote(imds_permtest(fit, nrep = 2, nstarts = 3)),
             "'...' has 'nstarts', which is not an argument of imds()"),
        list(quote(imds(list(a = d, b = d), weights = c(1, 0))),
             "'weights' gives source 'b' weight 0, which leaves its own weights undetermined"),
        list(quote(imds(list(a = d, b = d), weights = c(1, 2, 3))),
             "'weights' given as source weights must be 2 non-negative finite numbers"))
    for (cs in cases)
        expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE,
                     label = deparse(cs[[1]]))
})
