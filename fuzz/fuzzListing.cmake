# The ripper's listing (every format's own tables) over arbitrary bytes.
tarnwick_add_fuzzer(NAME fuzzListing SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzzListing.cpp
                    LIBS tarnwick_core
                    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/Scan
                    DICT ${CMAKE_CURRENT_LIST_DIR}/modules.dict)
