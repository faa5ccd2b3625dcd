// The FLAC add-on: FLAC audio, native and in Ogg.
#include "addons/codec_addon.h"

KAVRO_CODEC_ADDON("flac", KAVRO_CODEC_FLAC)
