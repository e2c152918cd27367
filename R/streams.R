## Random streams that leave the caller's alone.

## Evaluates expr with the random stream started at seed (generator kinds
## `kinds`, as from RNGkind()), then puts back the stream and kinds that were
## in place. With seed NULL the stream is not set, only kept: whatever expr
## draws (parallel starts draw their streams' seeds) is undone.
withSeed <- function(seed, kinds, expr)
{
    genv <- globalenv()
    had <- exists(".Random.seed", envir = genv, inherits = FALSE)
    old <- if (had) get(".Random.seed", envir = genv, inherits = FALSE)
    oldKinds <- RNGkind()
    on.exit({
        suppressWarnings(RNGkind(oldKinds[1L], oldKinds[2L], oldKinds[3L]))
        if (had) assign(".Random.seed", old, envir = genv)
        else if (exists(".Random.seed", envir = genv, inherits = FALSE))
            rm(".Random.seed", envir = genv)
    })
    if (!is.null(seed))
        suppressWarnings(set.seed(seed, kind = kinds[1L],
                                  normal.kind = kinds[2L],
                                  sample.kind = kinds[3L]))
    expr
}
