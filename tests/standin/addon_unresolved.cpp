// A stand-in add-on that calls a function no library defines: it opens when
// symbols are resolved lazily, and fails when they are resolved at once.
extern "C" int kavro_standin_missing_function(void);

extern "C" __attribute__((visibility("default"))) int standin_addon(void) {
    return kavro_standin_missing_function();
}
