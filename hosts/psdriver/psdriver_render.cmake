# The render side: runs a job through the rendering plug-in, its page
# content from Ghostscript.
add_library(psdriver_render STATIC ${CMAKE_CURRENT_SOURCE_DIR}/render_host.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/render_prolog.cpp)
target_include_directories(psdriver_render PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(psdriver_render PUBLIC platform zemra_common)
add_dependencies(psdriver_render zemra_common_generated)
zemra_warnings(psdriver_render)

zemra_test(psdriver_render_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/render_host_test.cpp
  LIBS psdriver_render zemra_common
  DEPENDS ZEMRAA_G ZEMRAA_U zemra_data)
