// Which round function the buffer routines run: x86-64 assembly with
// BMI1 where the processor has them, portable C++ elsewhere. Both
// give the same bytes; tests switch between them to check each.
#pragma once

// True when this build and processor can run the assembly round.
bool BmiRoundsAvailable();

// Starts as BmiRoundsAvailable(); set it only to a value that is.
extern bool UseBmiRounds;
