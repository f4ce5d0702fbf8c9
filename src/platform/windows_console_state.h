// What the Windows console and the break share beyond the seams: the
// console's modes as vk found them, and the event that ends a wait for a
// key when a break comes. Handles are the system's HANDLE, as void*.
#pragma once

// Remembers the modes and text attributes of the console's input and
// output handles (either may be null) as they are now, before vk changes
// them; RestoreConsoleModes puts them back.
void KeepConsoleModes(void* input, void* output);

// Puts the remembered modes and attributes back and forgets them; safe
// from any thread and from a crash's handler, and again after it ran.
void RestoreConsoleModes();

// Signalled by the break's handler; a key read waits on it beside the
// console's input. Null until the break is hooked.
void* BreakWakeEvent();
