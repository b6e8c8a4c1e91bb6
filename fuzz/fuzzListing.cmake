# The ripper's listing and the decoding of what it lists, over arbitrary
# bytes, from the scan target's seeds.
tarnwick_add_fuzzer(NAME fuzzListing SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzzListing.cpp
                    LIBS tarnwick_core
                    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/Scan
                    DICT ${CMAKE_CURRENT_LIST_DIR}/modules.dict)
