#pragma once
// The UI layer in one include: rectangle transforms, canvases, images, texts, buttons and the
// event system.

#include "kiln/ui/button.h"
#include "kiln/ui/canvas.h"
#include "kiln/ui/canvas_scaler.h"
#include "kiln/ui/event_data.h"
#include "kiln/ui/event_handlers.h"
#include "kiln/ui/event_system.h"
#include "kiln/ui/event_trigger.h"
#include "kiln/ui/execute_events.h"
#include "kiln/ui/graphic.h"
#include "kiln/ui/graphic_raycaster.h"
#include "kiln/ui/image.h"
#include "kiln/ui/input_field.h"
#include "kiln/ui/rect_mask_2d.h"
#include "kiln/ui/rect_transform.h"
#include "kiln/ui/rect_transform_utility.h"
#include "kiln/ui/slider.h"
#include "kiln/ui/text.h"
#include "kiln/ui/text_generator.h"
#include "kiln/ui/ui_event.h"
#include "kiln/ui/value_event.h"
