// Sanitized builds only. The leak check at exit reports what the toolkit's libraries keep
// for the whole run and never free (font configuration, the JavaScript engine's tables);
// they are not the shell's to free. Leaks with any other origin are still reported.
// The runtime looks the hook up by this reserved name.
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreserved-identifier"
#endif
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-6.0.so\n";
}
#ifdef __clang__
#pragma clang diagnostic pop
#endif
