#pragma once

#include <QString>

class TComDrvA;

// What the program says when a request ended as noise (TComDrvA::ReplyNoise): the line never
// went quiet long enough for a reply to end. The same words in the windows and on the command
// line.

// "<port name> noise on the line!!"
QString LineNoiseText(const TComDrvA& port);

// What it means and what to check.
QString LineNoiseDetail(const TComDrvA& port);
