// The deliverable's exports live in the plug-in's core library (plugin.cpp,
// render_pdev.cpp, render_escape.cpp); this unit only gives the shared
// object a source of its own.
