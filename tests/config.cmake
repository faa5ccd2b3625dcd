# Tests of the preferences store (config/), the identity record and the
# preferences holder (application, globals).

add_executable(config_tests
    ${CMAKE_CURRENT_LIST_DIR}/config_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/config_store.cpp
    ${CMAKE_CURRENT_LIST_DIR}/config_bad_input.cpp
    ${CMAKE_CURRENT_LIST_DIR}/config_atomic_save.cpp
    ${CMAKE_CURRENT_LIST_DIR}/config_save_target.cpp)
target_include_directories(config_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(config_tests PRIVATE kavro_config kavro_test_support GTest::gtest_main)
gtest_discover_tests(config_tests NO_PRETTY_VALUES PROPERTIES LABELS unit DISCOVERY_TIMEOUT 30)

add_executable(prefs_exit_child ${CMAKE_CURRENT_LIST_DIR}/prefs_exit_child.cpp)
target_link_libraries(prefs_exit_child PRIVATE kavro_prefs)

add_executable(prefs_tests
    ${CMAKE_CURRENT_LIST_DIR}/prefs_load.cpp
    ${CMAKE_CURRENT_LIST_DIR}/prefs_exit.cpp)
target_include_directories(prefs_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(prefs_tests PRIVATE kavro_prefs kavro_test_support GTest::gtest_main)
target_compile_definitions(prefs_tests PRIVATE PREFS_EXIT_CHILD="$<TARGET_FILE:prefs_exit_child>")
add_dependencies(prefs_tests prefs_exit_child)
gtest_discover_tests(prefs_tests NO_PRETTY_VALUES PROPERTIES LABELS unit DISCOVERY_TIMEOUT 30)
