# The window and its dialogs. The window tests bring the toolkit up on the
# display (they run under Xvfb); the arithmetic of the volume steps needs none.

# A window test that waits on a key the X server never delivered fails after
# this many seconds instead of holding the whole run.
set(KAVRO_GUI_TIMEOUT 120)

add_executable(gui_volume_math_test ${CMAKE_CURRENT_LIST_DIR}/gui_volume_math.cpp)
target_link_libraries(gui_volume_math_test PRIVATE kavro_gui GTest::gtest_main)
gtest_discover_tests(gui_volume_math_test TEST_PREFIX "gui." PROPERTIES LABELS unit)

add_executable(gui_text_test ${CMAKE_CURRENT_LIST_DIR}/gui_text.cpp)
target_link_libraries(gui_text_test PRIVATE kavro_gui GTest::gtest_main)
gtest_discover_tests(gui_text_test TEST_PREFIX "gui." PROPERTIES LABELS unit)

add_executable(gui_title_test ${CMAKE_CURRENT_LIST_DIR}/gui_title.cpp)
target_link_libraries(gui_title_test PRIVATE kavro_gui GTest::gtest_main)
gtest_discover_tests(gui_title_test TEST_PREFIX "gui." PROPERTIES LABELS unit)

# The window tests share a main that starts the toolkit.
add_library(kavro_gui_test_main STATIC ${CMAKE_CURRENT_LIST_DIR}/gui_test_main.cpp)
target_link_libraries(kavro_gui_test_main PUBLIC kavro_gui kavro_test_support GTest::gtest)

add_executable(gui_window_test ${CMAKE_CURRENT_LIST_DIR}/gui_window.cpp)
target_link_libraries(gui_window_test PRIVATE kavro_gui_test_main)
if(TARGET PkgConfig::KAVRO_GTK3)
    target_link_libraries(gui_window_test PRIVATE PkgConfig::KAVRO_GTK3)
endif()
gtest_discover_tests(gui_window_test TEST_PREFIX "gui." PROPERTIES TIMEOUT ${KAVRO_GUI_TIMEOUT})

# The volume commands against the real preferences store, with the recording
# stand-in audio library for the stream.
set(KAVRO_GUI_STANDIN_DIR ${CMAKE_BINARY_DIR}/standin/${KAVRO_SOUND_LIB_SUBDIR})
add_executable(gui_volume_test ${CMAKE_CURRENT_LIST_DIR}/gui_volume.cpp)
target_link_libraries(gui_volume_test PRIVATE kavro_gui_test_main ${CMAKE_DL_LIBS})
target_compile_definitions(gui_volume_test PRIVATE KAVRO_STANDIN_DIR="${KAVRO_GUI_STANDIN_DIR}")
add_dependencies(gui_volume_test kavro_standin_all)
gtest_discover_tests(gui_volume_test TEST_PREFIX "gui." PROPERTIES TIMEOUT ${KAVRO_GUI_TIMEOUT})

# Real key presses through the X server reach each command once.
add_executable(gui_keys_test ${CMAKE_CURRENT_LIST_DIR}/gui_keys.cpp)
target_link_libraries(gui_keys_test PRIVATE kavro_gui_test_main ${CMAKE_DL_LIBS})
target_compile_definitions(gui_keys_test PRIVATE KAVRO_STANDIN_DIR="${KAVRO_GUI_STANDIN_DIR}")
add_dependencies(gui_keys_test kavro_standin_all)
gtest_discover_tests(gui_keys_test TEST_PREFIX "gui." PROPERTIES RESOURCE_LOCK x11-input TIMEOUT ${KAVRO_GUI_TIMEOUT})

# The dialog helpers through the modal-dialog test hooks ...
add_executable(gui_dialogs_test ${CMAKE_CURRENT_LIST_DIR}/gui_dialogs.cpp)
target_link_libraries(gui_dialogs_test PRIVATE kavro_gui_test_main)
# A shown parent window could take the pointer from the tests that type.
gtest_discover_tests(gui_dialogs_test TEST_PREFIX "gui." PROPERTIES RESOURCE_LOCK x11-input TIMEOUT ${KAVRO_GUI_TIMEOUT})

# ... and really shown, closed with keys.
add_executable(gui_dialogs_shown_test ${CMAKE_CURRENT_LIST_DIR}/gui_dialogs_shown.cpp)
target_link_libraries(gui_dialogs_shown_test PRIVATE kavro_gui_test_main)
gtest_discover_tests(gui_dialogs_shown_test TEST_PREFIX "gui." PROPERTIES RESOURCE_LOCK x11-input TIMEOUT ${KAVRO_GUI_TIMEOUT})

# Closing the window, in a child process of its own.
add_executable(gui_close_child ${CMAKE_CURRENT_LIST_DIR}/gui_close_child.cpp)
target_link_libraries(gui_close_child PRIVATE kavro_gui ${CMAKE_DL_LIBS})
target_compile_definitions(gui_close_child PRIVATE KAVRO_STANDIN_DIR="${KAVRO_GUI_STANDIN_DIR}")
add_dependencies(gui_close_child kavro_standin_all)

add_executable(gui_close_test ${CMAKE_CURRENT_LIST_DIR}/gui_close.cpp)
target_link_libraries(gui_close_test PRIVATE kavro_test_support kavro_gui GTest::gtest_main)
target_compile_definitions(gui_close_test PRIVATE KAVRO_GUI_CLOSE_CHILD="$<TARGET_FILE:gui_close_child>")
add_dependencies(gui_close_test gui_close_child)
gtest_discover_tests(gui_close_test TEST_PREFIX "gui." PROPERTIES RESOURCE_LOCK x11-input TIMEOUT ${KAVRO_GUI_TIMEOUT})
