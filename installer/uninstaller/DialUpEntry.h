#pragma once

// Deletes the named entry of the default dial-up phone book; the result is not looked at.
void DeleteDialUpEntry(const char* name);
