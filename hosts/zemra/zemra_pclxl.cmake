# zemra pclxl: the PCL XL reader of the test tree.
target_link_libraries(zemra PRIVATE pclxl_reader)
