# The sample decoder over any storage code, length and bytes.
# The sources under test are built into the target so that libFuzzer sees their coverage.
tarnwick_add_fuzzer(NAME fuzzDecode SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzzDecode.cpp
                    ${PROJECT_SOURCE_DIR}/samples/decodeSample.cpp ${PROJECT_SOURCE_DIR}/samples/itDecompress.cpp
                    LIBS tarnwick_core
                    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/Decode)
