# The audio library's tests. Each test case runs in a process of its own (the
# library is initialised once per process): on the "no sound" device with
# every add-on, on the core alone, on SDL's disk output, and ending the
# process while a stream plays.
set(KAVRO_AUDIOLIB_TEST_DEFS KAVRO_SOUND_LIB_DIR="${KAVRO_SOUND_LIB_DIR}")

function(kavro_audiolib_test target)
    cmake_parse_arguments(ARG "" "" "SOURCES;PROPERTIES" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE kavro_audiolib kavro_test_support nlohmann_json::nlohmann_json
                          GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE ${KAVRO_AUDIOLIB_TEST_DEFS})
    add_dependencies(${target} kavro_audiolib_all)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 30 TEST_PREFIX "${target}."
        PROPERTIES FIXTURES_REQUIRED audio_fixtures TIMEOUT 60 ${ARG_PROPERTIES})
endfunction()

# Add-on files that the core refuses.
foreach(fake NO_ENTRY OLD_VERSION SHORT_TABLE)
    string(TOLOWER ${fake} fake_name)
    add_library(kavro_fake_addon_${fake_name} MODULE ${CMAKE_CURRENT_LIST_DIR}/audiolib_fake_addon.cpp)
    target_include_directories(kavro_fake_addon_${fake_name} PRIVATE ${CMAKE_SOURCE_DIR}/audiolib)
    target_compile_definitions(kavro_fake_addon_${fake_name} PRIVATE FAKE_${fake})
    set_target_properties(kavro_fake_addon_${fake_name} PROPERTIES
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fake_addons)
    list(APPEND KAVRO_FAKE_ADDONS kavro_fake_addon_${fake_name})
endforeach()

kavro_audiolib_test(audiolib_unit_tests
    SOURCES audiolib_channel.cpp audiolib_open.cpp audiolib_safety.cpp audiolib_threads.cpp audiolib_errors.cpp audiolib_hostile.cpp
    PROPERTIES LABELS unit)
target_compile_definitions(audiolib_unit_tests PRIVATE KAVRO_FAKE_ADDON_DIR="${CMAKE_BINARY_DIR}/fake_addons")
add_dependencies(audiolib_unit_tests ${KAVRO_FAKE_ADDONS})
kavro_audiolib_test(audiolib_core_tests
    SOURCES audiolib_noaddons.cpp
    PROPERTIES LABELS unit ENVIRONMENT SDL_AUDIODRIVER=dummy)
kavro_audiolib_test(audiolib_output_tests
    SOURCES audiolib_output.cpp)

add_executable(audiolib_exit_child audiolib_exit_child.cpp)
target_link_libraries(audiolib_exit_child PRIVATE kavro_audiolib)
kavro_audiolib_test(audiolib_exit_tests
    SOURCES audiolib_exit.cpp)
target_compile_definitions(audiolib_exit_tests PRIVATE KAVRO_EXIT_CHILD="$<TARGET_FILE:audiolib_exit_child>")
add_dependencies(audiolib_exit_tests audiolib_exit_child)
