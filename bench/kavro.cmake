# The whole-program benchmark (run.sh): the memory baseline, the
# media-page resolution command and the youtube-dl lookup at start.
find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
add_executable(bare_frame ${CMAKE_CURRENT_LIST_DIR}/bare_frame.cpp)
target_include_directories(bare_frame SYSTEM PRIVATE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(bare_frame PRIVATE ${wxWidgets_DEFINITIONS})
target_compile_options(bare_frame PRIVATE ${wxWidgets_CXX_FLAGS})
target_link_libraries(bare_frame PRIVATE ${wxWidgets_LIBRARIES})

add_executable(ydl_resolve ${CMAKE_CURRENT_LIST_DIR}/ydl_resolve.cpp)
target_link_libraries(ydl_resolve PRIVATE kavro_sound)

# What looking youtube-dl up adds to start-up.
add_executable(ydl_lookup ${CMAKE_CURRENT_LIST_DIR}/ydl_lookup.cpp)
target_link_libraries(ydl_lookup PRIVATE kavro_youtube_dl)
