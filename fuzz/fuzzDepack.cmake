# The depacking library's unpacker over arbitrary bytes. Its source is built
# into the target itself, so that libFuzzer sees its coverage.
tarnwick_add_fuzzer(NAME fuzzDepack
                    SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzzDepack.cpp ${PROJECT_SOURCE_DIR}/depack/depack.cpp
                    LIBS tarnwick_zlib
                    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/Depack)
