## An interval table of n objects and 3 variables, kept by idiss(): lower
## bounds standard normal, widths uniform on [0.1, 0.8], drawn after
## set.seed(seed) (the caller's stream is left where these draws end).
randomIntervals <- function(n, seed)
{
    set.seed(seed)
    lo <- matrix(rnorm(3 * n), n, 3)
    hi <- lo + matrix(runif(3 * n, 0.1, 0.8), n, 3)
    suppressMessages(idiss(lo, hi))
}
