// The ALAC add-on: Apple Lossless audio in M4A files.
#include "addons/codec_addon.h"

KAVRO_CODEC_ADDON("alac", KAVRO_CODEC_ALAC)
