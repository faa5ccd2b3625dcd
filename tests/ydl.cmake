# Media-page resolution: reading the information record, and youtube-dl
# (the real yt-dlp, or a stand-in module made by the test) in its helper.
add_executable(ydl_tests
    ${CMAKE_CURRENT_LIST_DIR}/ydl_read_info.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ydl_helper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ydl_resolve.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ydl_cache_file.cpp
)
target_link_libraries(ydl_tests PRIVATE kavro_sound kavro_youtube_dl kavro_test_support GTest::gtest_main)
gtest_discover_tests(ydl_tests
    TEST_PREFIX ydl.
    PROPERTIES LABELS unit FIXTURES_REQUIRED audio_fixtures TIMEOUT 120
               ENVIRONMENT XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/test-cache
    DISCOVERY_TIMEOUT 30)

# The helper's cache of compiled regular expressions, under the Python that
# runs Debian's yt-dlp. On a Python the cache does not serve, its tests skip
# with the reason, which ctest then reports as a skip.
find_program(KAVRO_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
add_test(NAME ydl.PatternCache
    COMMAND ${KAVRO_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/ydl_pattern_cache_test.py
            ${CMAKE_SOURCE_DIR}/youtube_dl -v)
set_tests_properties(ydl.PatternCache PROPERTIES LABELS unit TIMEOUT 60
    SKIP_REGULAR_EXPRESSION "skipped 'the pattern cache serves")

# youtube-dl's order of formats, which the helper gives yt-dlp's records.
add_test(NAME ydl.FormatOrder
    COMMAND ${KAVRO_SYSTEM_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/ydl_format_order_test.py
            ${CMAKE_SOURCE_DIR}/youtube_dl)
set_tests_properties(ydl.FormatOrder PROPERTIES LABELS unit TIMEOUT 60)
