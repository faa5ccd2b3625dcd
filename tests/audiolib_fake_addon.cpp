// Add-on files that the core must refuse, one per build of this file:
// FAKE_NO_ENTRY has no entry point, FAKE_OLD_VERSION answers with a table of
// the interface's first version, FAKE_SHORT_TABLE with a table shorter than
// the core's.
#include "addon.h"

#ifndef FAKE_NO_ENTRY
namespace {
constexpr uint32_t codecs[] = {KAVRO_CODEC_FLAC};
#ifdef FAKE_OLD_VERSION
constexpr kavro_addon table = {1, sizeof(kavro_addon), "old", codecs, 1, nullptr};
#else
constexpr kavro_addon table = {KAVRO_ADDON_VERSION, sizeof(kavro_addon) - sizeof(void*), "short", codecs, 1,
                               nullptr};
#endif
}  // namespace

extern "C" __attribute__((visibility("default"))) const kavro_addon* kavro_audiolib_addon(void) { return &table; }
#else
extern "C" __attribute__((visibility("default"))) int kavro_some_other_library(void) { return 1; }
#endif
