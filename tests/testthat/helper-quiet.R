## Quiet fixtures: the package's messages, where a test does not check
## them, silenced by their kind.

## The oils' dissimilarities, quietly: idiss() says how it paired the
## columns by their names (test-api-idiss.R checks that message); the
## other tests need only the result.
oils_idiss <- function() suppressMessages(idiss(oils))

## A fit without the default strategy's remark that its best was reached
## once (test-api-search.R checks when it is made); other messages pass.
quiet_fit <- function(expr)
    suppressMessages(expr, classes = "tavrex_confidence_message")
