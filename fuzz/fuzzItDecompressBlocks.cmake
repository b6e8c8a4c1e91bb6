# IT decompression across block boundaries: the fuzzItDecompress target with
# room for one 8-bit and two 16-bit block boundaries (slower per input than
# fuzzItDecompress, which stays inside one block).
tarnwick_add_fuzzer(NAME fuzzItDecompressBlocks SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzzItDecompress.cpp LIBS tarnwick_reference tarnwick_core
                    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/ItDecompress)
# 36864 points: one 8-bit block and 4096 points more.
target_compile_definitions(fuzzItDecompressBlocks PRIVATE TARNWICK_FUZZ_MAXIMUM_POINTS=36864)
