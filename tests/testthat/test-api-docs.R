# What users read about the package: its citation and its news.

test_that("the citation has its year and the method's papers, without warnings", {
    cit <- expect_silent(utils::citation("Tavrex"))
    expect_length(cit, 3L)
    txt <- expect_silent(format(cit, style = "text"))
    expect_false(any(grepl("????", txt, fixed = TRUE)))
    expect_match(txt[1], "(2026)", fixed = TRUE)
    expect_match(txt[1], as.character(utils::packageVersion("Tavrex")), fixed = TRUE)
    expect_match(txt[2], "Denoeux.*(2000).*Pattern Recognition Letters")
    expect_match(txt[3], "Groenen.*(2006).*I-Scal")
    expect_silent(utils::toBibtex(cit))
})

test_that("the news open with the installed version", {
    # R reads NEWS.md with commonmark and xml2
    skip_if_not_installed("commonmark")
    skip_if_not_installed("xml2")
    db <- expect_silent(utils::news(package = "Tavrex"))
    expect_identical(db$Version[1], as.character(utils::packageVersion("Tavrex")))
    expect_true(all(c("0.1.0", "0.2.0") %in% db$Version))
    expect_match(db$Text[db$Version == db$Version[1]], "Stress-1", all = FALSE)
})
