# The GDI test compares glyph outlines with FreeType's own reading of the font,
# so it links FreeType itself (the test target is made after this file runs).
cmake_language(DEFER CALL target_link_libraries platform_gdi_test PRIVATE Freetype::Freetype)

# The image tests load bitmaps and icons from a resource library compiled from
# testdata/images.rc (built beside the other test libraries, not into the package).
set(gdi_images_src ${CMAKE_CURRENT_BINARY_DIR}/gdi_test_images.cpp)
set(gdi_images_dir ${CMAKE_CURRENT_SOURCE_DIR}/src/gdi/testdata)
add_custom_command(OUTPUT ${gdi_images_src}
  COMMAND rescomp ${gdi_images_dir}/images.rc -o ${gdi_images_src}
  DEPENDS rescomp ${gdi_images_dir}/images.rc ${gdi_images_dir}/colors.bmp ${gdi_images_dir}/mono.bmp
          ${gdi_images_dir}/masked.ico ${gdi_images_dir}/alpha.ico
  VERBATIM)
add_library(gdi_test_images SHARED ${gdi_images_src})
set_target_properties(gdi_test_images PROPERTIES PREFIX "" SUFFIX ".DLL" OUTPUT_NAME GDIIMG
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib CXX_VISIBILITY_PRESET hidden)
cmake_language(DEFER CALL add_dependencies platform_gdi_test gdi_test_images)
cmake_language(DEFER CALL zemra_paths platform_gdi_test GDI_TEST_IMAGES "${CMAKE_BINARY_DIR}/lib/GDIIMG.DLL")
cmake_language(DEFER CALL zemra_paths platform_gdi_test GDI_TESTDATA "${gdi_images_dir}")
