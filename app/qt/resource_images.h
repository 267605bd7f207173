#pragma once
// Pictures the program carries: its bitmaps and its icon.
#include <QIcon>
#include <QImage>

#include "resources/dialog_template.h"


// The bitmap of the id as stored (a colour-table bitmap keeps its table); null when missing.
QImage LoadBitmapResource(int id);
// Every image of the icon of the id; an empty icon when missing.
QIcon LoadIconResource(int id);
