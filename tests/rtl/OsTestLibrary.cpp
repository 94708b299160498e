// A small shared library for the module tests: code that lives outside the
// test executable.
#if defined(_WIN32)
#define OS_TEST_EXPORT extern "C" __declspec(dllexport)
#else
#define OS_TEST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

OS_TEST_EXPORT int OsTestLibraryAnswer() { return 42; }

// The address of a function of this library, as seen from inside it.
OS_TEST_EXPORT const void* OsTestLibraryCodeAddress() {
  return reinterpret_cast<const void*>(&OsTestLibraryAnswer);
}
