// The sample representation a patch header means by bits per sample and a
// compression code, among those the format can export.
#pragma once

int VORAL_samplerepfrombits(int format, int bits, int compression);
