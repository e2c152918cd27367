# Progress through progressr, recorded: the steps as they are signalled,
# and as a user's handler sees them.

# The progression conditions signalled while expr runs, with progressr
# enabled: list(value, events), an event "initiate <steps>", "update
# <message>" or "finish".
signalled <- function(expr)
{
    withr::local_options(list(progressr.enable = TRUE))
    events <- character(0)
    value <- withCallingHandlers(expr, progression = function(p)
        events <<- c(events, switch(p$type,
                                    initiate = paste("initiate", p$steps),
                                    update = paste("update",
                                                   conditionMessage(p)),
                                    p$type)))
    list(value = value, events = events)
}

# The updates a handler given to progressr::with_progress() reports while
# expr runs: list(value, updates), an update "<step>/<steps> <message>".
with_steps <- function(expr)
{
    ## before the handler: progressr reads the option when it makes one
    withr::local_options(list(progressr.enable = TRUE))
    updates <- character(0)
    record <- progressr::handler_callback(function(type, step, max_steps,
                                                   message, ...)
        if (type == "update")
            updates <<- c(updates, sprintf("%d/%d %s", step, max_steps,
                                           message)))
    value <- progressr::with_progress(expr, handlers = record, enable = TRUE)
    list(value = value, updates = updates)
}

# The events of a loop of k pieces called `what`, numbered in order.
steps_in_order <- function(k, what)
    c(paste("initiate", k), sprintf("update %s %d of %d", what, seq_len(k), k),
      "finish")
