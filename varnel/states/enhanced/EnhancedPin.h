// What the PIN entry states share: the FIT entry of the card in hand, its PIN
// block type and PIN key, and the camera event of a card or PIN step.
#pragma once

struct tFitRecord;

// The FIT entry that matched the current card.
const tFitRecord& CurrentFitEntry();
// The first hexadecimal digit of the entry's PIN pad parameter (PINPD).
char cFitPinBlockType();
// Loads the entry's PIN key (PEKEY) into the PIN pad as "W02" under "MK1";
// the PIN pad's result (traced when it fails).
int iImportFitPinKey();
// Camera text "###<event>: PAN:<masked card number> mm-dd hh:mm" and the picture point.
void vCameraEvent(const char* event, int picPoint);
