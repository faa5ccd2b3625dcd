// The Opus add-on: Opus audio in Ogg and WebM/Matroska files.
#include "addons/codec_addon.h"

KAVRO_CODEC_ADDON("opus", KAVRO_CODEC_OPUS)
