/* A DLL named kevra.dll that the diagnostics must refuse before any entry is
 * looked up: built for x86-64, or (with KEVRA_FIXTURE_NEEDS_PART) importing
 * from kevrapart.dll, which exists nowhere. */
#ifdef KEVRA_FIXTURE_NEEDS_PART
__declspec(dllimport) int kevra_part_function(void);
__declspec(dllexport) int kevra_fixture(void) { return kevra_part_function(); }
#else
__declspec(dllexport) int kevra_fixture(void) { return 0; }
#endif
