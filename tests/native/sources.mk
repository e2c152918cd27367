# The native sources of the programs built outside R: the native tests
# (tests/native), the fuzz targets (tests/native/fuzz) and the robustness
# programs (tests/robust). Each Makefile sets SRC to the package's src/ and
# includes this file, so that a file added to the library or to the engine
# is built by all of them.
#
# The engine's R layer (its .Call entries, which need R) is its files named
# *_call.cpp; everything else in src/engine is the R-free core. The rule is
# held by check-sources, which fails when a file of the core includes R's
# headers or when src/Makevars and the files of src/engine disagree.
LIB_SRCS := $(wildcard $(SRC)/*.cpp $(SRC)/host/*.cpp $(SRC)/sphere/*.cpp \
  $(SRC)/box/*.cpp) $(filter-out %_call.cpp,$(wildcard $(SRC)/engine/*.cpp))
