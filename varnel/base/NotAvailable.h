// A neighbour whose body is not built yet: its declaration is real and its
// body writes one trace line "<name> NOT AVAILABLE" and gives the failure.
#pragma once

// Writes the line; the failure value given.
int iNotAvailable(const char* name, int failure);
void vNotAvailable(const char* name);
