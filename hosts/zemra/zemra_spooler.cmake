# The printer, user and job groups share the platform's UTF-8/UTF-16 helpers.
target_include_directories(zemra PRIVATE ${CMAKE_SOURCE_DIR}/platform/src)
zemra_test(zemra_spooler_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/spooler_cli_test.cpp DEPENDS zemra)
