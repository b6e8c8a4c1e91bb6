# IT decompression, fast reader against the bitwise one.
# The sources under test are built into the target so that libFuzzer sees their coverage.
tarnwick_add_fuzzer(NAME fuzzItDecompress SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzzItDecompress.cpp
                    ${PROJECT_SOURCE_DIR}/samples/itDecompress.cpp
                    LIBS tarnwick_core
                    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/ItDecompress)
