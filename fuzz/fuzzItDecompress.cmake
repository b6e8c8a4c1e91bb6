# IT decompression, fast reader against the bitwise one, inside one block.
tarnwick_add_fuzzer(NAME fuzzItDecompress SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzzItDecompress.cpp LIBS tarnwick_reference tarnwick_core
                    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/ItDecompress)
