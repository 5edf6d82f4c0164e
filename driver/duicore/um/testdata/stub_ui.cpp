// A settings library of the fax driver that offers none of the entries the
// printer-interface library looks up by name: no page procedures, dialogs,
// device talk or settings routines. Tests attach ZEMRAS_C's code beside it
// to see each step take its path for a missing entry.
extern "C" __attribute__((visibility("default"))) int FaxUiStubVersion() { return 1; }
