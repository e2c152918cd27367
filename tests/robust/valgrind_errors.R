## Reads a valgrind log of an R session and reports the errors and the
## definitely lost blocks whose stack passes through the package: a frame in
## Tavrex.so, or in one of the package's source files (the installed library
## carries debugging information, so its frames show file:line).
## Usage: Rscript valgrind_errors.R LOG SRC_DIR
## Prints one block per such error and a closing line
##   valgrind: N package errors (of M in total), B bytes definitely lost in K package blocks
## and exits with status 1 when N or K is not zero.
args <- commandArgs(trailingOnly = TRUE)
log <- readLines(args[1], warn = FALSE)
sources <- basename(list.files(args[2], "\\.(cpp|h)$", recursive = TRUE))
ours <- paste0("Tavrex\\.so|\\((", paste(gsub(".", "\\.", sources, fixed = TRUE),
                                        collapse = "|"), "):[0-9]+\\)")

body <- sub("^==[0-9]+== ?", "", log)
blank <- body == ""
block <- cumsum(blank)
paras <- split(body[!blank], block[!blank])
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
