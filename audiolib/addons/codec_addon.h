// An add-on that makes codecs that the core's demuxers meet playable: its
// table and the entry point that the core calls. Each such add-on's file is
// one use of the macro, with the codecs' names from addon.h.
#pragma once

#include "addon.h"

#define KAVRO_CODEC_ADDON(addon_name, ...)                                                           \
    namespace {                                                                                      \
    constexpr uint32_t codecs[] = {__VA_ARGS__};                                                     \
    constexpr kavro_addon table = {KAVRO_ADDON_VERSION, sizeof(kavro_addon), addon_name, codecs,     \
                                   sizeof codecs / sizeof *codecs, nullptr};                         \
    }                                                                                                \
    extern "C" __attribute__((visibility("default"))) const kavro_addon* kavro_audiolib_addon(void) { \
        return &table;                                                                               \
    }
