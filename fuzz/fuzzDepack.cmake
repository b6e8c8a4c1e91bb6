# The depacking library's unpacker over arbitrary bytes. (Fuzzing builds give
# every library coverage, so the target links the library itself.)
tarnwick_add_fuzzer(NAME fuzzDepack
                    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzzDepack.cpp
                    LIBS tarnwick_depack
                    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/Depack)
