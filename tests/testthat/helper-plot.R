## Fixtures and recorders of the plot tests (test-plot-classes.R,
## test-autoplot.R): small fits of every kind, and what a base graphics
## plot drew.

## Exact nested dissimilarities of n objects in p dimensions at K levels
## (sizes growing level by level), fitted quietly.
plotNestedFit <- function(n = 8L, p = 2L, K = 2L, model = "box", seed = 3L)
{
    set.seed(seed)
    X <- matrix(rnorm(n * p), n, p,
                dimnames = list(sprintf("g%02d", seq_len(n)), NULL))
    m <- if (model == "box") n * p else n
    grow <- Reduce(`+`, lapply(seq_len(K), function(k) runif(m, 0.02, 0.1)),
                   accumulate = TRUE)
    d <- lapply(grow, function(s)
        if (model == "box") box_dist(X, matrix(s, n, p)) else sphere_dist(X, s))
    h <- hdiss(lapply(d, `[[`, "lower"), lapply(d, `[[`, "upper"))
    suppressMessages(imds(h, model = model, ndim = p, method = "lbfgs"))
}

## Two sources whose names are not in alphabetical order, so that an order
## of the sources' own shows.
plotSourcesFit <- function()
{
    set.seed(1)
    X <- matrix(rnorm(20), 10, dimnames = list(letters[1:10], NULL))
    H <- matrix(runif(20, 0.05, 0.2), 10)
    src <- list(zeta = box_dist(X, H),
                alpha = box_dist(X %*% diag(c(2, 1)), H %*% diag(c(2, 1))))
    suppressMessages(imds(src))
}

## The calls a base graphics plot made on its (last) page, each as
## list(name, args), with the plot's value; drawn into a null device.
plotCalls <- function(expr)
{
    grDevices::pdf(NULL)
    grDevices::dev.control("enable")
    on.exit(grDevices::dev.off())
    value <- withVisible(expr)
    dl <- grDevices::recordPlot()[[1]]
    calls <- lapply(dl, function(e) list(name = e[[2]][[1]]$name,
                                         args = as.list(e[[2]])[-1L]))
    structure(calls, value = value)
}

## The strings a plot wrote (titles, axis names, legends, labels).
plotStrings <- function(calls)
{
    drawn <- Filter(function(e) e$name %in% c("C_text", "C_mtext", "C_title"),
                    calls)
    unname(unlist(lapply(drawn, function(e) Filter(is.character, e$args))))
}

## The arguments of every call of one kind (e.g. "C_rect", "C_polygon").
plotArgs <- function(calls, name)
    lapply(Filter(function(e) e$name == name, calls), `[[`, "args")

## A fit on landmarks of n objects of a generated interval table (five
## interval variables near a plane, as in bench/landmarks_tables.R): half of them
## landmarks, the others placed against them.
plotLandmarkFit <- function(n = 60L, ndim = 2L, model = "box", seed = 1L)
{
    set.seed(seed)
    q <- 5L
    ctr <- matrix(rnorm(2 * n), n, 2) %*% matrix(rnorm(2 * q), 2, q) +
        matrix(rnorm(n * q, sd = 0.3), n, q)
    hw <- matrix(runif(n * q, 0.05, 0.5), n, q)
    tab <- cbind(ctr - hw, ctr + hw)
    colnames(tab) <- c(paste0("v", seq_len(q), "_lo"), paste0("v", seq_len(q), "_hi"))
    rownames(tab) <- paste0("o", seq_len(n))
    d <- suppressMessages(idiss(tab))
    suppressMessages(imds(d, ndim = ndim, model = model, landmarks = TRUE))
}
