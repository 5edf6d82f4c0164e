# The registry tests write rows of an older store layout straight into the
# store's database. The test target is made after the service files are read.
cmake_language(DEFER CALL target_link_libraries platform_registry_test PRIVATE SQLite::SQLite3)
