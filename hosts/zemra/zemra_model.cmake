# zemra model: reads the model data files through the package's reader.
target_link_libraries(zemra PRIVATE zemra_common wrbc_textform)
add_dependencies(zemra zemra_data)
zemra_test(zemra_model_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/model_test.cpp DEPENDS zemra wrbc zemra_data)
