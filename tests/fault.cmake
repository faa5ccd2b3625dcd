# Fault tests: long runs and hard ends of the real parts. Not labelled
# "unit", so the sanitizer build leaves them out; each runs in a process of
# its own.

# An endless stream through the audio library for about two minutes while the
# server stalls, slows down and cuts, and an hour of endless streams in four
# formats played as fast as they decode; resident memory is sampled in the
# playing process itself.
add_executable(fault_endless_tests fault_endless_stream.cpp)
target_link_libraries(fault_endless_tests PRIVATE
    kavro_audiolib kavro_test_support nlohmann_json::nlohmann_json GTest::gtest_main)
target_compile_definitions(fault_endless_tests PRIVATE
    KAVRO_SOUND_LIB_DIR="${KAVRO_SOUND_LIB_DIR}" KAVRO_FFMPEG="${KAVRO_FFMPEG}")
add_dependencies(fault_endless_tests kavro_audiolib_all)
gtest_discover_tests(fault_endless_tests DISCOVERY_TIMEOUT 30 TEST_PREFIX "fault."
    PROPERTIES LABELS fault FIXTURES_REQUIRED audio_fixtures TIMEOUT 600)

# The real program killed at random moments of a burst of volume keys: the
# preferences file must always be whole and hold a value of the steps.
add_executable(fault_kill_tests fault_kill.cpp)
target_link_libraries(fault_kill_tests PRIVATE kavro_test_support nlohmann_json::nlohmann_json GTest::gtest_main)
target_compile_definitions(fault_kill_tests PRIVATE KAVRO_BINARY="$<TARGET_FILE:kavro>")
add_dependencies(fault_kill_tests kavro)
gtest_discover_tests(fault_kill_tests DISCOVERY_TIMEOUT 30 TEST_PREFIX "fault."
    PROPERTIES LABELS fault FIXTURES_REQUIRED audio_fixtures RESOURCE_LOCK x11-input TIMEOUT 900)
