# zemra ticket: the print-ticket provider's documents, built by its library.
target_link_libraries(zemra PRIVATE zemra_ptprov)
zemra_test(zemra_ticket_cli_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ticket_cli_test.cpp DEPENDS zemra PSHOSTUI ZEMRAA_C ZEMRAA_U ZEMRAX_A zemra_data)
zemra_paths(zemra_ticket_cli_test ZEMRA_PTPROV_TESTDATA "${CMAKE_SOURCE_DIR}/driver/cpsui/ptprov/testdata")
target_compile_definitions(zemra_ticket_cli_test PRIVATE ZEMRA_PYTHON="${ZEMRA_SYSTEM_PYTHON}")
