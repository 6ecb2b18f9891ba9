#pragma once
// The UI layer in one include: rectangle transforms, canvases, images, texts and buttons.

#include "kiln/ui/button.h"
#include "kiln/ui/canvas.h"
#include "kiln/ui/graphic.h"
#include "kiln/ui/image.h"
#include "kiln/ui/rect_mask_2d.h"
#include "kiln/ui/rect_transform.h"
#include "kiln/ui/rect_transform_utility.h"
#include "kiln/ui/text.h"
#include "kiln/ui/text_generator.h"
#include "kiln/ui/ui_event.h"
