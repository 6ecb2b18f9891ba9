#pragma once
// The OpenGL ES 3.0 API, for the render library's own sources only.

#include <GLES3/gl3.h>
