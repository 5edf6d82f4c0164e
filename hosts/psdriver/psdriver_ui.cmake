# The UI side: the driver's configuration file in the package folder, where
# the spooler finds it through the driver record.
zemra_deliverable(PSHOSTUI SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui_host.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/ui_sheets.cpp LIBS psdriver_common)
zemra_test(psdriver_ui_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui_host_test.cpp
  LIBS psdriver_common psdriver_render zemra_common
  DEPENDS PSHOSTUI ZEMRAA_C ZEMRAW_C ZEMRAA_U ZEMRAA_G zemra_data)
# For plat::testing::TempStore (store/temp_store.h); Python's configparser
# judges the exported settings files.
target_include_directories(psdriver_ui_test PRIVATE ${CMAKE_SOURCE_DIR}/platform/src)
target_compile_definitions(psdriver_ui_test PRIVATE ZEMRA_PYTHON="${ZEMRA_SYSTEM_PYTHON}")
