# The audio kit and the player, tested against a recording stand-in of the
# audio library and against the real one.

# The stand-in library and its add-ons, laid out as the audio kit expects.
set(KAVRO_STANDIN_DIR ${CMAKE_BINARY_DIR}/standin/${KAVRO_SOUND_LIB_SUBDIR})
add_library(kavro_standin SHARED ${CMAKE_CURRENT_LIST_DIR}/standin/standin.cpp)
target_include_directories(kavro_standin PRIVATE ${CMAKE_SOURCE_DIR})
set_target_properties(kavro_standin PROPERTIES
    OUTPUT_NAME bass
    LIBRARY_OUTPUT_DIRECTORY ${KAVRO_STANDIN_DIR}
    CXX_VISIBILITY_PRESET hidden)
foreach(addon bassopus bass_aac bass_alac bassflac bassmidi)
    add_library(kavro_standin_${addon} SHARED ${CMAKE_CURRENT_LIST_DIR}/standin/addon.cpp)
    set_target_properties(kavro_standin_${addon} PROPERTIES
        OUTPUT_NAME ${addon}
        LIBRARY_OUTPUT_DIRECTORY ${KAVRO_STANDIN_DIR})
    list(APPEND KAVRO_STANDIN_ADDONS kavro_standin_${addon})
endforeach()
# An add-on with an unresolved function, beside them under a name of its own.
add_library(kavro_standin_unresolved SHARED ${CMAKE_CURRENT_LIST_DIR}/standin/addon_unresolved.cpp)
set_target_properties(kavro_standin_unresolved PROPERTIES
    OUTPUT_NAME unresolved_addon
    LIBRARY_OUTPUT_DIRECTORY ${KAVRO_STANDIN_DIR})
target_link_options(kavro_standin_unresolved PRIVATE -Wl,--allow-shlib-undefined -Wl,-z,undefs)
add_custom_target(kavro_standin_all DEPENDS kavro_standin ${KAVRO_STANDIN_ADDONS} kavro_standin_unresolved)

# A stand-in that lacks one of the calls.
set(KAVRO_STANDIN_INCOMPLETE_DIR ${CMAKE_BINARY_DIR}/standin-incomplete/${KAVRO_SOUND_LIB_SUBDIR})
add_library(kavro_standin_incomplete SHARED ${CMAKE_CURRENT_LIST_DIR}/standin/standin.cpp)
target_include_directories(kavro_standin_incomplete PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(kavro_standin_incomplete PRIVATE STANDIN_WITHOUT_ERROR_CODE)
set_target_properties(kavro_standin_incomplete PROPERTIES
    OUTPUT_NAME bass
    LIBRARY_OUTPUT_DIRECTORY ${KAVRO_STANDIN_INCOMPLETE_DIR}
    CXX_VISIBILITY_PRESET hidden)

set(KAVRO_PLAYER_DEFINITIONS
    KAVRO_STANDIN_DIR="${KAVRO_STANDIN_DIR}"
    KAVRO_STANDIN_INCOMPLETE_DIR="${KAVRO_STANDIN_INCOMPLETE_DIR}")

# Error texts and the wide-character text of addresses.
add_executable(player_errors_test
    ${CMAKE_CURRENT_LIST_DIR}/player_errors.cpp
    ${CMAKE_CURRENT_LIST_DIR}/player_wide_text.cpp)
target_link_libraries(player_errors_test PRIVATE kavro_audio GTest::gtest_main)
gtest_discover_tests(player_errors_test TEST_PREFIX "player." PROPERTIES LABELS unit)

# Loading the library files.
add_executable(player_load_test ${CMAKE_CURRENT_LIST_DIR}/player_load.cpp)
target_link_libraries(player_load_test PRIVATE kavro_audio kavro_test_support GTest::gtest_main ${CMAKE_DL_LIBS})
target_compile_definitions(player_load_test PRIVATE ${KAVRO_PLAYER_DEFINITIONS})
add_dependencies(player_load_test kavro_standin_all kavro_standin_incomplete)
gtest_discover_tests(player_load_test TEST_PREFIX "player." PROPERTIES LABELS unit)

# The unit sound's player against the stand-in.
# (The unit's initialisation has an executable of its own: it is about the
# first load of the library in a process.)
foreach(name standin init)
    add_executable(player_${name}_test ${CMAKE_CURRENT_LIST_DIR}/player_${name}.cpp)
    target_link_libraries(player_${name}_test PRIVATE kavro_sound GTest::gtest_main ${CMAKE_DL_LIBS})
    target_compile_definitions(player_${name}_test PRIVATE ${KAVRO_PLAYER_DEFINITIONS})
    add_dependencies(player_${name}_test kavro_standin_all)
    gtest_discover_tests(player_${name}_test TEST_PREFIX "player." PROPERTIES LABELS unit)
endforeach()

# The player on the real audio library, with the local test server.
add_executable(player_real_test ${CMAKE_CURRENT_LIST_DIR}/player_real.cpp)
target_link_libraries(player_real_test PRIVATE kavro_sound kavro_test_support GTest::gtest_main)
add_dependencies(player_real_test kavro_audiolib_all)
gtest_discover_tests(player_real_test TEST_PREFIX "player." PROPERTIES LABELS integration TIMEOUT 120)

# The unit's initialisation on the real library (one per process).
add_executable(player_real_init_test ${CMAKE_CURRENT_LIST_DIR}/player_real_init.cpp)
target_link_libraries(player_real_init_test PRIVATE kavro_sound kavro_test_support GTest::gtest_main)
add_dependencies(player_real_init_test kavro_audiolib_all)
gtest_discover_tests(player_real_init_test TEST_PREFIX "player."
    PROPERTIES LABELS integration TIMEOUT 120 FIXTURES_REQUIRED audio_fixtures)
