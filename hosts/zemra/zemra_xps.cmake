# zemra xps: the XPS pipeline host.
target_link_libraries(zemra PRIVATE xpspipeline)
