## Reads the valgrind logs of R sessions and reports the errors and the
## definitely lost blocks whose stack passes through the package: a frame in
## either of its libraries, Tavrex.so or TavrexEngine.so (also a frame with
## no file and line, "??? (in .../TavrexEngine.so)"), or in one of the
## package's source files (the installed libraries carry debugging
## information, so their frames show file:line).
## Usage: Rscript valgrind_errors.R SRC_DIR LOG...
## Prints one block per such error and a closing line
##   valgrind: N package errors (of M in total), B bytes definitely lost in K package blocks
## and exits with status 1 when N or K is not zero.
args <- commandArgs(trailingOnly = TRUE)
sources <- basename(list.files(args[1], "\\.(cpp|h)$", recursive = TRUE))
ours <- paste0("\\bTavrex(Engine)?\\.so\\b|\\((",
               paste(gsub(".", "\\.", sources, fixed = TRUE), collapse = "|"),
               "):[0-9]+\\)")

## one paragraph per error: the lines of a log between blank ones
paragraphs <- function(file) {
    body <- sub("^==[0-9]+== ?", "", readLines(file, warn = FALSE))
    blank <- body == ""
    block <- cumsum(blank)
    split(body[!blank], block[!blank])
}
paras <- unlist(lapply(args[-1], paragraphs), recursive = FALSE)
kind <- "^(Invalid |Conditional jump|Use of uninitialised|Syscall param|Mismatched|Source and destination|Argument|.*definitely lost in loss record)"
errs <- Filter(function(p) grepl(kind, p[1]), paras)
leak <- vapply(errs, function(p) grepl("definitely lost", p[1]), logical(1))
mine <- vapply(errs, function(p) any(grepl(ours, p)), logical(1))

for (p in errs[mine]) cat(p, "", sep = "\n")
bytes <- sum(as.numeric(sub("^([0-9,]+) .*", "\\1",
                            gsub(",", "", vapply(errs[mine & leak], `[`, "", 1)))))
cat(sprintf("valgrind: %d package errors (of %d in total), %.0f bytes definitely lost in %d package blocks\n",
            sum(mine & !leak), sum(!leak), bytes, sum(mine & leak)))
quit(status = if (any(mine)) 1L else 0L)
