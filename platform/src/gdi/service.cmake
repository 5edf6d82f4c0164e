# The GDI test compares glyph outlines with FreeType's own reading of the font,
# so it links FreeType itself (the test target is made after this file runs).
cmake_language(DEFER CALL target_link_libraries platform_gdi_test PRIVATE Freetype::Freetype)
