// The AAC add-on: AAC, including HE-AAC, in ADTS, LATM and MP4/M4A files.
#include "addons/codec_addon.h"

KAVRO_CODEC_ADDON("aac", KAVRO_CODEC_AAC)
