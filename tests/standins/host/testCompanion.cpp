// A library that the test plug-in imports: found only when the plug-in's own
// folder is searched, as the sound library beside a real plug-in is.
extern "C" __declspec(dllexport) int companionValue() { return 42; }
